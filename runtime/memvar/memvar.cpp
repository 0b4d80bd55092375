#include "rt/memvar.h"

#include <unordered_map>

#include "rt/reset.h"
#include "rt/text.h"

namespace rt {

namespace {

struct Private {
    std::string name;  // upper case
    Cell cell;
};

struct Store {
    std::unordered_map<std::string, Cell> publics;
    std::vector<Private> privates;  // innermost last
    std::size_t base = 0;           // where the innermost scope's privates start
    int open = 0;                   // scopes open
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
    while (!name.empty() &&
           (name.front() == ' ' || name.front() == '\t' || name.front() == '\r' || name.front() == '\n'))
        name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    buf.assign(name);
    for (auto& c : buf) c = static_cast<char>(upper_ch(static_cast<unsigned char>(c)));
    return buf;
}

}  // namespace

Cell find_var_key(const std::string& k) {
    auto& s = store();
    for (auto it = s.privates.rbegin(); it != s.privates.rend(); ++it)
        if (it->name == k) return it->cell;
    auto p = s.publics.find(k);
    return p == s.publics.end() ? nullptr : p->second;
}

Cell public_declare(std::string_view name) {
    auto& s = store();
    auto& p = s.publics[key(name)];
    if (!p) {
        p = std::make_shared<Value>(false);
        ++detail::g_binding_generation;
    }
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

Cell find_var(std::string_view name) { return find_var_key(lookup_key(name)); }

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
    private_declare(name, std::move(v));
}

void caller_var_set(std::string_view name, Value v) {
    if (Cell c = find_var(name)) {
        *c = std::move(v);
        return;
    }
    auto& s = store();
    if (s.open < 2) {
        public_declare(name, std::move(v));
        return;
    }
    // The caller's privates end where the innermost scope's begin.
    auto at = s.privates.begin() + static_cast<std::ptrdiff_t>(s.base);
    s.privates.insert(at, Private{key(name), std::make_shared<Value>(std::move(v))});
    ++s.base;
    ++detail::g_binding_generation;
}

// A second declaration of a name in the same scope reuses its variable.
Cell private_declare(std::string_view name, Value initial) {
    auto& s = store();
    if (s.open == 0) return public_declare(name, std::move(initial));
    std::string k = key(name);
    for (std::size_t i = s.base; i < s.privates.size(); ++i)
        if (s.privates[i].name == k) {
            *s.privates[i].cell = std::move(initial);
            return s.privates[i].cell;
        }
    auto cell = std::make_shared<Value>(std::move(initial));
    s.privates.push_back(Private{std::move(k), cell});
    ++detail::g_binding_generation;
    return cell;
}

void publics_clear() {
    store().publics.clear();
    ++detail::g_binding_generation;
}

// Private variables go with the scopes that declared them (scope objects
// close them on every way out), so with no function running there are none.
RT_ON_RESET(Services) { publics_clear(); }

namespace detail {

std::size_t open_private_scope() noexcept {
    auto& s = store();
    std::size_t outer = s.base;
    s.base = s.privates.size();
    ++s.open;
    return outer;
}

void close_private_scope(std::size_t outer) noexcept {
    auto& s = store();
    if (s.privates.size() > s.base) {
        s.privates.erase(s.privates.begin() + static_cast<std::ptrdiff_t>(s.base), s.privates.end());
        ++detail::g_binding_generation;
    }
    s.base = outer;
    --s.open;
}

}  // namespace detail

}  // namespace rt
