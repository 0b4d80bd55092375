// Array functions callable by name.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/macro.h"
#include "rt/sets.h"
#include "rt/text.h"

using namespace rt;

namespace {

// A count or position argument, clamped to a sane range (NIL: the default).
long long count_arg(const Args& a, std::size_t i, long long def) {
    // A non-number gives the default. NaN or anything at or below -1e15 gives -1, so callers treat
    // it as out of range; a value at or above 1e15 is capped there.
    if (!a[i].is_number()) return def;
    double d = a[i].num();
    if (!(d > -1e15)) return -1;
    if (!(d < 1e15)) return static_cast<long long>(1e15);
    return static_cast<long long>(d);
}

Value too_long(const char* fn, const Args& args) {
    return ops::raise_error(static_cast<int>(Gen::Bound), 1131, "Bound error", fn, args);
}

// The 0-based range [from, to) that start and count arguments select.
void range(const Array& a, const Args& args, std::size_t start_i, std::size_t count_i, std::size_t& from,
           std::size_t& to) {
    // Example: with 5 elements, start 2 and no count, the count is 4 and the range is [1, 5). With
    // start 7 the range is [5, 5), which is empty. A negative count selects nothing.
    long long n = static_cast<long long>(a.size());
    long long s = count_arg(args, start_i, 1);
    if (s < 1) s = 1;
    long long c = count_arg(args, count_i, n - s + 1);
    if (c < 0) c = 0;
    from = static_cast<std::size_t>(std::min(s - 1, n));
    to = static_cast<std::size_t>(std::min(n, s - 1 + c));
    if (to < from) to = from;
}

// Sorting order of values of different types.
int rank(const Value& v) {
    switch (v.type()) {
        case Type::Nil: return 0;
        case Type::Logical: return 1;
        case Type::Date: return 2;
        case Type::Number: return 3;
        case Type::Text: return 4;
        default: return 5;
    }
}

// Values of different types sort by rank: NIL, logical, date, number, text, then everything else.
// Values that cannot be compared count as not less, so they keep their order.
bool default_less(const Value& a, const Value& b) {
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    int c = ops::compare(a, b, true);
    return c != ops::incomparable && c < 0;
}

// A merge sort that stays within bounds whatever the comparison answers.
template <class Less>
void merge_sort(std::vector<Value>& v, Less less) {
    // The sort works bottom-up in runs that double in width. It takes from the right run only when
    // that element is strictly less, so equal elements keep their order. Every index is bounded by
    // mid and hi, never by what the comparison answers.
    std::vector<Value> tmp(v.size());
    for (std::size_t width = 1; width < v.size(); width *= 2) {
        for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
            std::size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) tmp[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
            while (i < mid) tmp[k++] = v[i++];
            while (j < hi) tmp[k++] = v[j++];
        }
        // After the swap, tmp holds the previous pass, and the next pass overwrites every position
        // of it.
        v.swap(tmp);
    }
}

Value clone(const Value& v, std::unordered_map<const Array*, ArrayPtr>& seen) {
    if (!v.is_array()) return v;
    const ArrayPtr& src = v.arr();
    if (auto it = seen.find(src.get()); it != seen.end()) return it->second;
    auto copy = std::make_shared<Array>();
    // The copy is recorded before its elements are cloned. A cycle back to this array then
    // resolves to the copy, and an array met twice is copied only once, so sharing is kept.
    seen.emplace(src.get(), copy);
    copy->reserve(src->size());
    for (std::size_t i = 0; i < src->size(); ++i) copy->push_back(clone((*src)[i], seen));
    return copy;
}

// Each further number argument nests one level. Example: ARRAY(2, 3) gives 2 arrays of 3 NILs. A
// dimension that is not a number stops the nesting and leaves NIL elements.
Value make_array(const Args& args, std::size_t dim) {
    long long n = count_arg(args, dim, 0);
    if (n < 0) n = 0;
    auto a = std::make_shared<Array>(static_cast<std::size_t>(n));
    if (dim + 1 < args.size() && args[dim + 1].is_number())
        for (auto& e : *a) e = make_array(args, dim + 1);
    return a;
}

// ADEL and HB_ADEL: the element at the place (`def` when none is given)
// taken out, the rest moved up, and a NIL put at the end unless the array
// is to `shrink`.
Value delete_at(Args& args, long long def, bool shrink) {
    // ADEL passes 0 as the default position, so without a position nothing is removed. A position
    // outside 1..size also leaves the array unchanged.
    const ArrayPtr& a = args[0].arr();
    if (!a) return {};
    long long p = count_arg(args, 1, def);
    if (p >= 1 && static_cast<std::size_t>(p) <= a->size()) {
        a->erase(a->begin() + (p - 1));
        if (!shrink) a->emplace_back();
    }
    return args[0];
}

}  // namespace

RT_PURE_FUNC(ARRAY) {
    double total = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i].is_number()) {
            // Only the first dimension must be a number; the first non-number after it ends the
            // list of dimensions.
            if (i == 0) return ops::arg_error(1131, "ARRAY", args);
            break;
        }
        // Dimensions below 1 count as 1, so the product is an upper bound for the size check made
        // before anything is built.
        total *= std::max(1.0, args[i].num());
    }
    if (total > static_cast<double>(kMaxArrayLen)) return too_long("ARRAY", args);
    return make_array(args, 0);
}
RT_FUNC(AADD) {
    const ArrayPtr& a = args[0].arr();
    if (!a) return ops::arg_error(1123, "AADD", args);
    if (a->size() >= kMaxArrayLen) return too_long("AADD", args);
    a->push_back(args[1]);
    return args[1];
}
RT_FUNC(ASIZE) {
    const ArrayPtr& a = args[0].arr();
    if (!a || !args[1].is_number()) return ops::arg_error(2023, "ASIZE", args);
    // A negative size counts as 0. Growing appends NIL elements; shrinking drops elements from the
    // end.
    long long n = std::max(0LL, count_arg(args, 1, 0));
    if (static_cast<unsigned long long>(n) > kMaxArrayLen) return too_long("ASIZE", args);
    a->resize(static_cast<std::size_t>(n));
    return args[0];
}
RT_PURE_FUNC(ATAIL) {
    const ArrayPtr& a = args[0].arr();
    return a && !a->empty() ? a->back() : Value();
}
// The functions that run a block over an array hold the array and the block
// by handles of their own: the block may assign the variable they came from
// (AEVAL(@a, {|| a := 1})), resize the array or empty it; each step reads the
// array's size again.
RT_FUNC(AEVAL) {
    const ArrayPtr a = args[0].arr();
    const BlockPtr b = args[1].block();
    if (!a || !b) return ops::arg_error(2017, "AEVAL", args);
    std::size_t from, to;
    range(*a, args, 2, 3, from, to);
    for (std::size_t i = from; i < to && i < a->size(); ++i)
        eval_block(b, Args{(*a)[i], Value(static_cast<long long>(i + 1))});
    // The array handle taken at the start is answered, even when the block reassigned the
    // variable.
    return a;
}
static Value scan(Args& args, bool exact) {
    const ArrayPtr a = args[0].arr();
    if (!a) return 0;
    const Value target = args[1];
    std::size_t from, to;
    range(*a, args, 2, 3, from, to);
    bool is_block = target.is_block();
    bool exact_set = set_bool(set_no::Exact);
    for (std::size_t i = from; i < to && i < a->size(); ++i) {
        const Value& e = (*a)[i];
        if (is_block) {
            Value r = eval_block(target.block(), Args{e, Value(static_cast<long long>(i + 1))});
            // Only a logical .T. from the block counts as a match; any other answer moves on.
            if (r.is_logical() && r.log()) return static_cast<long long>(i + 1);
            continue;
        }
        // Only elements of the target's type can match. With `exact` the texts must be byte for
        // byte equal; otherwise text_equal decides under the exact setting.
        if (e.type() != target.type()) continue;
        if (e.is_text()) {
            bool eq = exact ? e.text() == target.text() : text_equal(e.text(), target.text(), exact_set);
            if (eq) return static_cast<long long>(i + 1);
        } else if (ops::compare(e, target, true) == 0) {
            return static_cast<long long>(i + 1);
        }
    }
    return 0;
}
// ASCAN: the first element that equals the value ("=", texts under the exact
// setting) or for which the block answers .T.; 0 when none.
RT_FUNC(ASCAN) { return scan(args, false); }
// The fifth argument, when true, asks for byte-for-byte text matches.
RT_FUNC(HB_ASCAN) { return scan(args, log_arg(args, 4)); }
RT_FUNC(ADEL) { return delete_at(args, 0, false); }
RT_FUNC(HB_ADEL) { return delete_at(args, 1, log_arg(args, 2)); }
RT_FUNC(AINS) {
    const ArrayPtr& a = args[0].arr();
    if (!a) return {};
    // The default position 0 makes AINS do nothing without a position. Otherwise the last element
    // is dropped and a NIL goes in at the position, so the size stays the same.
    long long p = count_arg(args, 1, 0);
    if (p >= 1 && static_cast<std::size_t>(p) <= a->size()) {
        a->pop_back();
        a->insert(a->begin() + (p - 1), Value());
    }
    return args[0];
}
RT_FUNC(HB_AINS) {
    const ArrayPtr& a = args[0].arr();
    if (!a) return {};
    long long p = count_arg(args, 1, 1);
    bool grow = log_arg(args, 3);
    // With growing asked for (fourth argument), the position may be size + 1, which appends. The
    // value inserted is the third argument instead of NIL.
    std::size_t limit = a->size() + (grow ? 1 : 0);
    if (p >= 1 && static_cast<std::size_t>(p) <= limit) {
        if (grow && a->size() >= kMaxArrayLen) return too_long("HB_AINS", args);
        if (!grow) a->pop_back();
        a->insert(a->begin() + (p - 1), args[2]);
    }
    return args[0];
}
RT_FUNC(AFILL) {
    const ArrayPtr& a = args[0].arr();
    if (!a) return {};
    std::size_t from, to;
    range(*a, args, 2, 3, from, to);
    // range keeps `to` within the array's size, so indexing here needs no further check.
    for (std::size_t i = from; i < to; ++i) (*a)[i] = args[1];
    return args[0];
}
RT_FUNC(ACOPY) {
    const ArrayPtr& src = args[0].arr();
    const ArrayPtr& dst = args[1].arr();
    if (!src || !dst) return args[1];
    std::size_t from, to;
    range(*src, args, 2, 3, from, to);
    // The target position is 1-based; values below 1 count as 1.
    long long d = std::max(1LL, count_arg(args, 4, 1)) - 1;
    // The source elements are copied out first, so copying within one array reads values from
    // before the copy.
    std::vector<Value> items(src->begin() + static_cast<std::ptrdiff_t>(from),
                             src->begin() + static_cast<std::ptrdiff_t>(to));
    // The copy stops at the end of the target; it never grows the target.
    for (std::size_t i = 0; i < items.size() && static_cast<std::size_t>(d) + i < dst->size(); ++i)
        (*dst)[static_cast<std::size_t>(d) + i] = items[i];
    return args[1];
}
RT_PURE_FUNC(ACLONE) {
    if (!args[0].is_array()) return {};
    std::unordered_map<const Array*, ArrayPtr> seen;
    return clone(args[0], seen);
}
// ASORT: ascending, or in the order the block gives (.T. when its first
// argument goes before its second).
RT_FUNC(ASORT) {
    const ArrayPtr a = args[0].arr();
    if (!a) return {};
    std::size_t from, to;
    range(*a, args, 1, 2, from, to);
    // The selected part is sorted as a copy. A block answering anything but a logical .T. counts
    // as "not before".
    std::vector<Value> part(a->begin() + static_cast<std::ptrdiff_t>(from),
                            a->begin() + static_cast<std::ptrdiff_t>(to));
    if (args[3].is_block()) {
        BlockPtr b = args[3].block();
        merge_sort(part, [&](const Value& x, const Value& y) {
            Value r = eval_block(b, Args{x, y});
            return r.is_logical() && r.log();
        });
    } else {
        merge_sort(part, default_less);
    }
    // Writing back is bounded by the array's current size, since the block may have resized it
    // while sorting.
    for (std::size_t i = 0; i < part.size() && from + i < a->size(); ++i) (*a)[from + i] = part[i];
    return a;
}
