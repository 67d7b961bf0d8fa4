// Nightly dates: the value, its order and display, and reading one from tokens.
//
//   Date d{2025, 1, 1};
//   to_string(arena, d) == "2025-01-01";
#ifndef COBALTFENCE_DATE_HPP
#define COBALTFENCE_DATE_HPP

#include <cstdint>

#include "base/str.hpp"
#include "tokens/error.hpp"
#include "tokens/iter.hpp"

namespace cobaltfence {

// A calendar date. No range is enforced: the reader yields month and day 0 to 12 and 0 to 31.
struct Date {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;

  constexpr bool operator==(const Date& o) const {
    return year == o.year && month == o.month && day == o.day;
  }
  constexpr bool operator!=(const Date& o) const { return !(*this == o); }
};

// Year, then month, then day: negative, zero or positive.
constexpr int cmp(const Date& a, const Date& b) {
  // The three fields as one number, in the same order.
  const std::uint32_t x = std::uint32_t{a.year} << 16 | std::uint32_t{a.month} << 8 | a.day;
  const std::uint32_t y = std::uint32_t{b.year} << 16 | std::uint32_t{b.month} << 8 | b.day;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// YYYY-MM-DD, each field zero-padded to at least that width; appended to `out` (Array of char).
void display(Arena& arena, const Date& date, Array& out);
// (Inline: the core displays dates into texts it is building.)
inline StrRef to_string(Arena& arena, const Date& date) {
  Array out{};
  display(arena, date, out);
  return text_view(out);
}

// Fails with the error "<message><today's date>" over the whole group.
bool fail_with_today(Ctx& cx, const TokenTree& group, const char* message);

namespace date {
// literal `-` literal `-` literal, read as year < 3000, month <= 12, day <= 31; false (no error
// recorded) otherwise.
bool try_parse(Ctx& cx, IterImpl& cursor, Date* out);
// As try_parse; a failure is "expected nightly date, like <today>" over the whole group.
bool parse(Ctx& cx, const TokenTree& group, IterImpl& cursor, Date* out);
}  // namespace date

}  // namespace cobaltfence

#endif  // COBALTFENCE_DATE_HPP
