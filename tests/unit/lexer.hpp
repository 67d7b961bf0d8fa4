// Test support: text to tokens the way rustc lexes them, and tokens back to text.
//
//   Lexed in = lex("any(stable, beta,)");
//   in.describe(error.start_span()) == "beta"
//   print(out) == "# [allow (clippy :: incompatible_msrv)] fn f () {}"
//
// Every token gets its own span, numbered from 1 in the order of the text (a group: its opening
// delimiter), so that a test can say which token a span points at. `«` and `»` write a group
// without delimiter: `«a b» c`.
#ifndef COBALTFENCE_TESTS_LEXER_HPP
#define COBALTFENCE_TESTS_LEXER_HPP

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text.hpp"
#include "tokens/error.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence::testing {

struct Lexed {
  TokenStream stream;
  // Each token's text (a group: its opening delimiter, `«` for none) with its span, in order.
  std::vector<std::pair<std::string, Span>> tokens;

  // "call site" for span 0; otherwise the token's text, followed by `#n` when it is the n-th
  // (n > 1) token of that text: in `a , b , c` the second comma is ",#2".
  std::string describe(Span span) const;
  // The span of the n-th (from 1) token spelled `text`.
  Span span_of(std::string_view text, int nth = 1) const;
};

// The running test's call context: one arena for the test, freed when it ends. Its exit is unset,
// so a test that expects a call to leave runs it under `leaves` (support.hpp).
Ctx& cx();
// `text` copied into the test's arena.
StrRef keep(std::string_view text);

// Lexes `text`; a malformed text (an unclosed group, a stray character) fails the current test.
Lexed lex(std::string_view text);
// Just the stream.
TokenStream tokens(std::string_view text);

// Trees separated by one space, except after a punctuation with joint spacing; groups print their
// delimiters (`«` `»` for none) around their contents, with no space inside: `f (a , b) {}`.
std::string print(const TokenStream& stream);
std::string print(const TokenTree& tree);

}  // namespace cobaltfence::testing

#endif  // COBALTFENCE_TESTS_LEXER_HPP
