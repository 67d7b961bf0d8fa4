// The cursor every parser reads from: one tree at a time, one tree of look-ahead, and groups
// without delimiter seen through at any depth.
//
//   IterImpl it = iter::new_(cobaltfence::move(stream));
//   if (const TokenTree* t = it.peek()) { ... }
//   Opt<TokenTree> t = it.next();
#ifndef COBALTFENCE_ITER_HPP
#define COBALTFENCE_ITER_HPP

#include <cstddef>

#include "base/opt.hpp"
#include "base/vec.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence {

// How many trees a cursor has left: at least `lower`, at most `upper` where that is known.
struct SizeHint {
  std::size_t lower;
  Opt<std::size_t> upper;
  bool operator==(const SizeHint& other) const {
    return lower == other.lower && upper == other.upper;
  }
};

class IterImpl {
 public:
  explicit IterImpl(TokenStream stream);
  // Over the trees of a group's contents, leaving the group as it is (see iter::over).
  static IterImpl over(const Group& group);

  // The next tree, or nothing once the input is used up.
  Opt<TokenTree> next();
  // What next() will return; valid until the cursor is used again.
  const TokenTree* peek();
  // Always (0, no upper bound).
  SizeHint size_hint() const { return {0, kNone}; }

  // Everything next() still yields, in order, groups without delimiter dissolved.
  TokenStream collect();
  void append_to(TokenStream& out);

 private:
  // One stream being walked: its trees, fetched when the walk begins, and the position.
  struct Open {
    Vec<TokenTree> trees;
    std::size_t pos = 0;
  };
  explicit IterImpl(Vec<TokenTree> trees) : root_{cobaltfence::move(trees), 0} {}
  // The stream whose next tree is the one next() yields, after opening any groups without
  // delimiter in the way; null at the end. The look-ahead is that tree, left in place.
  Open* advance();

  // The stream the cursor was made from, and the contents of the groups without delimiter
  // opened inside it, innermost last; the common case has none, and allocates nothing for them.
  Open root_;
  Vec<Open> nested_;
};

namespace iter {
// (`new` is reserved in C++.)
inline IterImpl new_(TokenStream stream) {
  return IterImpl(cobaltfence::move(stream));
}
// A cursor over `group`'s contents that leaves the group whole, for readers that cite the group
// in their error. Compiler streams are fetched for the cursor without copying the group.
inline IterImpl over(const Group& group) {
  return IterImpl::over(group);
}
}  // namespace iter

}  // namespace cobaltfence

#endif  // COBALTFENCE_ITER_HPP
