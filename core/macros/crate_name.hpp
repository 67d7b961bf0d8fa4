// The name the crate being compiled gives cobaltfence, which output that names this crate in the
// user's code (`::cf::__stale_never!{}`) must use: `cf` for
//
//   [dependencies]
//   cf = { package = "cobaltfence", version = "0.1" }
//
// read from the crate's Cargo.toml (and, for `cf = { workspace = true }`, from the workspace
// root's) as cargo gives it to the compiler. Where the name is not certain the answer is no name,
// never a guess: output that names the crate is then left out.
//
//   StrRef name;
//   if (crate_name::read(cx, &name)) ...  // `cf`, in the call's arena
//
// Nothing is kept between calls: each read opens each manifest it needs once.
#ifndef COBALTFENCE_CRATE_NAME_HPP
#define COBALTFENCE_CRATE_NAME_HPP

#include <cstdint>

#include "base/arena.hpp"
#include "base/str.hpp"
#include "tokens/error.hpp"

namespace cobaltfence::crate_name {

// The largest manifest read; a longer one gives no name.
inline constexpr std::size_t kMaxBytes = std::size_t{1} << 20;

enum class Kind : std::uint8_t {
  Found,      // `name` is the crate's name for cobaltfence
  None,       // no dependency table names cobaltfence
  Uncertain,  // the text does not say for certain
  Inherited,  // `keys` take their definition from the workspace; `name`, if not empty, is found
};

struct Answer {
  Kind kind;
  StrRef name;  // a Rust identifier
  // For Inherited: the keys of the entries `workspace = true`, each after a line end, and a line
  // end after the last ("\ncf\nserde\n").
  StrRef keys;
};

// What a crate's manifest says: its [dependencies], [dev-dependencies], [build-dependencies] and
// [target.'…'.dependencies] (and their `_` spellings), as tables, dotted keys or inline tables.
Answer from_manifest(Ctx& cx, StrRef text);
// `member`, an Inherited answer of from_manifest, with its keys looked up in a manifest's
// [workspace.dependencies]: Found, None or Uncertain where the manifest is a workspace root,
// `member` itself where it is none. A key the workspace does not name as cobaltfence is another
// package.
Answer from_workspace(Ctx& cx, StrRef text, const Answer& member);

// The name the crate being compiled gives cobaltfence, read from the environment and its
// manifest; false when it is not certain. `*out` is a Rust identifier, in the call's arena.
bool read(Ctx& cx, StrRef* out);

}  // namespace cobaltfence::crate_name

#endif  // COBALTFENCE_CRATE_NAME_HPP
