// The cursor every parser reads from: one tree at a time, one tree of look-ahead, and groups
// without delimiter seen through at any depth.
//
//   IterImpl it = iter::new_(cx, stream);
//   if (const TokenTree* t = iter::peek(cx, it)) { ... }
//   const TokenTree* t = iter::next(cx, it);   // null at the end
#ifndef COBALTFENCE_ITER_HPP
#define COBALTFENCE_ITER_HPP

#include <cstddef>
#include <cstdint>

#include "base/arena.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence {

// How many trees a cursor has left: at least `lower`, at most `upper` where `bounded`.
struct SizeHint {
  std::size_t lower;
  bool bounded;
  std::size_t upper;
};

// One stream being walked: its trees, fetched when the walk begins, and the position.
struct IterOpen {
  const TokenTree* trees;
  std::uint32_t size;
  std::uint32_t pos;
};

struct IterImpl {
  // The stream the cursor was made from, and the contents of the groups without delimiter
  // opened inside it, innermost last; the common case has none, and allocates nothing for them.
  IterOpen root;
  Array nested;  // IterOpen
};

namespace iter {
// (`new` is reserved in C++.) Fetches the stream's compiler streams.
IterImpl new_(Ctx& cx, const TokenStream& stream);
// A cursor over a group's contents that leaves the group whole, for readers that cite the group
// in their error.
IterImpl over(Ctx& cx, const TokenTree& group);
// The next tree, or null once the input is used up. Trees stay valid for the call.
const TokenTree* next(Ctx& cx, IterImpl& it);
// What next() will return.
const TokenTree* peek(Ctx& cx, IterImpl& it);
// Always (0, no upper bound).
inline SizeHint size_hint(const IterImpl&) {
  return SizeHint{0, false, 0};
}
// Everything next() still yields, in order, groups without delimiter dissolved.
TokenStream collect(Ctx& cx, IterImpl& it);
void append_to(Ctx& cx, IterImpl& it, TokenStream& out);
}  // namespace iter

}  // namespace cobaltfence

#endif  // COBALTFENCE_ITER_HPP
