// An object's properties reached by message name: "NAME" reads a property,
// "_NAME" assigns it the message's first argument. The setters take only a
// value that fits the property and leave it as it was otherwise; each answers
// the property's value after the message.
#pragma once

#include <string>
#include <string_view>

#include "rt/text.h"
#include "rt/value.h"

namespace rt {

class Prop {
public:
    // What sets a property: an assignment ("_CHANGED"), or also a message
    // with an argument (Changed(.T.)).
    enum class Sets { ByAssignment, ByArgument };

    Prop(std::string_view msg, const Args& a, Sets sets = Sets::ByAssignment)
        : name_(upper(msg)), value_(a[0]) {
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
    Value text(std::string& field, Then then = [] {}) const {
        if (setting_ && value_.is_text()) {
            field = value_.text();
            then();
        }
        return field;
    }
    template <class Then = void (*)()>
    Value integer(int& field, Then then = [] {}) const {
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

}  // namespace rt
