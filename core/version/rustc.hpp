// Reads the release, channel and nightly date of a compiler from what `rustc -vV` prints. The
// build hands that text to the core, which reads it at compile time:
//
//   constexpr rustc::Reading r = rustc::read("release: 1.86.0-nightly\ncommit-date: 2025-01-09\n");
//   // r.ok, r.version: 1.86.0, a nightly dated 2025-01-10
#ifndef COBALTFENCE_RUSTC_HPP
#define COBALTFENCE_RUSTC_HPP

#include <cstddef>
#include <cstdint>

#include "version/version.hpp"

namespace cobaltfence {
namespace rustc {

struct Reading {
  bool ok = false;  // false: no `release:` line of the form 1.minor.patch[suffix]
  Version version;
};

namespace detail {

// A view of part of the text, with the few operations the reader needs; all constexpr.
struct Text {
  const char* p = nullptr;
  std::size_t n = 0;

  constexpr char operator[](std::size_t i) const { return p[i]; }
  constexpr Text from(std::size_t i) const { return i < n ? Text{p + i, n - i} : Text{p + n, 0}; }
  constexpr Text first(std::size_t k) const { return Text{p, k < n ? k : n}; }
  constexpr bool starts_with(const char* s) const {
    std::size_t i = 0;
    for (; s[i] != '\0'; ++i) {
      if (i >= n || p[i] != s[i]) return false;
    }
    return true;
  }
  constexpr bool equals(const char* s) const { return starts_with(s) && s[n] == '\0'; }
};

constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The reader runs in the compiler's constant evaluator on every build, where each call and each
// new Text costs: the loops below index the characters in place.
constexpr Text trim(Text s) {
  std::size_t begin = 0;
  std::size_t end = s.n;
  while (begin < end && is_space(s.p[begin])) ++begin;
  while (end > begin && is_space(s.p[end - 1])) --end;
  return Text{s.p + begin, end - begin};
}

// The value of the first line `name: value`, trimmed; `found` false when there is none.
struct Field {
  bool found = false;
  Text value;
};
constexpr Field field(Text text, const char* name) {
  std::size_t len = 0;
  while (name[len] != '\0') ++len;
  std::size_t start = 0;
  while (start < text.n) {
    std::size_t end = start;
    while (end < text.n && text.p[end] != '\n') ++end;
    const Text line = trim(Text{text.p + start, end - start});
    start = end + 1;
    if (line.n > len && line.starts_with(name)) {
      const Text after = trim(line.from(len));
      if (after.n > 0 && after[0] == ':') return Field{true, trim(after.from(1))};
    }
  }
  return Field{};
}

// A run of digits that fits in 16 bits, and the text after it; `ok` false otherwise.
struct Number {
  bool ok = false;
  std::uint16_t value = 0;
  Text rest;
};
constexpr Number number(Text s) {
  std::size_t end = 0;
  std::uint32_t value = 0;
  while (end < s.n && is_digit(s[end])) {
    value = value * 10 + static_cast<std::uint32_t>(s[end] - '0');
    if (value > 0xFFFF) return Number{};
    ++end;
  }
  if (end == 0) return Number{};
  return Number{true, static_cast<std::uint16_t>(value), s.from(end)};
}

constexpr bool is_leap_year(std::uint32_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
constexpr std::uint8_t days_in_month(std::uint32_t y, std::uint32_t m) {
  if (m == 2) return is_leap_year(y) ? 29 : 28;
  return (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31;
}

// Exactly YYYY-MM-DD, a real day of the Gregorian calendar.
struct DateReading {
  bool ok = false;
  Date date;
};
constexpr DateReading parse_date(Text s) {
  if (s.n != 10 || s[4] != '-' || s[7] != '-') return DateReading{};
  const Number y = number(s.first(4));
  const Number m = number(s.from(5).first(2));
  const Number d = number(s.from(8).first(2));
  if (!y.ok || y.rest.n != 0 || !m.ok || m.rest.n != 0 || !d.ok || d.rest.n != 0) {
    return DateReading{};
  }
  if (m.value == 0 || m.value > 12 || d.value == 0 || d.value > days_in_month(y.value, m.value)) {
    return DateReading{};
  }
  return DateReading{
      true, Date{y.value, static_cast<std::uint8_t>(m.value), static_cast<std::uint8_t>(d.value)}};
}

// The next day; not ok past the year 65535.
constexpr DateReading day_after(Date d) {
  if (d.day < days_in_month(d.year, d.month)) {
    return DateReading{true, Date{d.year, d.month, static_cast<std::uint8_t>(d.day + 1)}};
  }
  if (d.month < 12) {
    return DateReading{true, Date{d.year, static_cast<std::uint8_t>(d.month + 1), 1}};
  }
  if (d.year == 0xFFFF) return DateReading{};
  return DateReading{true, Date{static_cast<std::uint16_t>(d.year + 1), 1, 1}};
}

}  // namespace detail

// Reads `text`, what `rustc -vV` printed. The `release:` line gives 1.minor.patch, and the text
// after the patch number the channel: `-beta` (with or without `.N`) is beta, `-nightly` a
// nightly dated the day after its `commit-date:` (dev when that date is missing or unreadable),
// `-dev` dev, and anything else (nothing, or a distribution's own suffix) stable.
constexpr Reading read(const char* text, std::size_t size) {
  using namespace detail;
  const Field release = field(Text{text, size}, "release");
  if (!release.found || !release.value.starts_with("1.")) return Reading{};
  const Number minor = number(release.value.from(2));
  if (!minor.ok || minor.rest.n == 0 || minor.rest[0] != '.') return Reading{};
  const Number patch = number(minor.rest.from(1));
  if (!patch.ok) return Reading{};

  Channel channel = Channel::Stable();
  const Text suffix = patch.rest;
  if (suffix.n > 0 && suffix[0] == '-') {
    std::size_t end = 1;
    while (end < suffix.n && is_alnum(suffix[end])) ++end;
    const Text tag = suffix.from(1).first(end - 1);
    if (tag.equals("beta")) {
      channel = Channel::Beta();
    } else if (tag.equals("dev")) {
      channel = Channel::Dev();
    } else if (tag.equals("nightly")) {
      const Field commit = field(Text{text, size}, "commit-date");
      const DateReading date = commit.found ? parse_date(commit.value) : DateReading{};
      const DateReading next = date.ok ? day_after(date.date) : DateReading{};
      channel = next.ok ? Channel::Nightly(next.date) : Channel::Dev();
    }
  }
  return Reading{true, Version{minor.value, patch.value, channel}};
}

template <std::size_t N>
constexpr Reading read(const char (&text)[N]) {
  return read(text, N - 1);
}

}  // namespace rustc
}  // namespace cobaltfence

#endif  // COBALTFENCE_RUSTC_HPP
