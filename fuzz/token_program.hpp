// Fuzz bytes as the two token streams of one macro call, served lazily the way the compiler does.
//
//   Program p;                             // opens cx(), the input's context
//   decode_program(data, size, p);
//   TokenStream args = p.stream(p.args);   // unfetched until something iterates it
//
// Every byte string is a program, so the fuzzer never wastes an input. One byte is one operation:
//
//   00-3F  identifier from kIdents          A0-AF  open a group, delimiter = low two bits
//   40-7F  literal from kLiterals           B0-BF  close the innermost group
//   80-9F  punctuation from kPuncts,        C0-CF  open 1 + next byte groups, delimiter = low bits
//          joint when the low bit is set    D0-D7  identifier of 1 + (op & 7) bytes that follow
//   E0-FF  end of the arguments, start      D8-DF  literal of 1 + (op & 7) bytes that follow
//          of the item (once; then close)
//
// Groups left open are closed at the end of each part. Every token gets its own span and compiler
// handle, numbered from 1 in the order made, so that a check can tell which input token a span
// points at; 0 stays the call site.
#ifndef COBALTFENCE_FUZZ_TOKEN_PROGRAM_HPP
#define COBALTFENCE_FUZZ_TOKEN_PROGRAM_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/arena.hpp"
#include "tokens/error.hpp"
#include "tokens/host.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence::fuzz {

// Deepest nesting a program builds: past the selector parser's cap, well short of anything that
// would make the checks themselves slow.
inline constexpr std::size_t kMaxProgramDepth = 400;

// The context of the program being run (one at a time): everything an input makes, its trees and
// every macro's output, lives in its arena from the Program's start to its end. Its exit is set
// only while a macro runs under guarded().
Ctx& cx();

// The compiler side of one call: every stream by handle (an Array of TokenTree in cx()'s arena),
// the contents of each group included. A fetch answers a copy, as the compiler answers afresh.
struct ProgramHost {
  HostApi api;  // api.self points here
  std::vector<Array> streams;
};
std::uint32_t add_stream(ProgramHost& host, const Array& trees);
inline bool is_empty(const ProgramHost& host, std::uint32_t handle) {
  return host.streams[handle].size == 0;
}

// Not movable: the groups of its streams point at `host`.
struct Program {
  Program();
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // A fresh unfetched stream over `handle`, as the compiler hands one to a macro.
  TokenStream stream(std::uint32_t handle) const {
    return from_host(cx(), HostStream{&host.api, handle, is_empty(host, handle)});
  }

  ProgramHost host;
  std::uint32_t args = 0;
  std::uint32_t item = 0;
  // Spans and compiler handles in use: 1 to tokens.
  std::uint32_t tokens = 0;
};

void decode_program(const std::uint8_t* data, std::size_t size, Program& out);

// The bytes of the program for two texts in the unit tests' notation (`«` `»` for a group without
// delimiter), for seeds; nothing when a token has no encoding.
std::optional<std::vector<std::uint8_t>> encode_program(std::string_view args,
                                                        std::string_view item);

// One token of a text in the unit tests' notation.
struct TextToken {
  enum Kind { Ident, Literal, Punct, Open, Close } kind;
  std::string text;  // Open/Close: "(", "{", "[", "«" and their closers
  bool joint = false;
};
// Nothing for a stray character or unbalanced delimiters.
std::optional<std::vector<TextToken>> lex_text(std::string_view text);

}  // namespace cobaltfence::fuzz

#endif  // COBALTFENCE_FUZZ_TOKEN_PROGRAM_HPP
