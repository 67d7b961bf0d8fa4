// Diagnostics: the library's one error value, the call's context that holds it, and the
// compile-error rendering.
//
// A fallible function returns false (or null) and leaves its Error in the context; callers hand it
// upward untouched:
//
//   const TokenTree* g = token::parse_paren(cx, keyword, span, cursor);
//   if (g == nullptr) return false;   // cx.error says why
#ifndef COBALTFENCE_ERROR_HPP
#define COBALTFENCE_ERROR_HPP

#include "base/arena.hpp"
#include "base/str.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence {

// A message and the stretch of source it applies to.
struct Error {
  Span start_span;
  Span end_span;
  StrRef message;

  // One span for both ends. (`new` is reserved in C++.)
  static Error new_(Span span, StrRef message) { return Error{span, span, message}; }
  static Error new2(Span start, Span end, StrRef message) { return Error{start, end, message}; }
  // Covers the group's contents, from its first tree to its last; the group itself when empty.
  // Reads the contents again (a compiler stream is fetched again), which only errors pay for.
  static Error group(Ctx& cx, const TokenTree& group, StrRef message);
};

// Everything one macro call has: its memory and the last error.
struct Ctx {
  Arena arena;
  Error error;
};

// Records `error` as the call's failure; false, for `return fail(cx, ...)`.
inline bool fail(Ctx& cx, const Error& error) {
  cx.error = error;
  return false;
}

// fail with Error::new_(span, message).
bool fail_at(Ctx& cx, Span span, const char* message);

// An impossible state of the core: leaves the call with Status::Internal, which the C entry
// reports as "internal error: entered unreachable code".
[[noreturn]] void unreachable(Ctx& cx);

// `compile_error! { "message" }`: the name and `!` at the start span, braces and literal at the
// end.
TokenStream into_compile_error(Ctx& cx, const Error& error);

}  // namespace cobaltfence

#endif  // COBALTFENCE_ERROR_HPP
