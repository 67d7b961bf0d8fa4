// Token model: streams, lazy compiler streams, and copying and dropping deep trees without
// recursion.
#include "tokens.hpp"

#include <cstdint>

#include "abi.hpp"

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

Vec<TokenTree> TokenStream::into_raw() && {
  splices_.clear();
  return move(trees_);
}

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

TokenStream& TokenStream::operator=(TokenStream&& other) noexcept {
  if (this != &other) {
    drop_deep();
    trees_ = move(other.trees_);
    splices_ = move(other.splices_);
  }
  return *this;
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

TokenStream& TokenStream::operator=(const TokenStream& other) {
  if (this != &other) *this = TokenStream(other);
  return *this;
}

void TokenStream::SpliceList::push_back(const Splice& s) {
  if (size_ == 0) {
    one_ = s;
  } else {
    if (size_ == 1) {
      more_.reserve(2);
      more_.push_back(one_);
    }
    more_.push_back(s);
  }
  ++size_;
}

TokenStream TokenStream::from_host(HostStream host) {
  TokenStream s;
  s.splices_.push_back(Splice{0, host});
  return s;
}

bool TokenStream::is_empty() const {
  if (!trees_.empty()) return false;
  for (const Splice& s : splices_) {
    if (!s.host.empty) return false;
  }
  return true;
}

void TokenStream::push(TokenTree&& tree) {
  trees_.push_back(move(tree));
}

void TokenStream::push(const TokenTree& tree) {
  trees_.push_back(tree);
}

void TokenStream::extend(TokenStream other) {
  const std::size_t base = trees_.size();
  if (splices_.empty()) {
    splices_ = move(other.splices_);
    for (Splice& s : splices_) s.index += base;
  } else {
    for (const Splice& s : other.splices_) splices_.push_back(Splice{base + s.index, s.host});
  }
  if (trees_.empty()) {
    trees_ = move(other.trees_);
  } else {
    trees_.reserve(trees_.size() + other.trees_.size());
    for (TokenTree& t : other.trees_) trees_.push_back(move(t));
  }
}

namespace {

Vec<TokenTree> fetch_host(const HostStream& h) {
  if (h.empty || h.api == nullptr) return {};
  return h.api->fetch(h.handle);
}

}  // namespace

void TokenStream::materialize() {
  if (splices_.empty()) return;
  if (trees_.empty() && splices_.size() == 1) {
    // The stream is exactly one compiler stream: its answer becomes the trees as it is.
    trees_ = fetch_host(splices_.front().host);
    splices_.clear();
    return;
  }
  Vec<TokenTree> out;
  out.reserve(trees_.size());
  std::size_t next_splice = 0;
  for (std::size_t k = 0; k <= trees_.size(); ++k) {
    while (next_splice < splices_.size() && splices_[next_splice].index == k) {
      for (TokenTree& t : fetch_host(splices_[next_splice].host)) out.push_back(move(t));
      ++next_splice;
    }
    if (k < trees_.size()) out.push_back(move(trees_[k]));
  }
  trees_ = move(out);
  splices_.clear();
}

Vec<TokenTree> TokenStream::to_trees() const {
  if (splices_.empty()) return trees_;
  if (trees_.empty() && splices_.size() == 1) return fetch_host(splices_.front().host);
  Vec<TokenTree> out;
  out.reserve(trees_.size());
  std::size_t next_splice = 0;
  for (std::size_t k = 0; k <= trees_.size(); ++k) {
    while (next_splice < splices_.size() && splices_[next_splice].index == k) {
      for (TokenTree& t : fetch_host(splices_[next_splice].host)) out.push_back(move(t));
      ++next_splice;
    }
    if (k < trees_.size()) out.push_back(trees_[k]);
  }
  return out;
}

Vec<TokenTree> TokenStream::into_trees() && {
  materialize();
  return move(trees_);
}

}  // namespace cobaltfence
