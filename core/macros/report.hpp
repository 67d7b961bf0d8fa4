// Stale gates reported where they stand: a gate whose answer is fixed over every compiler the crate
// admits (from its rust-version, or from the oldest compiler cobaltfence builds on, whichever is
// later) makes the compiler warn at its selector. Where the gate's output can say where it stands,
// the warning is the use of a deprecated constant that the output carries, the last STALE_GATE
// spanned at the selector:
//
//   const _: () = {
//       #[deprecated(note = "`since(1.60)` holds on every compiler that rust-version 1.70 ...")]
//       const STALE_GATE: () = ();
//       let () = STALE_GATE;
//   };
//
// Elsewhere (an `impl`, a trait or an extern block may hold the item) it is the use of a hidden
// deprecated macro of this crate, which stands in any item position, under the name the user's
// crate gives cobaltfence: `::cf::__stale_never!{}`, every token at the selector.
//
// Every kept output of a gate that compares the release, and every output that reports beside its
// item, also records that it depends on the variable, so that cargo expands the crate again when
// its rust-version changes.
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
  Span span;    // the selector's first token, where the warning stands
  bool always;  // the selector holds on every admitted compiler (else on none)
};

// The name the user's crate gives cobaltfence, read at most once a call.
struct CrateName {
  bool read;
  bool known;  // read, and certain
  StrRef text;
};

// What one macro call has found in its selectors.
struct Reports {
  Msrv rust_version;
  bool open;     // rust_version has been read from the environment
  bool record;   // a selector compared the release, and the variable can be read: record it
  bool stacked;  // the item carries further gates of ours, which may drop it after this one
  Array notes;   // Note, one for each stale selector
  CrateName crate;
};

// Reads what the checks need from the environment, once a call.
void open(Reports& r);

// Checks the selector `e`, whose gate does `effect` and whose first token is at `span`.
void check(Ctx& cx, Reports& r, const Expr& e, Effect effect, Span span);

// Reads the further gates of ours among the outer attributes of `item` (the top-level trees
// `trees` of `n`), which a gate with the selector `own` at `span` stands above; reports when all
// of them together hold on no admitted compiler and no single one says so already.
void check_stack(Ctx& cx, Reports& r, const Expr& own, Span span, const TokenTree* trees,
                 std::uint32_t n);

// Whether the attribute path `path` (its `n` trees, a leading `::` allowed) names this crate's
// macro: its first segment is `cobaltfence` or the user's crate's name for it (read only when
// it is something else). `*name` is the index of the macro's name among the trees, `*macro` its
// index among the macros.
bool names_ours(Ctx& cx, Reports& r, const TokenTree* path, std::uint32_t n, std::uint32_t* name,
                std::uint32_t* macro);

// An item's top-level trees as a macro has read them: with their texts, or by shape.
struct Top {
  const TokenTree* trees;
  std::uint32_t size;
  bool texts;
};

// A call's output once its selectors are checked into `r`: `attrs` then `item` when `kept`,
// nothing otherwise, as without reports; then the record and a carrier for each note, where the
// item gives them a place. `top` is the item's top level where the caller has read it (finish
// reads it otherwise, with texts only when there is a note); by shape, an item whose kind cannot
// be seen takes the carrier that stands anywhere.
TokenStream finish(Ctx& cx, Reports& r, const TokenStream& attrs, const TokenStream& item,
                   bool kept, const Top* top = nullptr);

}  // namespace cobaltfence::report

#endif  // COBALTFENCE_REPORT_HPP
