// The token cursor: a stack of open streams, the tree of look-ahead left where it lies.
#include "tokens/iter.hpp"

#include "tokens/error.hpp"

namespace cobaltfence::iter {

namespace {

IterOpen open_trees(const Array& trees) {
  return IterOpen{static_cast<const TokenTree*>(trees.data), trees.size, 0};
}

// The stream whose next tree is the one next() yields, after opening any groups without
// delimiter in the way; null at the end.
IterOpen* advance(Ctx& cx, IterImpl& it) {
  for (;;) {
    IterOpen* top = it.nested.size == 0
                        ? &it.root
                        : static_cast<IterOpen*>(it.nested.data) + it.nested.size - 1;
    if (top->pos == top->size) {
      if (it.nested.size == 0) return nullptr;
      --it.nested.size;
      continue;
    }
    const TokenTree& t = top->trees[top->pos];
    if (!is_group(t, Delimiter::None)) return top;
    // Past the group before its stream is fetched: `top` may move once the stack grows.
    ++top->pos;
    const IterOpen inner = open_trees(to_trees(cx, contents(t)));
    *static_cast<IterOpen*>(array_push(cx.arena, it.nested, sizeof(IterOpen))) = inner;
  }
}

}  // namespace

IterImpl new_(Ctx& cx, const TokenStream& stream) {
  return IterImpl{open_trees(to_trees(cx, stream)), Array{}};
}

IterImpl over(Ctx& cx, const TokenTree& group) {
  return new_(cx, contents(group));
}

const TokenTree* next(Ctx& cx, IterImpl& it) {
  IterOpen* top = advance(cx, it);
  return top == nullptr ? nullptr : &top->trees[top->pos++];
}

const TokenTree* peek(Ctx& cx, IterImpl& it) {
  IterOpen* top = advance(cx, it);
  return top == nullptr ? nullptr : &top->trees[top->pos];
}

TokenStream collect(Ctx& cx, IterImpl& it) {
  TokenStream out{};
  append_to(cx, it, out);
  return out;
}

void append_to(Ctx& cx, IterImpl& it, TokenStream& out) {
  if (it.nested.size == 0) reserve(cx, out, out.trees.size + (it.root.size - it.root.pos));
  while (IterOpen* top = advance(cx, it)) push(cx, out, top->trees[top->pos++]);
}

}  // namespace cobaltfence::iter
