#include "rt/memvar.h"

#include <unordered_map>

#include "rt/text.h"

namespace rt {

namespace {

struct Private {
    std::string name;  // upper case
    Cell cell;
};

struct Store {
    std::unordered_map<std::string, Cell> publics;
    std::vector<Private> privates;          // innermost last
    std::vector<PrivateScope*> scopes;      // innermost last
    std::vector<std::size_t> marks;         // privates.size() at each scope's start
};

Store& store() {
    static Store s;
    return s;
}

std::string key(std::string_view name) { return upper(alltrim(name)); }

// The key of a name in a reused buffer: lookups are the hot path of
// evaluated expressions and should not allocate.
const std::string& lookup_key(std::string_view name) {
    static std::string buf;
    // Trimmed as ALLTRIM trims: blanks, TAB, CR and LF at the start, blanks at the end.
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t' || name.front() == '\r' ||
                             name.front() == '\n'))
        name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    buf.assign(name);
    for (auto& c : buf) c = static_cast<char>(upper_ch(static_cast<unsigned char>(c)));
    return buf;
}

Cell find_by_key(const std::string& k) {
    auto& pv = store().privates;
    for (auto it = pv.rbegin(); it != pv.rend(); ++it)
        if (it->name == k) return it->cell;
    auto& pubs = store().publics;
    auto p = pubs.find(k);
    return p == pubs.end() ? nullptr : p->second;
}

}  // namespace

Cell public_declare(std::string_view name) {
    auto& p = store().publics[key(name)];
    if (!p) p = std::make_shared<Value>(false);
    return p;
}

Cell public_declare(std::string_view name, Value initial) {
    Cell c = public_declare(name);
    *c = std::move(initial);
    return c;
}

Cell find_public(std::string_view name) {
    auto& pubs = store().publics;
    auto it = pubs.find(key(name));
    return it == pubs.end() ? nullptr : it->second;
}

Cell find_var(std::string_view name) { return find_by_key(lookup_key(name)); }

bool var_exists(std::string_view name) { return find_var(name) != nullptr; }

Value var_get(std::string_view name) {
    Cell c = find_var(name);
    return c ? *c : Value{};
}

void var_set(std::string_view name, Value v) {
    if (Cell c = find_var(name)) {
        *c = std::move(v);
        return;
    }
    if (PrivateScope* s = current_private_scope()) s->declare(name, std::move(v));
    else public_declare(name, std::move(v));
}

void publics_clear() { store().publics.clear(); }

PrivateScope::PrivateScope() {
    store().scopes.push_back(this);
    store().marks.push_back(store().privates.size());
}

PrivateScope::~PrivateScope() {
    auto& s = store();
    s.privates.resize(s.marks.back());
    s.marks.pop_back();
    s.scopes.pop_back();
}

// Privates are declared by the running function, whose scope is the innermost
// one; a second declaration of a name in the same scope reuses its variable.
Cell PrivateScope::declare(std::string_view name, Value initial) {
    auto& s = store();
    std::string k = key(name);
    for (std::size_t i = s.marks.back(); i < s.privates.size(); ++i)
        if (s.privates[i].name == k) {
            *s.privates[i].cell = std::move(initial);
            return s.privates[i].cell;
        }
    auto cell = std::make_shared<Value>(std::move(initial));
    s.privates.push_back(Private{k, cell});
    return cell;
}

PrivateScope* current_private_scope() {
    auto& s = store().scopes;
    return s.empty() ? nullptr : s.back();
}

}  // namespace rt
