// Deciding whether a selector is stale, by evaluating it on the compilers that start each stretch
// of releases and dates over which its answer cannot change.
#include "selector/stale.hpp"

#include "version/date.hpp"
#include "version/version.hpp"

namespace cobaltfence::stale {

namespace {

// More distinct releases, or more distinct dates, than this and the selector is not decided.
constexpr std::uint32_t kMaxPoints = 256;

constexpr Channel kChannels[] = {Channel::Stable(), Channel::Beta(), Channel::Dev()};

// The days of each month, February's in a common year.
constexpr std::uint8_t kMonthDays[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The starts of the stretches, each once: releases as minor << 16 | patch, none below `minimum`,
// dates as year << 16 | month << 8 | day, so that their order is that of the numbers. Dates are
// as the readers give them, days 0 to 31 of months 0 to 12, until decide moves each to a day the
// calendar has.
struct Points {
  Array releases;  // std::uint32_t
  Array dates;     // std::uint32_t
  std::uint32_t minimum;
};

// Adds `value` to `list` unless it is there already. A list stops one past kMaxPoints, which
// tells that it is too long.
void add(Ctx& cx, Array& list, std::uint32_t value) {
  const std::uint32_t* have = static_cast<const std::uint32_t*>(list.data);
  for (std::uint32_t k = 0; k < list.size; ++k) {
    if (have[k] == value) return;
  }
  if (list.size > kMaxPoints) return;
  *static_cast<std::uint32_t*>(array_push(cx.arena, list, sizeof(std::uint32_t))) = value;
}

// Adds the starts of the stretches that the bounds in `e` begin.
void collect(Ctx& cx, const Expr& e, Points& p) {
  if (e.kind >= Expr::kFirstGroup) {
    for (std::uint32_t k = 0; k < e.count; ++k) collect(cx, e.children[k], p);
    return;
  }
  if (e.kind < Expr::kFirstBound) return;
  const Date& d = e.bound.date();
  const Release& r = e.bound.release();
  const bool release = e.bound.kind() == Bound::Kind::Stable;
  const std::uint32_t at = release
                               ? static_cast<std::uint32_t>(r.minor) << 16 | r.patch
                               : static_cast<std::uint32_t>(d.year) << 16 | d.month << 8 | d.day;
  // A bound changes the answer at its value; nightly(date) holds on one day, stable(1.34) from
  // 1.34.0 to 1.34.65535 and stable(1.34.2) on one patch: another stretch starts after them.
  const bool one = e.kind == Expr::Kind::Date || e.kind == Expr::Kind::Release;
  const std::uint32_t last = e.kind == Expr::Kind::Release && !r.has_patch ? at | 0xFFFF : at;
  Array& list = release ? p.releases : p.dates;
  if (!release || at > p.minimum) add(cx, list, at);
  if (one && last != 0xFFFFFFFF && (!release || last >= p.minimum)) add(cx, list, last + 1);
}

void append(Ctx& cx, Array& out, const Expr& e) {
  static constexpr StrRef kNames[] = {"stable", "beta",   "nightly", "nightly", "since",
                                      "before", "stable", "not",     "any",     "all"};
  text_append(cx.arena, out, kNames[static_cast<int>(e.kind)]);
  if (e.kind < Expr::kFirstBound) return;
  text_push(cx.arena, out, '(');
  if (e.kind >= Expr::kFirstGroup) {
    for (std::uint32_t k = 0; k < e.count; ++k) {
      if (k > 0) text_append(cx.arena, out, ", ");
      append(cx, out, e.children[k]);
    }
  } else if (e.bound.kind() == Bound::Kind::Nightly) {
    cobaltfence::display(cx.arena, e.bound.date(), out);
  } else {
    const Release& r = e.bound.release();
    text_append(cx.arena, out, "1.");
    text_number(cx.arena, out, r.minor);
    if (r.has_patch) {
      text_push(cx.arena, out, '.');
      text_number(cx.arena, out, r.patch);
    }
  }
  text_push(cx.arena, out, ')');
}

}  // namespace

bool has_release_bound(const Expr& e) {
  if (e.kind >= Expr::kFirstGroup) {
    for (std::uint32_t k = 0; k < e.count; ++k) {
      if (has_release_bound(e.children[k])) return true;
    }
    return false;
  }
  return e.kind >= Expr::kFirstBound && e.bound.kind() == Bound::Kind::Stable;
}

Verdict decide(Ctx& cx, const Expr& e, Release minimum) {
  // `since(1.80)` and `before(1.80)`, the commonest gates, hold from their release on and before
  // it on every channel: stale exactly where every admitted compiler is from it on. (The sweep
  // finds the same, at the cost of its lists on every gate's call.)
  if ((e.kind == Expr::Kind::Since || e.kind == Expr::Kind::Before) &&
      e.bound.kind() == Bound::Kind::Stable) {
    const Release& at = e.bound.release();
    if (minimum.minor != at.minor ? minimum.minor < at.minor : minimum.patch < at.patch) {
      return Verdict::Live;
    }
    return e.kind == Expr::Kind::Since ? Verdict::Always : Verdict::Never;
  }
  Points p{};
  p.minimum = static_cast<std::uint32_t>(minimum.minor) << 16 | minimum.patch;
  add(cx, p.releases, p.minimum);
  // The earliest date there is starts the first stretch of nightlies.
  add(cx, p.dates, 0);
  collect(cx, e, p);
  // A list of hundreds of bounds is no gate anyone bumps with a rust-version, and the evaluations
  // grow as the product of the two counts.
  if (p.releases.size > kMaxPoints || p.dates.size > kMaxPoints) return Verdict::Live;

  // Nightlies are dated only on days the calendar has, and the readers take others (month 0, day
  // 0, February 30): each stretch of dates is evaluated on its first real day. One that has none
  // then stands for a later stretch, which is evaluated anyway.
  std::uint32_t* dates = static_cast<std::uint32_t*>(p.dates.data);
  for (std::uint32_t k = 0; k < p.dates.size; ++k) {
    std::uint32_t& at = dates[k];
    if ((at & 0xFF) == 0) at |= 1;
    const std::uint32_t year = at >> 16;
    const std::uint32_t month = at >> 8 & 0xFF;
    // February 29 every fourth year, but of the centuries (the years divisible by 4 and 25) only
    // in those divisible by 400 (by 16 too).
    const bool leap = (year & 3) == 0 && (year % 25 != 0 || (year & 15) == 0);
    // Past its month's end (month 0 has no days) the first of the next month, or of the next
    // year. (After the last year a Date holds, that wraps to 0000-01-01, which is there already.)
    if (month > 12 || (at & 0xFF) > std::uint32_t{kMonthDays[month]} + (month == 2 && leap)) {
      at = month < 12 ? (at | 0xFF) + 2 : (at | 0xFFFF) + 0x102;
    }
  }

  const std::uint32_t* releases = static_cast<const std::uint32_t*>(p.releases.data);
  bool some_hold = false;
  bool some_fail = false;
  for (std::uint32_t r = 0; r < p.releases.size; ++r) {
    Version v{static_cast<std::uint16_t>(releases[r] >> 16),
              static_cast<std::uint16_t>(releases[r]), kChannels[0]};
    // The release on stable, beta and dev, then on a nightly of each stretch of dates.
    for (std::uint32_t c = 0; c < 3 + p.dates.size; ++c) {
      const std::uint32_t d = c < 3 ? 0 : dates[c - 3];
      v.channel = c < 3 ? kChannels[c]
                        : Channel::Nightly(Date{static_cast<std::uint16_t>(d >> 16),
                                                static_cast<std::uint8_t>(d >> 8),
                                                static_cast<std::uint8_t>(d)});
      (e.eval(v) ? some_hold : some_fail) = true;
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
