// Helpers of the expression tests: the outcome of evaluating a text as one
// short string ("N:2.50", "C:ab", "E5/1340" for a raised error).
#pragma once

#include <string>
#include <string_view>

#include "rt/errors.h"
#include "rt/macro.h"
#include "rt/memvar.h"
#include "rt/sets.h"
#include "rt/text.h"
#include "rt/value.h"

namespace mtest {

inline std::string repr(const rt::Value& v) {
    switch (v.type()) {
        case rt::Type::Nil: return "NIL";
        case rt::Type::Logical: return v.log() ? ".T." : ".F.";
        case rt::Type::Number: return rt::alltrim(rt::str(v));
        case rt::Type::Text: return v.text();
        case rt::Type::Date: return rt::cstr(v);
        case rt::Type::Array: {
            std::string s = "{";
            for (std::size_t i = 0; i < v.arr()->size(); ++i) s += (i ? "," : "") + repr((*v.arr())[i]);
            return s + "}";
        }
        default: return std::string(1, v.type_letter());
    }
}

inline std::string error_code(const rt::Value& err) {
    const rt::Error* e = rt::as_error(err);
    return e ? "E" + std::to_string(e->gencode) + "/" + std::to_string(e->subcode) : "E?";
}

// Evaluates inside a try block (errors become their codes) and a private
// scope of its own (variables made by the text vanish afterwards).
inline std::string outcome(std::string_view text) {
    rt::PrivateScope scope;
    rt::TryScope quiet;
    try {
        rt::Value v = rt::macro::eval(text);
        return std::string(1, v.type_letter()) + ":" + repr(v);
    } catch (const rt::ThrownError& e) {
        return error_code(e.error);
    }
}

}  // namespace mtest
