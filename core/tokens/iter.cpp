// The token cursor: a stack of open streams, the tree of look-ahead left where it lies.
#include "tokens/iter.hpp"

namespace cobaltfence {

IterImpl::IterImpl(TokenStream stream) : root_{move(stream).into_trees(), 0} {}

IterImpl IterImpl::over(const Group& group) {
  return IterImpl(group.stream_ref().to_trees());
}

IterImpl::Open* IterImpl::advance() {
  for (;;) {
    Open& top = nested_.empty() ? root_ : nested_.back();
    if (top.pos == top.trees.size()) {
      if (nested_.empty()) return nullptr;
      nested_.pop_back();
      continue;
    }
    Group* g = top.trees[top.pos].group();
    if (g == nullptr || g->delimiter() != Delimiter::None) return &top;
    // Past the group before its stream is fetched: `top` may dangle once the stack grows.
    ++top.pos;
    Vec<TokenTree> inner = move(*g).take_stream().into_trees();
    nested_.push_back(Open{move(inner), 0});
  }
}

Opt<TokenTree> IterImpl::next() {
  Open* top = advance();
  if (top == nullptr) return kNone;
  return Opt<TokenTree>(move(top->trees[top->pos++]));
}

const TokenTree* IterImpl::peek() {
  Open* top = advance();
  return top != nullptr ? &top->trees[top->pos] : nullptr;
}

TokenStream IterImpl::collect() {
  TokenStream out;
  append_to(out);
  return out;
}

void IterImpl::append_to(TokenStream& out) {
  if (nested_.empty()) out.reserve(out.trees().size() + (root_.trees.size() - root_.pos));
  while (Open* top = advance()) out.push(move(top->trees[top->pos++]));
}

}  // namespace cobaltfence
