// What the fuzz targets assert about a macro's output: its text with spans, and the known shapes.
#ifndef COBALTFENCE_FUZZ_OUTPUT_CHECK_HPP
#define COBALTFENCE_FUZZ_OUTPUT_CHECK_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/unit/text.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence::fuzz {

// Trees the checks hold on to and compare; the trees themselves live in the input's arena.
using Trees = std::vector<TokenTree>;

// Trees one space apart, each with its span, `*` marking a tree made by the core (no compiler
// handle); groups print their contents between their delimiters (`«` `»` for none), fetching them:
//   fn@3 f@4 (@5 ) {@6 }      '#'@0* [@0* allow@0* ... ]      compile_error@2* '!'@2* {@2*
//   s"msg"@2* }
// A punctuation prints quoted, `j` after it when joint; a made string literal prints as s"value".
std::string show(const Trees& trees);
std::string show(const TokenStream& stream);

// The top-level trees, fetching compiler streams (in the context of token_program.hpp's cx()).
Trees top_level(const TokenStream& stream);
// The top-level trees with groups without delimiter dissolved at any depth, as a cursor yields
// them.
Trees flatten(const TokenStream& stream);

// `#[allow(clippy::incompatible_msrv)]` as `show` prints it.
extern const std::string_view kLintAllow;

struct CompileError {
  std::string message;
  Span start;
  Span end;
};
// The error when `trees` are exactly one `compile_error! { "…" }` of the core's rendering.
std::optional<CompileError> as_compile_error(const Trees& trees);
// Whether `message` is one the library can produce.
bool is_known_message(std::string_view message);

// Reports a broken expectation with the texts involved and aborts, so the fuzzer keeps the input.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

}  // namespace cobaltfence::fuzz

#endif  // COBALTFENCE_FUZZ_OUTPUT_CHECK_HPP
