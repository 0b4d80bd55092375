// A seam: an operation that reaches the host (runs a program, asks the
// system, the disk, the keyboard) or a whole step of the program that a test
// must be able to replace. Code calls the seam as it calls a function, typed;
// a test puts a stand-in in its place for a scope:
//
//     // process.h
//     extern Seam<int(std::string_view)> run;
//     // process.cpp
//     constinit Seam<int(std::string_view)> run{&run_line};
//     // a test
//     auto quiet = rt::standin(rt::process::run, [](std::string_view) { return 0; });
//
// The seam is a constant (constinit) object, so it is ready before any
// static initialisation runs. Stand-ins nest: each guard puts back the one
// it replaced. Nothing resets a seam; the guard's scope is its whole life.
// This header includes nothing of the runtime, so every folder and layer may
// use it.
#pragma once

#include <functional>
#include <utility>

namespace rt {

template <class Sig>
class Seam;

template <class R, class... A>
class Seam<R(A...)> {
public:
    using Fn = std::function<R(A...)>;

    constexpr explicit Seam(R (*real_fn)(A...)) : real_(real_fn) {}
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;

    R operator()(A... a) const {
        if (stand_in_) return (*stand_in_)(std::forward<A>(a)...);
        return real_(std::forward<A>(a)...);
    }
    // The real operation, for a stand-in that hands some calls on.
    R real(A... a) const { return real_(std::forward<A>(a)...); }

    // While it lives, `fn` answers in place of the real operation.
    class Standin {
    public:
        Standin(Seam& seam, Fn fn) : seam_(seam), fn_(std::move(fn)), old_(std::exchange(seam.stand_in_, &fn_)) {}
        ~Standin() { seam_.stand_in_ = old_; }
        Standin(const Standin&) = delete;
        Standin& operator=(const Standin&) = delete;

    private:
        Seam& seam_;
        Fn fn_;
        const Fn* old_;
    };

private:
    R (*real_)(A...);
    const Fn* stand_in_ = nullptr;
};

// A stand-in for `seam` for as long as the returned guard lives.
template <class R, class... A, class F>
[[nodiscard]] typename Seam<R(A...)>::Standin standin(Seam<R(A...)>& seam, F&& fn) {
    return {seam, typename Seam<R(A...)>::Fn(std::forward<F>(fn))};
}

}  // namespace rt
