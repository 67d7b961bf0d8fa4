// Token streams: copying and dropping deep trees without recursion.
#include "tokens/tokens.hpp"

namespace cobaltfence {

namespace {

// Moves the contents of every group below `trees` into one flat list, so that the recursive
// destructors of the trees find nothing nested when they run.
void flatten_for_drop(Vec<TokenTree>& trees) {
  Vec<TokenTree> work;
  for (TokenTree& t : trees) {
    if (Group* g = t.group(); g != nullptr && !g->stream_ref().trees().empty()) {
      work.push_back(move(t));
    }
  }
  while (!work.empty()) {
    TokenTree t = move(work.back());
    work.pop_back();
    Vec<TokenTree> inner = move(move(*t.group()).take_stream()).into_raw();
    for (TokenTree& c : inner) {
      if (Group* g = c.group(); g != nullptr && !g->stream_ref().trees().empty()) {
        work.push_back(move(c));
      }
    }
  }
}

// Shallow trees are left to the recursive destructors, which then go at most this many groups deep;
// anything deeper is flattened first.
constexpr int kRecursiveDropDepth = 4;

// Whether some group with contents lies more than `levels` groups below `trees`.
bool nested_deeper_than(const Vec<TokenTree>& trees, int levels) {
  for (const TokenTree& t : trees) {
    const Group* g = t.group();
    if (g == nullptr || g->stream_ref().trees().empty()) continue;
    if (levels == 0 || nested_deeper_than(g->stream_ref().trees(), levels - 1)) return true;
  }
  return false;
}

bool has_nested(const Vec<TokenTree>& trees) {
  return nested_deeper_than(trees, kRecursiveDropDepth);
}

}  // namespace

// Flattening needs memory; when there is none left, the trees are taken apart in place instead,
// so that dropping never throws out of a destructor.
void TokenStream::drop_deep() noexcept {
  if (!has_nested(trees_)) return;
  try {
    flatten_for_drop(trees_);
  } catch (...) {
    drop_without_allocating(trees_);
  }
}

// Repeatedly walks down to a group whose contents hold no group with contents, and drops those
// contents. Allocates nothing and never recurses; quadratic in the depth, but taken only when
// memory is exhausted.
void TokenStream::drop_without_allocating(Vec<TokenTree>& trees) noexcept {
  while (true) {
    Vec<TokenTree>* level = &trees;
    Vec<TokenTree>* innermost = nullptr;
    while (true) {
      Vec<TokenTree>* next = nullptr;
      for (TokenTree& t : *level) {
        if (Group* g = t.group(); g != nullptr && !g->stream_ref().trees_.empty()) {
          next = &g->stream_mut().trees_;
          break;
        }
      }
      if (next == nullptr) break;
      innermost = next;
      level = next;
    }
    if (innermost == nullptr) return;
    innermost->clear();
  }
}

// Copies level by level with an explicit stack: each pending entry is a source stream and the
// destination stream that receives its copy. The stack is only allocated when a group below has
// contents.
TokenStream::TokenStream(const TokenStream& other) {
  struct Pending {
    const TokenStream* from;
    TokenStream* to;
  };
  Vec<Pending> stack;
  Pending p{&other, this};
  for (;;) {
    p.to->splices_ = p.from->splices_;
    p.to->trees_.reserve(p.from->trees_.size());
    for (const TokenTree& t : p.from->trees_) {
      if (const Group* g = t.group()) {
        p.to->trees_.emplace_back(Group(g->delimiter(), TokenStream(), g->span(), g->host_ref()));
      } else if (const Ident* i = t.ident()) {
        p.to->trees_.emplace_back(*i);
      } else if (const Punct* q = t.punct()) {
        p.to->trees_.emplace_back(*q);
      } else {
        p.to->trees_.emplace_back(*t.literal());
      }
    }
    // Children are pushed after the destination vector is complete, so the pointers stay valid.
    for (std::size_t k = 0; k < p.from->trees_.size(); ++k) {
      if (const Group* g = p.from->trees_[k].group()) {
        if (!g->stream_ref().trees_.empty() || !g->stream_ref().splices_.empty()) {
          stack.push_back({&g->stream_ref(), &p.to->trees_[k].group()->stream_mut()});
        }
      }
    }
    if (stack.empty()) break;
    p = stack.back();
    stack.pop_back();
  }
}

}  // namespace cobaltfence
