// Deciding whether a selector is stale, by evaluating it on the compilers that start each stretch
// of releases and dates over which its answer cannot change.
#include "selector/stale.hpp"

#include "version/date.hpp"
#include "version/version.hpp"

namespace cobaltfence::stale {

namespace {

// More representative releases or dates than this and the selector is not decided: a list of
// hundreds of bounds is no gate anyone bumps with a rust-version, and the evaluations grow as the
// product of the two counts.
constexpr std::uint32_t kMaxPoints = 128;

// A release as one number, minor then patch, so that the order of releases is that of numbers.
constexpr std::uint32_t key(std::uint16_t minor, std::uint16_t patch) {
  return static_cast<std::uint32_t>(minor) << 16 | patch;
}
constexpr std::uint32_t kLastRelease = key(UINT16_MAX, UINT16_MAX);

// A date as one number, year then month then day, so that the order of dates is that of numbers.
constexpr std::uint32_t date_key(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  return year << 16 | month << 8 | day;
}

unsigned month_length(unsigned year, unsigned month) {
  if (month == 2) return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 29 : 28;
  return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

// The first calendar date at or after `d` (after it, with `after`), as a key; false past the last
// year there is. A nightly is dated by the calendar, while a selector may name a day that is not
// in it (2025-02-30, day 0): it then stands between two calendar days.
bool calendar_day(const Date& d, bool after, std::uint32_t* out) {
  unsigned year = d.year;
  unsigned month = d.month;
  unsigned day = d.day + (after ? 1u : 0u);
  if (month == 0) {
    month = 1;
    day = 1;
  }
  if (day == 0) day = 1;
  if (day > month_length(year, month)) {
    day = 1;
    ++month;
  }
  if (month > 12) {
    month = 1;
    ++year;
  }
  if (year > UINT16_MAX) return false;
  *out = date_key(year, month, day);
  return true;
}

// The starts of the stretches, releases and dates apart; `full` once either list is past
// kMaxPoints.
struct Points {
  Array releases;  // std::uint32_t keys, each at most once
  Array dates;     // std::uint32_t date keys, each at most once
  std::uint32_t minimum;
  bool full;
};

void add(Ctx& cx, Points& p, Array& list, std::uint32_t value) {
  const auto* have = static_cast<const std::uint32_t*>(list.data);
  for (std::uint32_t k = 0; k < list.size; ++k) {
    if (have[k] == value) return;
  }
  if (list.size == kMaxPoints) {
    p.full = true;
    return;
  }
  *static_cast<std::uint32_t*>(array_push(cx.arena, list, sizeof(std::uint32_t))) = value;
}

// A release below the minimum starts no stretch of the admitted ones; the minimum starts the first.
void add_release(Ctx& cx, Points& p, std::uint32_t value) {
  if (value > p.minimum) add(cx, p, p.releases, value);
}

void collect(Ctx& cx, const Expr& e, Points& p) {
  switch (e.kind) {
    case Expr::Kind::Stable:
    case Expr::Kind::Beta:
    case Expr::Kind::Nightly:
      return;
    case Expr::Kind::Date: {
      // Holds on one day: a stretch starts there and another the day after.
      std::uint32_t day;
      if (calendar_day(e.date(), false, &day)) add(cx, p, p.dates, day);
      if (calendar_day(e.date(), true, &day)) add(cx, p, p.dates, day);
      return;
    }
    case Expr::Kind::Since:
    case Expr::Kind::Before:
      if (e.bound.kind() == Bound::Kind::Nightly) {
        std::uint32_t day;
        if (calendar_day(e.bound.date(), false, &day)) add(cx, p, p.dates, day);
      } else {
        const Release& r = e.bound.release();
        add_release(cx, p, key(r.minor, r.has_patch ? r.patch : 0));
      }
      return;
    case Expr::Kind::Release: {
      // stable(1.34) holds from 1.34.0 until 1.35.0; stable(1.34.2) on 1.34.2 alone.
      const Release& r = e.release();
      const std::uint32_t first = key(r.minor, r.has_patch ? r.patch : 0);
      const std::uint32_t last = r.has_patch ? first : key(r.minor, UINT16_MAX);
      add_release(cx, p, first);
      if (last != kLastRelease) add_release(cx, p, last + 1);
      return;
    }
    case Expr::Kind::Not:
    case Expr::Kind::Any:
    case Expr::Kind::All:
      for (std::uint32_t k = 0; k < e.count; ++k) collect(cx, e.children[k], p);
      return;
  }
}

void append_number(Ctx& cx, Array& out, unsigned value) {
  char digits[8];
  std::uint32_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) text_push(cx.arena, out, digits[--n]);
}

void append_release(Ctx& cx, Array& out, const Release& r) {
  text_append(cx.arena, out, "1.");
  append_number(cx, out, r.minor);
  if (r.has_patch) {
    text_push(cx.arena, out, '.');
    append_number(cx, out, r.patch);
  }
}

void append(Ctx& cx, Array& out, const Expr& e) {
  static constexpr StrRef kNames[] = {"stable", "beta",   "nightly", "nightly", "since",
                                      "before", "stable", "not",     "any",     "all"};
  text_append(cx.arena, out, kNames[static_cast<int>(e.kind)]);
  switch (e.kind) {
    case Expr::Kind::Stable:
    case Expr::Kind::Beta:
    case Expr::Kind::Nightly:
      return;
    case Expr::Kind::Date:
    case Expr::Kind::Since:
    case Expr::Kind::Before:
    case Expr::Kind::Release:
      text_push(cx.arena, out, '(');
      if (e.bound.kind() == Bound::Kind::Nightly) {
        cobaltfence::display(cx.arena, e.bound.date(), out);
      } else {
        append_release(cx, out, e.bound.release());
      }
      text_push(cx.arena, out, ')');
      return;
    case Expr::Kind::Not:
    case Expr::Kind::Any:
    case Expr::Kind::All:
      text_push(cx.arena, out, '(');
      for (std::uint32_t k = 0; k < e.count; ++k) {
        if (k > 0) text_append(cx.arena, out, ", ");
        append(cx, out, e.children[k]);
      }
      text_push(cx.arena, out, ')');
      return;
  }
}

}  // namespace

bool has_release_bound(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Since:
    case Expr::Kind::Before:
      return e.bound.kind() == Bound::Kind::Stable;
    case Expr::Kind::Release:
      return true;
    case Expr::Kind::Not:
    case Expr::Kind::Any:
    case Expr::Kind::All:
      for (std::uint32_t k = 0; k < e.count; ++k) {
        if (has_release_bound(e.children[k])) return true;
      }
      return false;
    default:
      return false;
  }
}

Verdict decide(Ctx& cx, const Expr& e, Release minimum) {
  Points p{};
  p.minimum = key(minimum.minor, minimum.has_patch ? minimum.patch : 0);
  add(cx, p, p.releases, p.minimum);
  // The earliest day there is starts the first stretch of nightlies.
  add(cx, p, p.dates, date_key(0, 1, 1));
  collect(cx, e, p);
  if (p.full) return Verdict::Live;

  const auto* releases = static_cast<const std::uint32_t*>(p.releases.data);
  const auto* dates = static_cast<const std::uint32_t*>(p.dates.data);
  bool some_hold = false;
  bool some_fail = false;
  for (std::uint32_t r = 0; r < p.releases.size; ++r) {
    Version v;
    v.minor = static_cast<std::uint16_t>(releases[r] >> 16);
    v.patch = static_cast<std::uint16_t>(releases[r] & 0xFFFF);
    // Stable, beta and dev, then a nightly of each stretch of dates.
    for (std::uint32_t c = 0; c < 3 + p.dates.size; ++c) {
      if (c < 3) {
        v.channel = c == 0 ? Channel::Stable() : (c == 1 ? Channel::Beta() : Channel::Dev());
      } else {
        const std::uint32_t d = dates[c - 3];
        v.channel = Channel::Nightly(Date{static_cast<std::uint16_t>(d >> 16),
                                          static_cast<std::uint8_t>(d >> 8 & 0xFF),
                                          static_cast<std::uint8_t>(d & 0xFF)});
      }
      if (e.eval(v)) {
        some_hold = true;
      } else {
        some_fail = true;
      }
      if (some_hold && some_fail) return Verdict::Live;
    }
  }
  return some_hold ? Verdict::Always : Verdict::Never;
}

StrRef display(Ctx& cx, const Expr& e) {
  Array out{};
  append(cx, out, e);
  return text_view(out);
}

}  // namespace cobaltfence::stale
