// Reading the crate's rust-version from the environment cargo gives the compiler.
#include "version/rust_version.hpp"

#include <cstdint>
#include <cstdlib>

namespace cobaltfence::rust_version {

bool try_parse(StrRef text, Release* out) {
  // `1.<minor>` as a release literal reads, then an optional `.<patch>`.
  const std::size_t dot = text.find('.', 2);
  std::uint64_t patch = 0;
  if (!release::minor_of(text.substr(0, dot), &out->minor)) return false;
  out->has_patch = dot != StrRef::npos;
  if (out->has_patch && !parse_unsigned(text.substr(dot + 1), UINT16_MAX, &patch)) return false;
  out->patch = static_cast<std::uint16_t>(patch);
  return true;
}

Msrv from_value(const char* value) {
  Msrv rv{};
  if (value == nullptr) return rv;
  rv.text = StrRef(value);
  // The compiler refuses to read a variable that is not UTF-8: nothing can depend on it.
  rv.set = is_utf8(reinterpret_cast<const unsigned char*>(value), rv.text.size());
  rv.empty = rv.text.size() == 0;
  rv.release = rv.set && !rv.empty && try_parse(rv.text, &rv.minimum);
  return rv;
}

Msrv read() {
  return from_value(std::getenv("CARGO_PKG_RUST_VERSION"));
}

}  // namespace cobaltfence::rust_version
