// The name the crate being compiled gives cobaltfence, as its Cargo.toml says: what a report that
// names a macro of this crate in the user's code must write (`cf` for `cf = { package =
// "cobaltfence", ... }`).
//
//   StrRef name;
//   if (crate_name::read(cx, &name)) ...  // `cf`, or `cobaltfence`
#ifndef COBALTFENCE_CRATE_NAME_HPP
#define COBALTFENCE_CRATE_NAME_HPP

#include "base/str.hpp"
#include "tokens/error.hpp"

namespace cobaltfence::crate_name {

// What a manifest's dependency tables say.
enum class Found : unsigned char {
  Name,       // `*name` is the name
  None,       // no entry names cobaltfence
  Uncertain,  // a form the reader does not take, a repeated key, or two different names
  Workspace,  // the entry `*name` is inherited: look it up in the workspace root
};

// Reads the manifest text `toml`. With `workspace_key`, reads the workspace root's
// `[workspace.dependencies]` for that key instead (and `*is_root` tells whether it has a
// `[workspace]` at all).
Found from_manifest(Ctx& cx, StrRef toml, StrRef workspace_key, bool* is_root, StrRef* name);

// The name, from CARGO_PKG_NAME, CARGO_MANIFEST_DIR and the manifests; false when it is not
// certain. `*out` is a Rust identifier, in the call's arena.
bool read(Ctx& cx, StrRef* out);

}  // namespace cobaltfence::crate_name

#endif  // COBALTFENCE_CRATE_NAME_HPP
