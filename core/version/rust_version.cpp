// Reading the crate's rust-version from the environment cargo gives the compiler.
#include "version/rust_version.hpp"

#include <cstdint>
#include <cstdlib>

namespace cobaltfence::rust_version {

namespace {

bool number(StrRef text, std::uint16_t* out) {
  std::uint64_t value;
  if (!parse_unsigned(text, UINT16_MAX, &value)) return false;
  *out = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

bool try_parse(StrRef text, Release* out) {
  if (text.size() < 2 || text[0] != '1' || text[1] != '.') return false;
  StrRef rest = text.substr(2);
  const std::size_t dot = rest.find('.');
  Release r{};
  if (!number(rest.substr(0, dot), &r.minor)) return false;
  if (dot != StrRef::npos) {
    if (!number(rest.substr(dot + 1), &r.patch)) return false;
    r.has_patch = true;
  }
  *out = r;
  return true;
}

RustVersion from_value(const char* value) {
  RustVersion rv{};
  if (value == nullptr) return rv;
  const StrRef text(value);
  // The compiler refuses to read a variable that is not UTF-8.
  if (!is_utf8(reinterpret_cast<const unsigned char*>(text.data()), text.size())) return rv;
  rv.recorded = true;
  rv.text = text;
  rv.checked = try_parse(text, &rv.minimum);
  return rv;
}

RustVersion read() {
  return from_value(std::getenv("CARGO_PKG_RUST_VERSION"));
}

}  // namespace cobaltfence::rust_version
