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
// and nightlies of every calendar day. Exact: the answer can change only at the releases and dates
// written in the selector, so it is evaluated on one compiler of each stretch between them. Release
// and date are taken as independent (no nightly is tied to the release it became), which can only
// miss a stale selector, never report a live one. A selector with more bounds than the decision is
// sized for is Live.
Verdict decide(Ctx& cx, const Expr& e, Release minimum);

// The selector as it reads in source: `any(since(1.60), nightly(2025-01-01))`.
StrRef display(Ctx& cx, const Expr& e);

}  // namespace cobaltfence::stale

#endif  // COBALTFENCE_STALE_HPP
