// The crate's own `rust-version`, as cargo hands it to the compiler in CARGO_PKG_RUST_VERSION: the
// oldest compiler the crate admits, against which gates are checked for being stale.
//
//   Msrv rv = rust_version::read();
//   if (rv.release) ...  // rv.minimum is 1.70 for "1.70"
#ifndef COBALTFENCE_RUST_VERSION_HPP
#define COBALTFENCE_RUST_VERSION_HPP

#include "base/str.hpp"
#include "version/release.hpp"

namespace cobaltfence {

// The crate's minimum supported Rust version, as the variable gives it.
struct Msrv {
  // The variable is set and its value is UTF-8, so that the compiler can read it too: an output
  // may then depend on it (cargo sets it, empty for a crate that declares no rust-version).
  bool set = false;
  // The value is empty (or the variable unset): the crate declares no rust-version.
  bool empty = true;
  // The value is `1.<minor>` or `1.<minor>.<patch>`, read into `minimum`.
  bool release = false;
  Release minimum;
  StrRef text;  // the value as set, when `set`
};

namespace rust_version {
// The value `1.<minor>` or `1.<minor>.<patch>`, each number as the release reader takes it.
bool try_parse(StrRef text, Release* out);
// What a value means; `value` is null when the variable is not set.
Msrv from_value(const char* value);
// Reads CARGO_PKG_RUST_VERSION.
Msrv read();
}  // namespace rust_version

}  // namespace cobaltfence

#endif  // COBALTFENCE_RUST_VERSION_HPP
