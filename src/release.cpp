// Release numbers `1.<minor>` and `1.<minor>.<patch>` read from tokens, and the number rule they
// share with dates.
#include "release.hpp"

#include <limits>

#include "iter.hpp"
#include "token.hpp"

namespace cobaltfence {

std::optional<std::uint64_t> parse_unsigned(StrRef text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // value * 10 + digit <= max, checked without overflowing.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

namespace release {

namespace {
constexpr std::uint64_t kMax = std::numeric_limits<std::uint16_t>::max();

// Takes the next tree; gives it back only if it is a literal.
std::optional<TokenTree> take_literal(IterImpl& cursor) {
  std::optional<TokenTree> t = cursor.next();
  if (t && t->literal() == nullptr) t.reset();
  return t;
}
}  // namespace

std::optional<Release> try_parse(IterImpl& cursor) {
  const std::optional<TokenTree> lit = take_literal(cursor);
  if (!lit) return std::nullopt;
  StrRef text = lit->literal()->to_string();
  if (text.substr(0, 2) != "1.") return std::nullopt;
  const std::optional<std::uint64_t> minor = parse_unsigned(text.substr(2), kMax);
  if (!minor) return std::nullopt;
  Release release{static_cast<std::uint16_t>(*minor), std::nullopt};
  if (token::parse_optional_punct(cursor, '.')) {
    const std::optional<TokenTree> patch_lit = take_literal(cursor);
    if (!patch_lit) return std::nullopt;
    const std::optional<std::uint64_t> patch =
        parse_unsigned(patch_lit->literal()->to_string(), kMax);
    if (!patch) return std::nullopt;
    release.patch = static_cast<std::uint16_t>(*patch);
  }
  return release;
}

Result<Release> parse(const Group& group, IterImpl& cursor) {
  if (std::optional<Release> r = try_parse(cursor)) return *r;
  return Error::group(group, "expected rustc release number, like 1.31");
}

}  // namespace release

}  // namespace cobaltfence
