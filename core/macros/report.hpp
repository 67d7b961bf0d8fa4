// Stale gates reported where they stand: a gate whose answer the crate's rust-version has fixed
// (it holds on every compiler the crate admits, or on none) makes the compiler warn at its
// selector, through the use of a deprecated constant that the output carries, the last
// STALE_GATE spanned at the selector:
//
//   const _: () = {
//       #[deprecated(note = "`since(1.60)` holds on every compiler that rust-version 1.70 ...")]
//       const STALE_GATE: () = ();
//       let () = STALE_GATE;
//   };
//
// Every kept output of a gate that compares the release, and every output that reports, also
// records that it depends on the variable, so that cargo expands the crate again when its
// rust-version changes.
#ifndef COBALTFENCE_REPORT_HPP
#define COBALTFENCE_REPORT_HPP

#include <cstdint>

#include "base/str.hpp"
#include "selector/expr.hpp"
#include "tokens/error.hpp"
#include "version/rust_version.hpp"

namespace cobaltfence::report {

// What a gate does to what it stands on, which ends its message.
enum class Effect : std::uint8_t { Gate, Attribute, Const, Nested };

struct Note {
  StrRef text;
  Span span;  // the selector's first token, where the warning stands
};

// What one macro call has found in its selectors.
struct Reports {
  Msrv rust_version;
  bool read;    // rust_version has been read from the environment
  bool record;  // a selector compared the release, and the variable can be read: record it
  Array notes;  // Note, one for each stale selector
};

// Checks the selector `e`, whose gate does `effect` and whose first token is at `span`, or, with
// `written`, is the first tree of that stream (read only for a report). Only a selector that
// compares the release is checked (stale::has_release_bound).
void check(Ctx& cx, Reports& r, const Expr& e, Effect effect, Span span,
           const TokenStream* written = nullptr);

// A call's output once its selectors are checked into `r`: `attrs` then `item` when `kept`,
// nothing otherwise, as without reports; then the record and a carrier for each note, where the
// item gives them a place (see the README: not every position has one).
TokenStream finish(Ctx& cx, const Reports& r, const TokenStream& attrs, const TokenStream& item,
                   bool kept);

}  // namespace cobaltfence::report

#endif  // COBALTFENCE_REPORT_HPP
