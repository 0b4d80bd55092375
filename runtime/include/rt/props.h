// An object's properties reached by message name: "NAME" reads a property,
// "_NAME" assigns it the message's first argument. The setters take only a
// value that fits the property and leave it as it was otherwise; each answers
// the property's value after the message.
//
// A class keeps its properties in one table of PropRow, a row a property:
//
//     static constexpr PropRow<TBrowse> kProps[] = {
//         {"NTOP", prop::integer<&TBrowse::top_, &TBrowse::configure>},
//         {"HITTOP", prop::read<&TBrowse::hit_top_>},
//     };
//     if (const auto* row = find_row(kProps, p.name())) return row->access(*this, p);
//
// and the messages that only do something and answer the object itself in a
// table of ActionRow:
//
//     if (run_action(kActions, *this, p.name())) return self();
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "rt/text.h"
#include "rt/value.h"

namespace rt {

class Prop {
public:
    // What sets a property: an assignment ("_CHANGED"), or also a message
    // with an argument (Changed(.T.)).
    enum class Sets { ByAssignment, ByArgument };

    Prop(std::string_view msg, const Args& a, Sets sets = Sets::ByAssignment) : name_(upper(msg)), value_(a[0]) {
        const bool assignment = !name_.empty() && name_[0] == '_';
        if (assignment) name_.erase(0, 1);
        setting_ = sets == Sets::ByArgument ? a.given(0) : assignment;
    }

    // The message's name in upper case, without the assignment's "_".
    const std::string& name() const { return name_; }
    bool setting() const { return setting_; }
    const Value& value() const { return value_; }

    // `then` runs after a new value is set (a new layout, a redraw).
    template <class Then = void (*)()>
    Value text(
        std::string& field, Then then = [] {}) const {
        if (setting_ && value_.is_text()) {
            field = value_.text();
            then();
        }
        return field;
    }
    // A text kept as a value (NIL until one is set).
    template <class Then = void (*)()>
    Value text(
        Value& field, Then then = [] {}) const {
        if (setting_ && value_.is_text()) {
            field = value_;
            then();
        }
        return field;
    }
    template <class Then = void (*)()>
    Value integer(
        int& field, Then then = [] {}) const {
        if (setting_ && value_.is_number()) {
            field = value_.as_int();
            then();
        }
        return field;
    }
    Value logical(bool& field) const {
        if (setting_ && value_.is_logical()) field = value_.log();
        return field;
    }
    // A code block or NIL.
    Value block(Value& field) const {
        if (setting_ && (value_.is_block() || value_.is_nil())) field = value_;
        return field;
    }
    Value any(Value& field) const {
        if (setting_) field = value_;
        return field;
    }

private:
    std::string name_;
    const Value& value_;
    bool setting_ = false;
};

// A property of class T: its name (upper case, without "_") and how a
// message reads or sets it on an object of T.
template <class T>
struct PropRow {
    std::string_view name;
    Value (*access)(T&, const Prop&);
};

// A message of class T that runs a member function and answers the object.
template <class T>
struct ActionRow {
    std::string_view name;
    void (T::*run)();
};

// The row of a table named `name`; null when none is.
template <class Row, std::size_t N>
constexpr const Row* find_row(const Row (&rows)[N], std::string_view name) {
    for (const Row& r : rows)
        if (r.name == name) return &r;
    return nullptr;
}

// Runs the member function of the row of `actions` named `name`; whether
// there was one.
template <class T, std::size_t N>
bool run_action(const ActionRow<T> (&actions)[N], T& o, std::string_view name) {
    const ActionRow<T>* row = find_row(actions, name);
    if (row) (o.*row->run)();
    return row != nullptr;
}

// Whether no name stands in two rows of the tables together: a second row
// of a name would never be reached.
template <class... Rows, std::size_t... N>
constexpr bool distinct_names(const Rows (&... tables)[N]) {
    std::array<std::string_view, (N + ... + 0)> names{};
    std::size_t k = 0;
    (
        [&] {
            for (const auto& r : tables) names[k++] = r.name;
        }(),
        ...);
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            if (names[i] == names[j]) return false;
    return true;
}

// The kinds of PropRow: the data member M read and set as Prop's text,
// integer, logical, block or any value; the member functions `Then` of the
// object run, in order, after a new value is set.
namespace prop {

template <auto M, auto... Then>
Value text(auto& o, const Prop& p) {
    return p.text(o.*M, [&o] { ((o.*Then)(), ...); });
}
template <auto M, auto... Then>
Value integer(auto& o, const Prop& p) {
    return p.integer(o.*M, [&o] { ((o.*Then)(), ...); });
}
template <auto M>
Value logical(auto& o, const Prop& p) {
    return p.logical(o.*M);
}
template <auto M>
Value block(auto& o, const Prop& p) {
    return p.block(o.*M);
}
template <auto M>
Value any(auto& o, const Prop& p) {
    return p.any(o.*M);
}
// A property that is only read (an assignment leaves it alone): the data
// member M, or what the member function M answers.
template <auto M>
Value read(auto& o, const Prop&) {
    if constexpr (std::is_member_function_pointer_v<decltype(M)>) return (o.*M)();
    else return o.*M;
}

}  // namespace prop

}  // namespace rt
