// The runtime's dynamic value: NIL, logical, number with decimals, text (CP866
// bytes), date, array (shared by reference), code block, object, pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rt {

class Value;
class Args;
class Object;

enum class Type : std::uint8_t { Nil, Logical, Number, Text, Date, Array, Block, Object, Pointer };

// A number carries the count of decimals it shows (STR, the calculator).
struct Number {
    double v = 0;
    int dec = 0;
};

// A date is a Julian day number; 0 is the empty date.
struct Date {
    std::int32_t jd = 0;
};

using Array = std::vector<Value>;
using ArrayPtr = std::shared_ptr<Array>;

// A code block: callable with arguments; `owner` is the function it was written
// in, shown by the call stack as "(b)" + owner.
struct Block {
    std::function<Value(Args&)> fn;
    std::string owner;
    std::string module;
    std::string frame;  // "(b)" + owner, made once for every evaluation's frame
};
using BlockPtr = std::shared_ptr<Block>;
using ObjectPtr = std::shared_ptr<Object>;

// An opaque pointer value (HB_FUNCPTR's answer and the like).
struct Pointer {
    const void* p = nullptr;
};

// A variable's storage cell; references to variables share the cell.
using Cell = std::shared_ptr<Value>;

class Value {
public:
    Value() = default;
    Value(bool b) : v_(b) {}
    Value(int n) : v_(Number{double(n), 0}) {}
    Value(long n) : v_(Number{double(n), 0}) {}
    Value(long long n) : v_(Number{double(n), 0}) {}
    Value(unsigned n) : v_(Number{double(n), 0}) {}
    Value(unsigned long n) : v_(Number{double(n), 0}) {}
    Value(unsigned long long n) : v_(Number{double(n), 0}) {}
    Value(double d, int dec) : v_(Number{d, dec}) {}
    Value(Number n) : v_(n) {}
    // A long text is shared by the copies of its value (a copy costs a
    // count, not the bytes) until one of them is changed (set_text).
    Value(std::string s) {
        if (s.size() > kSharedTextFrom) v_.emplace<SharedText>(SharedText{std::make_shared<std::string>(std::move(s))});
        else v_.emplace<std::string>(std::move(s));
    }
    Value(std::string_view s) {
        if (s.size() > kSharedTextFrom) v_.emplace<SharedText>(SharedText{std::make_shared<std::string>(s)});
        else v_.emplace<std::string>(s);
    }
    Value(const char* s) : Value(std::string_view(s)) {}
    Value(Date d) : v_(d) {}
    Value(ArrayPtr a) : v_(std::move(a)) {}
    Value(BlockPtr b) : v_(std::move(b)) {}
    Value(ObjectPtr o) : v_(std::move(o)) {}
    Value(Pointer p) : v_(p) {}
    Value(Cell ref) : v_(Ref{std::move(ref)}) {}

    // A number from a double: decimals as the runtime's default for computed values.
    static Value num(double d, int dec) { return Value(d, dec); }
    static Value array(Array items = {});
    static Value array(std::size_t n);

    // The common reads are inline: a value that is no reference answers
    // from its own storage; a reference goes through the cell.
    Type type() const {
        const std::size_t i = v_.index();
        return i < kRefIndex ? static_cast<Type>(i) : slow_type();
    }
    bool is_nil() const { return type() == Type::Nil; }
    bool is_logical() const { return type() == Type::Logical; }
    bool is_number() const { return type() == Type::Number; }
    bool is_text() const { return type() == Type::Text; }
    bool is_date() const { return type() == Type::Date; }
    bool is_array() const { return type() == Type::Array; }
    bool is_block() const { return type() == Type::Block; }
    bool is_object() const { return type() == Type::Object; }
    bool is_pointer() const { return type() == Type::Pointer; }
    bool is_ref() const { return std::holds_alternative<Ref>(v_); }

    // Typed reads. Each returns a neutral value when the type differs
    // (false, 0, "", empty date, null array). The text and the array come as
    // references into the value, so they are read from a value that outlives
    // the use: on a temporary they do not compile (bind it to a name first).
    bool log() const {
        if (const bool* b = std::get_if<bool>(&v_)) return *b;
        return is_ref() && deref().log();
    }
    double num() const {
        if (const Number* n = std::get_if<Number>(&v_)) return n->v;
        return is_ref() ? deref().num() : 0.0;
    }
    int dec() const {
        if (const Number* n = std::get_if<Number>(&v_)) return n->dec;
        return is_ref() ? deref().dec() : 0;
    }
    long long integer() const;  // truncated toward zero, clamped
    int as_int() const;         // the same, clamped to int's range
    const std::string& text() const& {
        if (const std::string* s = std::get_if<std::string>(&v_)) return *s;
        return text_slow();
    }
    const std::string& text() const&& = delete;
    Date date() const;
    const ArrayPtr& arr() const&;
    const ArrayPtr& arr() const&& = delete;
    const BlockPtr& block() const;
    const ObjectPtr& obj() const;
    Pointer ptr() const;

    // The referenced cell when this value is a reference (by-reference argument).
    Cell ref() const;
    // The value itself, references followed.
    const Value& deref() const { return is_ref() ? ref_target() : *this; }

    // VALTYPE's one-letter type.
    char type_letter() const;

    // Stores a number or a text in place, reusing the text's storage when
    // the value already holds one: a table layer filling the same value
    // with each record's fields makes no new value per field. (This value
    // itself is set, not the variable it may refer to.)
    void set_number(double d, int dec) {
        if (Number* n = std::get_if<Number>(&v_)) *n = Number{d, dec};
        else v_.emplace<Number>(Number{d, dec});
    }
    // A text shared with other copies gets storage of its own first.
    void set_text(std::string_view s) {
        std::string* t = std::get_if<std::string>(&v_);
        if (t && s.size() <= kSharedTextFrom) t->assign(s);
        else set_text_slow(s);
    }

private:
    struct Ref {
        Cell cell;
    };
    // A text longer than kSharedTextFrom bytes: one buffer for every copy of
    // the value. Shorter texts are held in the value itself, where a copy
    // costs no more than counting a shared one would.
    struct SharedText {
        std::shared_ptr<std::string> s;
    };
    static constexpr std::size_t kSharedTextFrom = 64;
    // The alternatives up to Pointer are in the order of Type; a reference
    // and a shared text come after them.
    static constexpr std::size_t kRefIndex = 9;
    Type slow_type() const;                // a reference or a shared text
    const std::string& text_slow() const;  // a shared text, a reference, or no text
    void set_text_slow(std::string_view s);
    const Value& ref_target() const;
    std::variant<std::monostate, bool, Number, std::string, Date, ArrayPtr, BlockPtr, ObjectPtr, Pointer, Ref,
                 SharedText>
        v_;
};

// An argument list as a function called by name sees it: arguments may be
// missing (left out or skipped), which is not the same as NIL.
class Args {
public:
    Args() = default;
    Args(std::initializer_list<Value> vs) : v_(vs), missing_(vs.size(), false) {}
    explicit Args(std::vector<Value> vs) : v_(std::move(vs)), missing_(v_.size(), false) {}

    std::size_t size() const { return v_.size(); }
    // The value of argument i (0-based), references followed; NIL when missing.
    const Value& operator[](std::size_t i) const;
    bool given(std::size_t i) const { return i < v_.size() && !missing_[i]; }
    bool missing(std::size_t i) const { return !given(i); }
    // The cell behind a by-reference argument, or null.
    Cell ref(std::size_t i) const { return i < v_.size() ? v_[i].ref() : nullptr; }
    // Stores into a by-reference argument; ignored when it was passed by value.
    void set_ref(std::size_t i, Value v) const;

    void push(Value v) {
        v_.push_back(std::move(v));
        missing_.push_back(false);
    }
    void push_missing() {
        v_.emplace_back();
        missing_.push_back(true);
    }
    const std::vector<Value>& values() const { return v_; }

private:
    std::vector<Value> v_;
    std::vector<bool> missing_;
};

// Objects (error objects, the scroll bar, field objects ...) answer messages by name.
class Object {
public:
    virtual ~Object() = default;
    virtual std::string class_name() const = 0;
    // Sends a message (upper-case name); assignment messages start with "_".
    virtual Value send(std::string_view msg, Args& args) = 0;
};

// Builds a code block from C++ code; `owner` names the function it is written in.
BlockPtr make_block(std::string owner, std::function<Value(Args&)> fn, std::string module = {});

// Array helpers: 1-based element access that answers NIL outside the array.
const Value& at1(const Value& array, std::size_t i);

// STR: a number right-aligned in `width` columns with `dec` decimals; with no
// width, 10 places for the integer part (more when it needs more) plus the
// number's own decimals; asterisks when the given width is too small.
std::string str(const Value& n, int width = -1, int dec = -1);
std::string str(double v, int width, int dec);
// The text the PAD functions lay out: texts as they are, dates by the date
// format, numbers in their default form without leading blanks; other
// values give an empty text.
std::string pad_text(const Value& v);
// The number rounded half away from zero at `dec` decimals, judged on its 15
// significant digits (so 1.005 rounds to 1.01), as fixed-point text without
// blanks: "-12.50", never "-0". Empty for a NaN or an infinity.
std::string fixed_text(double v, int dec);
// ROUND: the value rounded the same way; a negative `dec` rounds to tens,
// hundreds ...
double round_half(double v, int dec);

// Limits past which texts and arrays are refused (string overflow, bound error).
inline constexpr std::size_t kMaxTextLen = std::size_t{16} << 20;
inline constexpr std::size_t kMaxArrayLen = std::size_t{4} << 20;

// CSTR: the text form of any value.
std::string cstr(const Value& v);
// EMPTY: NIL, .F., 0, a blank text, the empty date, an array without
// elements, a null pointer; any other value (a block, an object) is not.
bool empty(const Value& v);
// VAL: the number at the start of the text (after blanks), 0 when none;
// its decimals are the digits written after the point.
Value val(std::string_view s);
// The text of an argument, "" for any other type.
inline const std::string& text_arg(const Args& a, std::size_t i) { return a[i].text(); }

}  // namespace rt
