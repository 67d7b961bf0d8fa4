// The nested macro: the gates and `attr` written inside an item, at any depth, turned into the
// `#[cfg]` and `#[cfg_attr]` forms that the compiler accepts on fields, variants, match arms,
// statements, parameters and elements.
//
//   #[cobaltfence::nested] struct S { a: u8, #[cobaltfence::since(1.81)] b: u8 }
//   -> struct S { a: u8, #[allow(clippy::incompatible_msrv)] b: u8 }   (on 1.81 and later)
//   -> struct S { a: u8, #[cfg(any())] b: u8 }                          (before 1.81)
#ifndef COBALTFENCE_NESTED_HPP
#define COBALTFENCE_NESTED_HPP

#include "base/arena.hpp"
#include "macros/report.hpp"
#include "tokens/error.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence::nested {

// `item` with every attribute of ours rewritten, at any depth, without recursing once per level.
// Groups with nothing rewritten inside come back as they were (by handle, for compiler trees); an
// attribute whose arguments are malformed is taken out, what it stood on kept, and its error
// appended to `errors` (an Array of Error). Attributes that are not ours are neither rewritten nor
// looked into. Every selector read is checked into `reports`.
TokenStream rewrite(Ctx& cx, const TokenStream& item, Array& errors, report::Reports& reports);

// The macro: `args` must be empty. The rewritten item, followed by one compile_error! per error.
TokenStream expand(Ctx& cx, const TokenStream& args, const TokenStream& item);

}  // namespace cobaltfence::nested

#endif  // COBALTFENCE_NESTED_HPP
