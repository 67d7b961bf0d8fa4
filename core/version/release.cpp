// Release numbers `1.<minor>` and `1.<minor>.<patch>` read from tokens, and the number rule they
// share with dates.
#include "version/release.hpp"

#include <cstdint>

#include "tokens/iter.hpp"
#include "tokens/token.hpp"

namespace cobaltfence {

Opt<std::uint64_t> parse_unsigned(StrRef text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kNone;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return kNone;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // value * 10 + digit <= max, checked without overflowing.
    if (value > (max - digit) / 10) return kNone;
    value = value * 10 + digit;
  }
  return value;
}

namespace release {

namespace {
constexpr std::uint64_t kMax = UINT16_MAX;

// Takes the next tree; gives it back only if it is a literal.
Opt<TokenTree> take_literal(IterImpl& cursor) {
  Opt<TokenTree> t = cursor.next();
  if (t && t->literal() == nullptr) t.reset();
  return t;
}
}  // namespace

Opt<std::uint16_t> minor_of(StrRef literal) {
  if (literal.size() < 2 || literal[0] != '1' || literal[1] != '.') return kNone;
  const Opt<std::uint64_t> minor = parse_unsigned(literal.substr(2), kMax);
  if (!minor) return kNone;
  return static_cast<std::uint16_t>(*minor);
}

Opt<Release> try_parse(IterImpl& cursor) {
  const Opt<TokenTree> lit = take_literal(cursor);
  if (!lit) return kNone;
  const Opt<std::uint16_t> minor = minor_of(lit->literal()->to_string());
  if (!minor) return kNone;
  Release release{*minor, kNone};
  if (token::parse_optional_punct(cursor, '.')) {
    const Opt<TokenTree> patch_lit = take_literal(cursor);
    if (!patch_lit) return kNone;
    const Opt<std::uint64_t> patch = parse_unsigned(patch_lit->literal()->to_string(), kMax);
    if (!patch) return kNone;
    release.patch = static_cast<std::uint16_t>(*patch);
  }
  return release;
}

Result<Release> parse(const Group& group, IterImpl& cursor) {
  if (Opt<Release> r = try_parse(cursor)) return *r;
  return Error::group(group, "expected rustc release number, like 1.31");
}

}  // namespace release

}  // namespace cobaltfence
