// Deciding whether a selector is stale, by evaluating it on the compilers that start each stretch
// of releases and dates over which its answer cannot change.
#include "selector/stale.hpp"

#include "version/date.hpp"
#include "version/version.hpp"

namespace cobaltfence::stale {

namespace {

// More representative releases or dates than this and the selector is not decided.
constexpr std::uint32_t kMaxPoints = 256;

constexpr Channel kChannels[] = {Channel::Stable(), Channel::Beta(), Channel::Dev()};

// The starts of the stretches: releases as minor << 16 | patch, dates as year << 16 | month << 8
// | day, so that their order is that of the numbers. Dates are ordered as the readers give them,
// days 0 to 31 of months 0 to 12: a nightly's is one of them, so a selector can only be found
// live for a day no nightly has, never stale where one differs.
struct Points {
  Array releases;  // std::uint32_t, none below `minimum`
  Array dates;     // std::uint32_t
  std::uint32_t minimum;
};

// Appends `value` to `list` (a value twice costs one more evaluation, nothing else).
void add(Ctx& cx, Array& list, std::uint32_t value) {
  *static_cast<std::uint32_t*>(array_push(cx.arena, list, sizeof(std::uint32_t))) = value;
}

// Whether `e` compares the release anywhere; with `p`, also the stretches' starts it writes.
bool walk(Ctx* cx, const Expr& e, Points* p) {
  if (e.kind >= Expr::Kind::Not) {
    bool release = false;
    for (std::uint32_t k = 0; k < e.count; ++k) release = walk(cx, e.children[k], p) || release;
    return release;
  }
  if (e.kind < Expr::Kind::Date) return false;
  const Date& d = e.bound.date();
  const Release& r = e.bound.release();
  const bool release = e.bound.kind() == Bound::Kind::Stable;
  const std::uint32_t at = release
                               ? static_cast<std::uint32_t>(r.minor) << 16 | r.patch
                               : static_cast<std::uint32_t>(d.year) << 16 | d.month << 8 | d.day;
  if (p != nullptr) {
    // A bound changes the answer at its value; nightly(date) holds on one day, stable(1.34) from
    // 1.34.0 to 1.34.65535 and stable(1.34.2) on one patch: another stretch starts after them.
    const bool one = e.kind == Expr::Kind::Date || e.kind == Expr::Kind::Release;
    const std::uint32_t last = e.kind == Expr::Kind::Release && !r.has_patch ? at | 0xFFFF : at;
    Array& list = release ? p->releases : p->dates;
    if (!release || at > p->minimum) add(*cx, list, at);
    if (one && last != 0xFFFFFFFF && (!release || last >= p->minimum)) add(*cx, list, last + 1);
  }
  return release;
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
  add(cx, p.releases, p.minimum);
  // The earliest date there is starts the first stretch of nightlies.
  add(cx, p.dates, 0);
  (void)walk(&cx, e, &p);
  const std::uint32_t channels = 3 + p.dates.size;
  // A list of hundreds of bounds is no gate anyone bumps with a rust-version, and the evaluations
  // grow as the product of the two counts.
  if (p.releases.size > kMaxPoints || p.dates.size > kMaxPoints) return Verdict::Live;
  bool some_hold = false;
  bool some_fail = false;
  for (std::uint32_t k = 0; k < p.releases.size * channels; ++k) {
    // Each release on stable, beta and dev, then on a nightly of each stretch of dates.
    const std::uint32_t r = static_cast<const std::uint32_t*>(p.releases.data)[k / channels];
    const std::uint32_t d =
        static_cast<const std::uint32_t*>(p.dates.data)[k % channels < 3 ? 0 : k % channels - 3];
    Version v{
        static_cast<std::uint16_t>(r >> 16), static_cast<std::uint16_t>(r),
        Channel::Nightly(Date{static_cast<std::uint16_t>(d >> 16),
                              static_cast<std::uint8_t>(d >> 8), static_cast<std::uint8_t>(d)})};
    if (k % channels < 3) v.channel = kChannels[k % channels];
    (e.eval(v) ? some_hold : some_fail) = true;
    if (some_hold && some_fail) return Verdict::Live;
  }
  return some_hold ? Verdict::Always : Verdict::Never;
}

StrRef display(Ctx& cx, const Expr& e) {
  Array out{};
  append(cx, out, e);
  return text_view(out);
}

}  // namespace cobaltfence::stale
