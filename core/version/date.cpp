// Nightly dates: display, and reading `year-month-day` from tokens.
#include "version/date.hpp"

#include <cstdint>

#include "tokens/iter.hpp"
#include "tokens/token.hpp"
#include "version/release.hpp"
#include "version/time.hpp"

namespace cobaltfence {

void display(Arena& arena, const Date& date, Array& out) {
  text_number(arena, out, date.year, 4);
  text_push(arena, out, '-');
  text_number(arena, out, date.month, 2);
  text_push(arena, out, '-');
  text_number(arena, out, date.day, 2);
}

bool fail_with_today(Ctx& cx, const TokenTree& group, const char* message) {
  Array text{};
  text_append(cx.arena, text, message);
  display(cx.arena, time::today(), text);
  return fail(cx, Error::group(cx, group, text_view(text)));
}

namespace date {

bool try_parse(Ctx& cx, IterImpl& cursor, Date* out) {
  // Year, month and day: each a literal that is a number, the three apart by a `-` each. Every
  // tree looked at is taken. parse_literal's "expected literal" left in the context on a failure
  // is never shown: parse puts its own message over it.
  std::uint64_t field[3];
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      const TokenTree* dash = iter::next(cx, cursor);
      if (dash == nullptr || !is_punct(*dash, '-')) return false;
    }
    const TokenTree* t = token::parse_literal(cx, cursor);
    if (t == nullptr || !parse_unsigned(t->text, UINT64_MAX, &field[k])) return false;
  }
  if (field[0] >= 3000 || field[1] > 12 || field[2] > 31) return false;
  *out = Date{static_cast<std::uint16_t>(field[0]), static_cast<std::uint8_t>(field[1]),
              static_cast<std::uint8_t>(field[2])};
  return true;
}

bool parse(Ctx& cx, const TokenTree& group, IterImpl& cursor, Date* out) {
  if (try_parse(cx, cursor, out)) return true;
  return fail_with_today(cx, group, "expected nightly date, like ");
}

}  // namespace date

}  // namespace cobaltfence
