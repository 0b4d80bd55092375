// An error block that keeps what the code under test raised.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "rt/errors.h"
#include "rt/value.h"

namespace test {

// Installs an error block for the scope of the object and puts the one it
// found back at the end. Each error raised meanwhile is kept (in `errors`,
// or in the vector given) and answered by the answer given: a function of
// the error's value or of the error itself. Without one the answer is
// false, the default action.
class RecordErrors {
public:
    using Answer = std::function<rt::Value(const rt::Value& error)>;
    using Handler = std::function<rt::Value(rt::Error& error)>;

    explicit RecordErrors(Answer answer = {}) : RecordErrors(own_, std::move(answer)) {}
    explicit RecordErrors(Handler handler) : RecordErrors(own_, by_error(std::move(handler))) {}
    explicit RecordErrors(std::vector<rt::Error>& into, Answer answer = {})
        : into_(into), old_(rt::errorblock(rt::make_block("TEST", [this, answer = std::move(answer)](rt::Args& a) {
              if (rt::Error* e = rt::as_error(a[0])) into_.push_back(*e);
              return answer ? answer(a[0]) : rt::Value(false);
          }))) {}
    // A block cannot be replaced by NIL: none before means none again.
    ~RecordErrors() {
        if (old_.is_block()) rt::errorblock(old_);
        else rt::errorblock_clear();
    }
    RecordErrors(const RecordErrors&) = delete;
    RecordErrors& operator=(const RecordErrors&) = delete;

    const std::vector<rt::Error>& errors() const { return into_; }
    bool empty() const { return into_.empty(); }
    void clear() { into_.clear(); }
    // The operation of each error kept, in order.
    std::vector<std::string> operations() const {
        std::vector<std::string> out;
        for (const rt::Error& e : into_) out.push_back(e.operation.text());
        return out;
    }
    // The general code of each error kept, in order.
    std::vector<int> gencodes() const {
        std::vector<int> out;
        for (const rt::Error& e : into_) out.push_back(e.gencode);
        return out;
    }

private:
    static Answer by_error(Handler handler) {
        return [handler = std::move(handler)](const rt::Value& v) {
            rt::Error* e = rt::as_error(v);
            return e ? handler(*e) : rt::Value();
        };
    }

    std::vector<rt::Error> own_;
    std::vector<rt::Error>& into_;
    rt::Value old_;
};

}  // namespace test
