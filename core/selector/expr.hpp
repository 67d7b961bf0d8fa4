// Selectors: the parsed tree, its evaluation against a compiler version, and its parser.
//
//   IterImpl it = iter::new_(tokens_of("all(since(1.31), before(1.34))"));
//   Result<Expr> e = expr::parse(it);
//   e.value().eval(COBALTFENCE);
#ifndef COBALTFENCE_EXPR_HPP
#define COBALTFENCE_EXPR_HPP

#include <cstddef>
#include <cstdint>

#include "base/opt.hpp"
#include "base/str.hpp"
#include "base/vec.hpp"
#include "tokens/error.hpp"
#include "tokens/iter.hpp"
#include "version/bound.hpp"
#include "version/date.hpp"
#include "version/release.hpp"
#include "version/version.hpp"

namespace cobaltfence {

// One selector. A plain tagged class rather than std::variant, whose machinery with ten
// alternatives costs more compile time than the rest of the parser: the release, date or bound of
// the kinds that carry one is kept in one inline Bound, the children of not (exactly one), any and
// all in one vector. Move-only.
class Expr {
 public:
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

  static Expr Stable() { return Expr(Kind::Stable, kNoBound); }
  static Expr Beta() { return Expr(Kind::Beta, kNoBound); }
  static Expr Nightly() { return Expr(Kind::Nightly, kNoBound); }
  // `nightly(<date>)`.
  static Expr Date(cobaltfence::Date d) { return Expr(Kind::Date, Bound::Nightly(d)); }
  static Expr Since(Bound b) { return Expr(Kind::Since, b); }
  static Expr Before(Bound b) { return Expr(Kind::Before, b); }
  // `stable(<release>)`.
  static Expr Release(cobaltfence::Release r) { return Expr(Kind::Release, Bound::Stable(r)); }
  static Expr Not(Expr child);
  static Expr Any(Vec<Expr> children) { return Expr(Kind::Any, cobaltfence::move(children)); }
  static Expr All(Vec<Expr> children) { return Expr(Kind::All, cobaltfence::move(children)); }

  Expr(Expr&&) noexcept = default;
  Expr& operator=(Expr&&) noexcept = default;
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;
  ~Expr() = default;

  Kind kind() const { return kind_; }
  const cobaltfence::Date& date() const { return bound_.date(); }           // Kind::Date only
  const Bound& bound() const { return bound_; }                             // Since, Before only
  const cobaltfence::Release& release() const { return bound_.release(); }  // Kind::Release only
  const Vec<Expr>& children() const { return children_; }                   // Not, Any, All only

  // Whether the selector holds for `version`. Allocates nothing.
  bool eval(Version version) const;

 private:
  static constexpr Bound kNoBound = Bound::Stable(cobaltfence::Release{});

  Expr(Kind kind, Bound bound) : kind_(kind), bound_(bound) {}
  Expr(Kind kind, Vec<Expr> children)
      : kind_(kind), bound_(kNoBound), children_(cobaltfence::move(children)) {}

  Kind kind_;
  Bound bound_;
  Vec<Expr> children_;
};

namespace expr {

// Deepest nesting of not/any/all that the parser accepts. One level deeper fails with "selector
// is nested too deeply" at the group that passes the cap; so parsing, evaluating and destroying a
// tree recurse at most this many levels.
inline constexpr std::size_t kMaxDepth = 256;

// Reads exactly one selector; tokens after it stay in the cursor.
Result<Expr> parse(IterImpl& cursor);

// The selector `name(args)` as a whole, or the bare `name` when `args` is absent, both at the call
// site: what `parse` reads from a stream of the keyword and the group to its end, without the
// stream.
Result<Expr> parse_call(StrRef name, Opt<Group> args);

}  // namespace expr

}  // namespace cobaltfence

#endif  // COBALTFENCE_EXPR_HPP
