// Selectors: the parsed tree, its evaluation against a compiler version, and its parser.
//
//   IterImpl it = iter::new_(cx, tokens_of("all(since(1.31), before(1.34))"));
//   Expr e;
//   if (expr::parse(cx, it, &e)) e.eval(COBALTFENCE);
#ifndef COBALTFENCE_EXPR_HPP
#define COBALTFENCE_EXPR_HPP

#include <cstddef>
#include <cstdint>

#include "base/str.hpp"
#include "tokens/error.hpp"
#include "tokens/iter.hpp"
#include "version/bound.hpp"
#include "version/date.hpp"
#include "version/release.hpp"
#include "version/version.hpp"

namespace cobaltfence {

// One selector: a tag, the release, date or bound of the kinds that carry one (in one Bound), and
// the children of not (exactly one), any and all, in the arena.
struct Expr {
  enum class Kind : std::uint8_t {
    Stable,
    Beta,
    Nightly,
    Date,
    Since,
    Before,
    Release,
    Not,
    Any,
    All
  };
  // The kinds run in three ranges, which code tests by comparing: the channels without a value
  // (Stable to Nightly), the leaves that carry a bound (Date to Release), and the groups (Not to
  // All, which have children).
  static constexpr Kind kFirstBound = Kind::Date;
  static constexpr Kind kFirstGroup = Kind::Not;

  Kind kind;
  Bound bound;           // Date (a nightly bound), Since, Before, Release (a stable bound)
  const Expr* children;  // Not, Any, All
  std::uint32_t count;   // of children

  static Expr Stable() { return leaf(Kind::Stable, kNoBound); }
  static Expr Beta() { return leaf(Kind::Beta, kNoBound); }
  static Expr Nightly() { return leaf(Kind::Nightly, kNoBound); }
  // `nightly(<date>)`.
  static Expr Date(cobaltfence::Date d) { return leaf(Kind::Date, Bound::Nightly(d)); }
  static Expr Since(Bound b) { return leaf(Kind::Since, b); }
  static Expr Before(Bound b) { return leaf(Kind::Before, b); }
  // `stable(<release>)`.
  static Expr Release(cobaltfence::Release r) { return leaf(Kind::Release, Bound::Stable(r)); }
  // Not, Any or All over `count` children that live in the arena.
  static Expr group(Kind kind, const Expr* children, std::uint32_t count) {
    return Expr{kind, kNoBound, children, count};
  }

  const cobaltfence::Date& date() const { return bound.date(); }           // Kind::Date only
  const cobaltfence::Release& release() const { return bound.release(); }  // Kind::Release only

  // Whether the selector holds for `version`. Allocates nothing.
  bool eval(Version version) const;

 private:
  static constexpr Bound kNoBound = Bound::Stable(cobaltfence::Release{});
  static Expr leaf(Kind kind, Bound bound) { return Expr{kind, bound, nullptr, 0}; }
};

namespace expr {

// Deepest nesting of not/any/all that the parser accepts. One level deeper fails with "selector
// is nested too deeply" at the group that passes the cap; so parsing and evaluating a tree
// recurse at most this many levels.
inline constexpr std::size_t kMaxDepth = 256;

// Reads exactly one selector; tokens after it stay in the cursor.
bool parse(Ctx& cx, IterImpl& cursor, Expr* out);

// The selector `name(args)` as a whole, or the bare `name` when `args` is null, both at the call
// site: what `parse` reads from a stream of the keyword and the group to its end, without the
// stream. `args` is a parenthesized group.
bool parse_call(Ctx& cx, StrRef name, const TokenTree* args, Expr* out);

}  // namespace expr

}  // namespace cobaltfence

#endif  // COBALTFENCE_EXPR_HPP
