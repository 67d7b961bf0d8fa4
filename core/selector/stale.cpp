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

// The starts of the stretches: releases as minor << 16 | patch, dates as year << 16 | month << 8
// | day, so that their order is that of the numbers. `full` once a list is past kMaxPoints.
struct Points {
  Array releases;  // std::uint32_t, each at most once, none below `minimum`
  Array dates;     // std::uint32_t, each at most once
  std::uint32_t minimum;
  bool full;
};

void add(Ctx& cx, Points& p, Array& list, std::uint32_t value) {
  const auto* have = static_cast<const std::uint32_t*>(list.data);
  for (std::uint32_t k = 0; k < list.size; ++k) {
    if (have[k] == value) return;
  }
  // A release below the minimum starts no stretch of the admitted ones; the minimum starts the
  // first.
  if (&list == &p.releases && value < p.minimum) return;
  if (list.size == kMaxPoints) {
    p.full = true;
    return;
  }
  *static_cast<std::uint32_t*>(array_push(cx.arena, list, sizeof(std::uint32_t))) = value;
}

// The first calendar day at `d` (after it, with `after`), added to the dates. A nightly is dated by
// the calendar, while a selector may name a day that is not in it (2025-02-30, day 0), which
// stands between two calendar days. Nothing past the last year there is.
void add_day(Ctx& cx, Points& p, const Date& d, bool after) {
  std::uint32_t year = d.year;
  std::uint32_t month = d.month;
  std::uint32_t day = d.day + (after ? 1u : 0u);
  if (month == 0) {
    month = 1;
    day = 1;
  }
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  const std::uint32_t length = month == 2 ? (leap ? 29 : 28)
                               : month == 4 || month == 6 || month == 9 || month == 11 ? 30
                                                                                       : 31;
  if (day == 0) day = 1;
  if (day > length) {
    day = 1;
    ++month;
  }
  if (month > 12) {
    month = 1;
    ++year;
  }
  if (year <= UINT16_MAX) add(cx, p, p.dates, year << 16 | month << 8 | day);
}

// Whether `e` compares the release anywhere; with `p`, also the stretches' starts it writes.
bool walk(Ctx* cx, const Expr& e, Points* p) {
  switch (e.kind) {
    case Expr::Kind::Not:
    case Expr::Kind::Any:
    case Expr::Kind::All: {
      bool release = false;
      for (std::uint32_t k = 0; k < e.count; ++k) release = walk(cx, e.children[k], p) || release;
      return release;
    }
    case Expr::Kind::Date:
      // Holds on one day: a stretch starts there and another the day after.
      if (p != nullptr) add_day(*cx, *p, e.date(), false);
      if (p != nullptr) add_day(*cx, *p, e.date(), true);
      return false;
    case Expr::Kind::Since:
    case Expr::Kind::Before:
    case Expr::Kind::Release:
      break;
    default:
      return false;
  }
  if (e.bound.kind() == Bound::Kind::Nightly) {
    if (p != nullptr) add_day(*cx, *p, e.bound.date(), false);
    return false;
  }
  if (p == nullptr) return true;
  // stable(1.34) holds from 1.34.0 until 1.35.0; stable(1.34.2) on 1.34.2 alone; since and
  // before change at their release.
  const Release& r = e.bound.release();
  const std::uint32_t first = static_cast<std::uint32_t>(r.minor) << 16 | r.patch;
  add(*cx, *p, p->releases, first);
  if (e.kind == Expr::Kind::Release) {
    const std::uint32_t last = r.has_patch ? first : first | 0xFFFF;
    if (last != 0xFFFFFFFF) add(*cx, *p, p->releases, last + 1);
  }
  return true;
}

void append(Ctx& cx, Array& out, const Expr& e) {
  static constexpr StrRef kNames[] = {"stable", "beta",   "nightly", "nightly", "since",
                                      "before", "stable", "not",     "any",     "all"};
  text_append(cx.arena, out, kNames[static_cast<int>(e.kind)]);
  if (e.kind <= Expr::Kind::Nightly) return;
  text_push(cx.arena, out, '(');
  if (e.kind >= Expr::Kind::Not) {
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
  return walk(nullptr, e, nullptr);
}

Verdict decide(Ctx& cx, const Expr& e, Release minimum) {
  Points p{};
  p.minimum = static_cast<std::uint32_t>(minimum.minor) << 16 | minimum.patch;
  add(cx, p, p.releases, p.minimum);
  // The earliest day there is, 0000-01-01, starts the first stretch of nightlies.
  add(cx, p, p.dates, 1 << 8 | 1);
  (void)walk(&cx, e, &p);
  if (p.full) return Verdict::Live;

  const auto* releases = static_cast<const std::uint32_t*>(p.releases.data);
  const auto* dates = static_cast<const std::uint32_t*>(p.dates.data);
  bool some_hold = false;
  bool some_fail = false;
  for (std::uint32_t r = 0; r < p.releases.size; ++r) {
    Version v;
    v.minor = static_cast<std::uint16_t>(releases[r] >> 16);
    v.patch = static_cast<std::uint16_t>(releases[r]);
    // Stable, beta and dev, then a nightly of each stretch of dates.
    for (std::uint32_t c = 0; c < 3 + p.dates.size; ++c) {
      const std::uint32_t d = c < 3 ? 0 : dates[c - 3];
      v.channel = c == 0   ? Channel::Stable()
                  : c == 1 ? Channel::Beta()
                  : c == 2 ? Channel::Dev()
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
