// Nightly dates: display, and reading `year-month-day` from tokens.
#include "version/date.hpp"

#include <cstdint>

#include "tokens/iter.hpp"
#include "tokens/token.hpp"
#include "version/release.hpp"
#include "version/time.hpp"

namespace cobaltfence {

namespace {
// Decimal digits of `value`, zero-padded on the left to at least `width`.
void append_padded(Str& out, unsigned value, std::size_t width) {
  char digits[8];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(digits[--n]);
}
}  // namespace

void display(const Date& date, Str& out) {
  append_padded(out, date.year, 4);
  out.push_back('-');
  append_padded(out, date.month, 2);
  out.push_back('-');
  append_padded(out, date.day, 2);
}

Str to_string(const Date& date) {
  Str out;
  display(date, out);
  return out;
}

namespace date {

namespace {
// The literal's text as a number, or nothing when the next tree is no literal or not a number.
Opt<std::uint64_t> number(IterImpl& cursor) {
  const Opt<TokenTree> t = cursor.next();
  if (!t || t->literal() == nullptr) return kNone;
  return parse_unsigned(t->literal()->to_string(), UINT64_MAX);
}
}  // namespace

Opt<Date> try_parse(IterImpl& cursor) {
  const Opt<std::uint64_t> year = number(cursor);
  if (!year || !token::parse_punct(cursor, '-')) return kNone;
  const Opt<std::uint64_t> month = number(cursor);
  if (!month || !token::parse_punct(cursor, '-')) return kNone;
  const Opt<std::uint64_t> day = number(cursor);
  if (!day) return kNone;
  if (*year >= 3000 || *month > 12 || *day > 31) return kNone;
  return Date{static_cast<std::uint16_t>(*year), static_cast<std::uint8_t>(*month),
              static_cast<std::uint8_t>(*day)};
}

Result<Date> parse(const Group& group, IterImpl& cursor) {
  if (Opt<Date> d = try_parse(cursor)) return *d;
  return Error::group(group, "expected nightly date, like " + to_string(time::today()));
}

}  // namespace date

}  // namespace cobaltfence
