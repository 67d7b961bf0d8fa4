// Token model: streams and lazy compiler streams (deep copies and drops are in deep.cpp).
#include "tokens/tokens.hpp"

#include <cstdint>

#include "tokens/host.hpp"

namespace cobaltfence {

Vec<TokenTree> TokenStream::into_raw() && {
  splices_.clear();
  return move(trees_);
}

TokenStream& TokenStream::operator=(TokenStream&& other) noexcept {
  if (this != &other) {
    drop_deep();
    trees_ = move(other.trees_);
    splices_ = move(other.splices_);
  }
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
  // Made trees and compiler streams mixed: a copy, merged as materialize merges.
  return TokenStream(*this).into_trees();
}

Vec<TokenTree> TokenStream::into_trees() && {
  materialize();
  return move(trees_);
}

}  // namespace cobaltfence
