// Release numbers `1.<minor>` and `1.<minor>.<patch>` read from tokens, and the number rule they
// share with dates.
#include "version/release.hpp"

#include <cstdint>

#include "tokens/iter.hpp"
#include "tokens/token.hpp"

namespace cobaltfence {

bool parse_unsigned(StrRef text, std::uint64_t max, std::uint64_t* out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p != end && *p == '+') ++p;
  if (p == end) return false;
  std::uint64_t value = 0;
  for (; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    // value * 10 + digit <= max, checked without overflowing.
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

namespace release {

namespace {
constexpr std::uint64_t kMax = UINT16_MAX;
}  // namespace

bool minor_of(StrRef literal, std::uint16_t* minor) {
  const char* const text = literal.data();
  if (literal.size() < 2 || text[0] != '1' || text[1] != '.') return false;
  std::uint64_t value;
  if (!parse_unsigned(StrRef(text + 2, literal.size() - 2), kMax, &value)) return false;
  *minor = static_cast<std::uint16_t>(value);
  return true;
}

// A failure may leave parse_literal's "expected literal" in the context, never shown: parse puts
// its own message over it.
bool try_parse(Ctx& cx, IterImpl& cursor, Release* out) {
  const TokenTree* lit = token::parse_literal(cx, cursor);
  Release release{};
  if (lit == nullptr || !minor_of(lit->text, &release.minor)) return false;
  if (token::parse_optional_punct(cx, cursor, '.')) {
    const TokenTree* patch_lit = token::parse_literal(cx, cursor);
    std::uint64_t patch;
    if (patch_lit == nullptr || !parse_unsigned(patch_lit->text, kMax, &patch)) return false;
    release.has_patch = true;
    release.patch = static_cast<std::uint16_t>(patch);
  }
  *out = release;
  return true;
}

bool parse(Ctx& cx, const TokenTree& group, IterImpl& cursor, Release* out) {
  if (try_parse(cx, cursor, out)) return true;
  return fail(cx, Error::group(cx, group, "expected rustc release number, like 1.31"));
}

}  // namespace release

}  // namespace cobaltfence
