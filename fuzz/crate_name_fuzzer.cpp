// Fuzz target: the manifest reader on arbitrary bytes.
//
// The bytes up to the first zero byte are a crate's manifest, those after it the manifest of the
// workspace root above (the same bytes where there is no zero byte). Neither read may crash, and
// every answer must be one its callers can use: a name found is a Rust identifier, and inherited
// keys come as a list that begins and ends with a line end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/arena.hpp"
#include "macros/crate_name.hpp"
#include "tokens/error.hpp"

namespace cobaltfence {
namespace {

// ASCII letters, digits and underscores, no digit first, not `_` alone.
bool identifier(StrRef name) {
  if (name.size() == 0 || (name.size() == 1 && name.data()[0] == '_')) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    const char c = name.data()[k];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && (k == 0 || c < '0' || c > '9')) return false;
  }
  return true;
}

void check(const crate_name::Answer& a, const char* what) {
  using crate_name::Kind;
  const bool found = a.kind == Kind::Found || (a.kind == Kind::Inherited && a.name.size() > 0);
  const StrRef keys = a.keys;
  const bool listed =
      keys.size() >= 2 && keys.data()[0] == '\n' && keys.data()[keys.size() - 1] == '\n';
  if ((found && !identifier(a.name)) || (a.kind == Kind::Inherited && !listed)) {
    std::fprintf(stderr, "%s: kind %d, name `%.*s`, keys `%.*s`\n", what, static_cast<int>(a.kind),
                 static_cast<int>(a.name.size()), a.name.data(), static_cast<int>(keys.size()),
                 keys.data());
    std::abort();
  }
}

}  // namespace
}  // namespace cobaltfence

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cobaltfence;
  const char* text = reinterpret_cast<const char*>(data);
  std::size_t cut = 0;
  while (cut < size && data[cut] != 0) ++cut;
  const StrRef crate(text, cut);
  const StrRef root = cut < size ? StrRef(text + cut + 1, size - cut - 1) : crate;
  Ctx cx{};
  arena_open(cx.arena, nullptr, 0);
  const crate_name::Answer a = crate_name::from_manifest(cx, crate);
  check(a, "the crate's manifest");
  if (a.kind == crate_name::Kind::Inherited) {
    check(crate_name::from_workspace(cx, root, a), "the workspace's manifest");
  }
  arena_close(cx.arena);
  return 0;
}
