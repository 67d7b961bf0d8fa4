// Selectors: the parsed tree, its evaluation against a compiler version, and its parser.
//
//   IterImpl it = iter::new_(tokens_of("all(since(1.31), before(1.34))"));
//   Result<Expr> e = expr::parse(it);
//   e.value().eval(COBALTFENCE);
#ifndef COBALTFENCE_EXPR_HPP
#define COBALTFENCE_EXPR_HPP

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bound.hpp"
#include "date.hpp"
#include "error.hpp"
#include "iter.hpp"
#include "release.hpp"
#include "version.hpp"

namespace cobaltfence {

class Expr {
 public:
  struct Stable {};
  struct Beta {};
  struct Nightly {};
  struct Date {
    cobaltfence::Date date;
  };
  struct Since {
    Bound bound;
  };
  struct Before {
    Bound bound;
  };
  struct Release {
    cobaltfence::Release release;
  };
  struct Not {
    std::unique_ptr<Expr> child;
  };
  struct Any {
    std::vector<Expr> children;
  };
  struct All {
    std::vector<Expr> children;
  };
  using Variant = std::variant<Stable, Beta, Nightly, Date, Since, Before, Release, Not, Any, All>;

  template <class V>
  static constexpr bool is_alternative =
      std::is_same_v<V, Stable> || std::is_same_v<V, Beta> || std::is_same_v<V, Nightly> ||
      std::is_same_v<V, Date> || std::is_same_v<V, Since> || std::is_same_v<V, Before> ||
      std::is_same_v<V, Release> || std::is_same_v<V, Not> || std::is_same_v<V, Any> ||
      std::is_same_v<V, All>;

  // From one of the alternatives above, never from an Expr (which only moves).
  template <class V, class = std::enable_if_t<is_alternative<std::decay_t<V>>>>
  Expr(V&& v) : v_(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)
  Expr(Expr&&) noexcept = default;
  Expr& operator=(Expr&&) noexcept = default;
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;

  const Variant& variant() const { return v_; }
  // Whether the selector holds for `version`. Allocates nothing.
  bool eval(Version version) const;

 private:
  Variant v_;
};

namespace expr {

// Deepest nesting of not/any/all that the parser accepts. One level deeper fails with "selector
// is nested too deeply" at the group that passes the cap; so parsing, evaluating and destroying a
// tree recurse at most this many levels.
inline constexpr std::size_t kMaxDepth = 256;

// Reads exactly one selector; tokens after it stay in the cursor.
Result<Expr> parse(IterImpl& cursor);

}  // namespace expr

}  // namespace cobaltfence

#endif  // COBALTFENCE_EXPR_HPP
