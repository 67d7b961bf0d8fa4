// Fuzz target: the stale-gate decision against brute force.
//
// The bytes become a selector (releases 1.0 to 1.200 with patches 0 to 3, dates of days 0 to 31
// in a few months: month ends, a new year, February in common and leap years and centuries, and
// a month 0, all of which the readers take) and a rust-version 1.0 to 1.200. The selector is
// evaluated on every compiler that rust-version admits within those bounds: every release 1.0.0
// to 1.201.4 from the minimum on, stable, beta and dev, and nightlies of every day the calendar
// has in those months, the first day after each, and days before and after them all. Every
// stretch over which the answer could change has one of those days, so the brute force is exact;
// stale::decide must agree with it, except that past the points it is sized for it answers Live.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "base/arena.hpp"
#include "selector/stale.hpp"
#include "tokens/error.hpp"

namespace cobaltfence {
namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  unsigned next() { return at < size ? data[at++] : 0; }
};

constexpr Date kMonths[] = {{2000, 2, 0}, {2024, 2, 0}, {2024, 12, 0}, {2025, 0, 0},
                            {2025, 1, 0}, {2025, 2, 0}, {2100, 2, 0}};
constexpr unsigned kMonthCount = sizeof kMonths / sizeof kMonths[0];

Date date(Reader& in) {
  Date d = kMonths[in.next() % kMonthCount];
  d.day = static_cast<std::uint8_t>(in.next() % 32);
  return d;
}

// The days the Gregorian calendar gives a month; none to month 0.
unsigned days_in(const Date& month) {
  static constexpr unsigned kDays[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned y = month.year;
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  return kDays[month.month] + (month.month == 2 && leap ? 1 : 0);
}

Release read_release(Reader& in) {
  const unsigned minor = in.next() % 201;
  const unsigned patch = in.next();
  return Release{static_cast<std::uint16_t>(minor), patch % 2 == 1,
                 static_cast<std::uint16_t>(patch % 2 == 1 ? patch / 2 % 4 : 0)};
}

Expr build(Ctx& cx, Reader& in, int depth) {
  const unsigned op = in.next() % (depth >= 4 ? 8 : 11);
  switch (op) {
    case 0:
      return Expr::Stable();
    case 1:
      return Expr::Beta();
    case 2:
      return Expr::Nightly();
    case 3:
      return Expr::Date(date(in));
    case 4:
      return Expr::Since(Bound::Stable(read_release(in)));
    case 5:
      return Expr::Before(Bound::Stable(read_release(in)));
    case 6:
      return Expr::Release(read_release(in));
    case 7:
      return in.next() % 2 == 0 ? Expr::Since(Bound::Nightly(date(in)))
                                : Expr::Before(Bound::Nightly(date(in)));
    default:
      break;
  }
  const std::uint32_t count = op == 8 ? 1 : in.next() % 5;
  auto* children = static_cast<Expr*>(arena_alloc(cx.arena, sizeof(Expr) * (count + 1)));
  for (std::uint32_t k = 0; k < count; ++k) children[k] = build(cx, in, depth + 1);
  return Expr::group(op == 8   ? Expr::Kind::Not
                     : op == 9 ? Expr::Kind::Any
                               : Expr::Kind::All,
                     children, count);
}

stale::Verdict brute_force(const Expr& e, Release minimum) {
  std::vector<Channel> channels = {Channel::Stable(), Channel::Beta(), Channel::Dev(),
                                   Channel::Nightly(Date{0, 1, 1}),
                                   Channel::Nightly(Date{9999, 12, 31})};
  for (const Date& month : kMonths) {
    const unsigned days = days_in(month);
    for (unsigned day = 1; day <= days; ++day) {
      channels.push_back(
          Channel::Nightly(Date{month.year, month.month, static_cast<std::uint8_t>(day)}));
    }
    // The first day after the month, which stands for the days up to the next month swept.
    channels.push_back(Channel::Nightly(
        month.month == 12 ? Date{static_cast<std::uint16_t>(month.year + 1), 1, 1}
                          : Date{month.year, static_cast<std::uint8_t>(month.month + 1), 1}));
  }
  bool some_hold = false;
  bool some_fail = false;
  for (unsigned minor = minimum.minor; minor <= 201; ++minor) {
    for (unsigned patch = minor == minimum.minor ? minimum.patch : 0; patch <= 4; ++patch) {
      for (const Channel& channel : channels) {
        const Version v{static_cast<std::uint16_t>(minor), static_cast<std::uint16_t>(patch),
                        channel};
        (e.eval(v) ? some_hold : some_fail) = true;
        // Nothing later can change that verdict.
        if (some_hold && some_fail) return stale::Verdict::Live;
      }
    }
  }
  return some_hold ? stale::Verdict::Always : stale::Verdict::Never;
}

// The distinct values that the selector's release bounds and date bounds write.
void bound_values(const Expr& e, std::set<std::uint64_t>& releases,
                  std::set<std::uint64_t>& dates) {
  if (e.kind >= Expr::kFirstGroup) {
    for (std::uint32_t k = 0; k < e.count; ++k) bound_values(e.children[k], releases, dates);
  } else if (e.kind >= Expr::kFirstBound && e.bound.kind() == Bound::Kind::Nightly) {
    const Date& d = e.bound.date();
    dates.insert(std::uint64_t{d.year} << 16 | std::uint64_t{d.month} << 8 | d.day);
  } else if (e.kind >= Expr::kFirstBound) {
    const Release& r = e.bound.release();
    releases.insert(std::uint64_t{r.minor} << 17 | std::uint64_t{r.has_patch} << 16 | r.patch);
  }
}

// Whether decide may answer Live for want of room: each value starts at most two stretches, and
// the minimum and the first day one more, so below 128 values of each kind there are at most 255
// points of that kind, within the 256 it is sized for.
bool past_its_size(const Expr& e) {
  std::set<std::uint64_t> releases;
  std::set<std::uint64_t> dates;
  bound_values(e, releases, dates);
  return releases.size() >= 128 || dates.size() >= 128;
}

}  // namespace
}  // namespace cobaltfence

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cobaltfence;
  Ctx cx{};
  arena_open(cx.arena, nullptr, 0);
  Reader in{data, size, 0};
  const Release minimum = read_release(in);
  const Expr e = build(cx, in, 0);
  const stale::Verdict got = stale::decide(cx, e, minimum);
  const stale::Verdict want = brute_force(e, minimum);
  if (got != want && !(got == stale::Verdict::Live && past_its_size(e))) {
    std::fprintf(stderr, "stale::decide says %d, brute force %d, for `%.*s` from 1.%u.%u\n",
                 static_cast<int>(got), static_cast<int>(want),
                 static_cast<int>(stale::display(cx, e).size()), stale::display(cx, e).data(),
                 minimum.minor, minimum.patch);
    std::abort();
  }
  arena_close(cx.arena);
  return 0;
}
