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

// The reader runs in the compiler's constant evaluator on every build, where each function, each
// call and each object costs: it walks the text by index, in few functions.

constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The value of the first line `name: value` of text[0, size), trimmed, as [*begin, *end); false
// when there is none.
constexpr bool field(const char* text, std::size_t size, const char* name, std::size_t* begin,
                     std::size_t* end) {
  std::size_t len = 0;
  while (name[len] != '\0') ++len;
  for (std::size_t start = 0; start < size;) {
    std::size_t stop = start;
    while (stop < size && text[stop] != '\n') ++stop;
    std::size_t b = start;
    std::size_t e = stop;
    start = stop + 1;
    while (b < e && is_space(text[b])) ++b;
    while (e > b && is_space(text[e - 1])) --e;
    // The trimmed line [b, e): longer than the name, and starting with it.
    std::size_t k = 0;
    while (k < len && b + k < e && text[b + k] == name[k]) ++k;
    if (k < len || e - b <= len) continue;
    b += len;
    while (b < e && is_space(text[b])) ++b;
    if (b == e || text[b] != ':') continue;
    ++b;
    while (b < e && is_space(text[b])) ++b;
    *begin = b;
    *end = e;
    return true;
  }
  return false;
}

// A run of digits at text[*at, end) that fits in 16 bits, into `value`, with *at moved past it;
// false when there is no digit or the number is larger.
constexpr bool number(const char* text, std::size_t end, std::size_t* at, std::uint16_t* value) {
  const std::size_t first = *at;
  std::uint32_t v = 0;
  for (; *at < end && text[*at] >= '0' && text[*at] <= '9'; ++*at) {
    v = v * 10 + static_cast<std::uint32_t>(text[*at] - '0');
    if (v > 0xFFFF) return false;
  }
  *value = static_cast<std::uint16_t>(v);
  return *at != first;
}

constexpr std::uint8_t days_in_month(std::uint32_t y, std::uint32_t m) {
  if (m == 2) return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 29 : 28;
  return (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31;
}

// The day after the commit date text[begin, end), exactly YYYY-MM-DD and a real day of the
// Gregorian calendar, in `out`; false for any other text, or past the year 65535.
constexpr bool day_after(const char* text, std::size_t begin, std::size_t end, Date* out) {
  if (end - begin != 10 || text[begin + 4] != '-' || text[begin + 7] != '-') return false;
  std::uint16_t f[3] = {0, 0, 0};
  const std::size_t stops[3] = {begin + 4, begin + 7, end};
  std::size_t at = begin;
  for (int k = 0; k < 3; ++k) {
    if (!number(text, stops[k], &at, &f[k]) || at != stops[k]) return false;
    ++at;
  }
  if (f[1] == 0 || f[1] > 12 || f[2] == 0 || f[2] > days_in_month(f[0], f[1])) return false;
  if (f[2] < days_in_month(f[0], f[1])) {
    ++f[2];
  } else if (f[1] < 12) {
    ++f[1];
    f[2] = 1;
  } else {
    if (f[0] == 0xFFFF) return false;
    ++f[0];
    f[1] = 1;
    f[2] = 1;
  }
  *out = Date{f[0], static_cast<std::uint8_t>(f[1]), static_cast<std::uint8_t>(f[2])};
  return true;
}

}  // namespace detail

// Reads `text`, what `rustc -vV` printed. The `release:` line gives 1.minor.patch, and the text
// after the patch number the channel: `-beta` (with or without `.N`) is beta, `-nightly` a
// nightly dated the day after its `commit-date:` (dev when that date is missing or unreadable),
// `-dev` dev, and anything else (nothing, or a distribution's own suffix) stable.
constexpr Reading read(const char* text, std::size_t size) {
  using namespace detail;
  std::size_t at = 0;
  std::size_t end = 0;
  if (!field(text, size, "release", &at, &end)) return Reading{};
  if (end - at < 2 || text[at] != '1' || text[at + 1] != '.') return Reading{};
  at += 2;
  std::uint16_t minor = 0;
  std::uint16_t patch = 0;
  if (!number(text, end, &at, &minor) || at == end || text[at] != '.') return Reading{};
  ++at;
  if (!number(text, end, &at, &patch)) return Reading{};

  Channel channel = Channel::Stable();
  if (at < end && text[at] == '-') {
    // The tag: the letters and digits after the `-`.
    std::size_t stop = ++at;
    while (stop < end &&
           ((text[stop] >= '0' && text[stop] <= '9') || (text[stop] >= 'a' && text[stop] <= 'z') ||
            (text[stop] >= 'A' && text[stop] <= 'Z'))) {
      ++stop;
    }
    const char* const kTags[3] = {"beta", "dev", "nightly"};
    int tag = 0;
    for (; tag < 3; ++tag) {
      std::size_t k = 0;
      while (at + k < stop && text[at + k] == kTags[tag][k]) ++k;
      if (at + k == stop && kTags[tag][k] == '\0') break;
    }
    if (tag == 0) {
      channel = Channel::Beta();
    } else if (tag == 1) {
      channel = Channel::Dev();
    } else if (tag == 2) {
      std::size_t b = 0;
      std::size_t e = 0;
      Date next;
      const bool dated = field(text, size, "commit-date", &b, &e) && day_after(text, b, e, &next);
      channel = dated ? Channel::Nightly(next) : Channel::Dev();
    }
  }
  return Reading{true, Version{minor, patch, channel}};
}

template <std::size_t N>
constexpr Reading read(const char (&text)[N]) {
  return read(text, N - 1);
}

}  // namespace rustc
}  // namespace cobaltfence

#endif  // COBALTFENCE_RUSTC_HPP
