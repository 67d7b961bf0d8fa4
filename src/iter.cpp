// The token cursor: a stack of open streams and one tree of look-ahead.
#include "iter.hpp"

namespace cobaltfence {

IterImpl::IterImpl(TokenStream stream) {
  open_streams_.push_back(Open{std::move(stream).into_trees(), 0});
}

std::optional<TokenTree> IterImpl::next() {
  if (lookahead_) {
    std::optional<TokenTree> t = std::move(lookahead_);
    lookahead_.reset();
    return t;
  }
  while (!open_streams_.empty()) {
    Open& top = open_streams_.back();
    if (top.pos == top.trees.size()) {
      open_streams_.pop_back();
      continue;
    }
    TokenTree tree = std::move(top.trees[top.pos++]);
    if (Group* g = tree.group(); g != nullptr && g->delimiter() == Delimiter::None) {
      // `top` may dangle once the stack grows; the tree was moved out before.
      std::vector<TokenTree> inner = std::move(*g).take_stream().into_trees();
      open_streams_.push_back(Open{std::move(inner), 0});
      continue;
    }
    return tree;
  }
  return std::nullopt;
}

const TokenTree* IterImpl::peek() {
  lookahead_ = next();
  return lookahead_ ? &*lookahead_ : nullptr;
}

TokenStream IterImpl::collect() {
  TokenStream out;
  append_to(out);
  return out;
}

void IterImpl::append_to(TokenStream& out) {
  while (std::optional<TokenTree> t = next()) out.push(std::move(*t));
}

}  // namespace cobaltfence
