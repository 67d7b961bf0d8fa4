// Stale selectors: whether a selector's answer is fixed over every compiler a crate admits (its
// rust-version and later, on every channel, patch and nightly date).
//
//   stale::decide(cx, e, Release{70, false, 0})  // Always for since(1.60), Never for before(1.60)
#ifndef COBALTFENCE_STALE_HPP
#define COBALTFENCE_STALE_HPP

#include <cstdint>

#include "base/str.hpp"
#include "selector/expr.hpp"
#include "version/release.hpp"

namespace cobaltfence::stale {

enum class Verdict : std::uint8_t {
  Live,    // holds on some admitted compilers and not on others, or not decided
  Always,  // holds on every admitted compiler
  Never,   // holds on none
};

// Whether the selector compares the release anywhere (since or before a release, or
// stable(release)): only such a selector can be made stale by a rust-version.
bool has_release_bound(const Expr& e);

// The verdict over every compiler whose release is at least `minimum`, of any channel and patch,
// and nightlies of every day the calendar has (no 2025-02-30, a February 29 in leap years only).
// Exact: the answer can change only at the releases and dates written in the selector, so it is
// evaluated on one compiler of each stretch between them, a nightly on the stretch's first real
// day. Release and date are taken as independent (no nightly is tied to the release it became),
// which can only miss a stale selector, never report a live one. A selector with more distinct
// releases or dates than the decision is sized for (256 of either) is Live.
//
// `minimum` 1.0 asks about every compiler whatsoever; a selector without a release bound has the
// same verdict from every minimum. The cost is an evaluation for each channel and stretch of dates
// at each stretch of releases, and a Live selector stops at the first pair that disagrees.
Verdict decide(Ctx& cx, const Expr& e, Release minimum);

// The selector as it reads in source: `any(since(1.60), nightly(2025-01-01))`.
StrRef display(Ctx& cx, const Expr& e);

}  // namespace cobaltfence::stale

#endif  // COBALTFENCE_STALE_HPP
