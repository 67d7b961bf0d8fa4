// The result of a call, encoded for the Rust side: operations that rebuild its stream from the
// compiler trees and streams the core handed back unchanged.
#include <cstdlib>
#include <cstring>
#include <new>

#include "abi/cobaltfence_abi.h"
#include "abi/wire.hpp"
#include "base/str.hpp"
#include "tokens/error.hpp"

namespace cobaltfence::wire {

namespace {

// Appends to a block from malloc, so that the C entry hands it over as it is (the Rust side gives
// it back to cobaltfence_v1_free).
class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { std::free(p_); }

  COBALTFENCE_ALWAYS_INLINE void u8(std::uint8_t v) {
    if (len_ == cap_) grow(1);
    p_[len_++] = v;
  }
  COBALTFENCE_ALWAYS_INLINE void u32(std::uint32_t v) {
    if (cap_ - len_ < 4) grow(4);
    put32(p_ + len_, v);
    len_ += 4;
  }
  // An operation byte followed by a u32, the most common shape.
  COBALTFENCE_ALWAYS_INLINE void op32(std::uint8_t op, std::uint32_t v) {
    if (cap_ - len_ < 5) grow(5);
    p_[len_] = op;
    put32(p_ + len_ + 1, v);
    len_ += 5;
  }
  void text(const Str& s) {
    if (s.size() > UINT32_MAX) unreachable();
    if (cap_ - len_ < 4 + s.size()) grow(4 + s.size());
    put32(p_ + len_, static_cast<std::uint32_t>(s.size()));
    if (!s.empty()) std::memcpy(p_ + len_ + 4, s.data(), s.size());
    len_ += 4 + s.size();
  }
  std::size_t size() const { return len_; }
  std::uint8_t* data() { return p_; }
  // Hands the block over; the writer is empty afterwards.
  cobaltfence_v1_buffer release() {
    cobaltfence_v1_buffer b{p_, len_};
    p_ = nullptr;
    len_ = cap_ = 0;
    return b;
  }

 private:
  static void put32(std::uint8_t* d, std::uint32_t v) {
    d[0] = static_cast<std::uint8_t>(v);
    d[1] = static_cast<std::uint8_t>(v >> 8);
    d[2] = static_cast<std::uint8_t>(v >> 16);
    d[3] = static_cast<std::uint8_t>(v >> 24);
  }
  void grow(std::size_t need) {
    std::size_t cap = cap_ == 0 ? 128 : cap_;
    while (cap - len_ < need) {
      if (cap > SIZE_MAX / 2) throw std::bad_alloc();
      cap *= 2;
    }
    auto* p = static_cast<std::uint8_t*>(std::realloc(p_, cap));
    if (p == nullptr) throw std::bad_alloc();
    p_ = p;
    cap_ = cap;
  }

  std::uint8_t* p_ = nullptr;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
};

// What the Rust side will need a compiler tree or stream for while it builds the result, in the
// order it builds it: a reference (at the position of its operation byte), or, for a tree, its span
// or contents (at kNoPos). A group whose last use is its reference may be moved instead of copied,
// and a stream at its last reference.
struct Use {
  std::uint64_t key;  // the handle in the high half, the use's order in the low half
  std::size_t at;
};
constexpr std::size_t kNoPos = SIZE_MAX;

void add_use(Vec<Use>& uses, std::uint32_t handle, std::size_t at) {
  if (uses.size() > UINT32_MAX) throw std::bad_alloc();  // the order would not fit its half
  uses.push_back(Use{std::uint64_t{handle} << 32 | uses.size(), at});
}

std::uint32_t handle_of(const Use& u) {
  return static_cast<std::uint32_t>(u.key >> 32);
}

void sift_down(Use* a, std::size_t root, std::size_t end) {
  for (;;) {
    std::size_t child = 2 * root + 1;
    if (child >= end) return;
    if (child + 1 < end && a[child].key < a[child + 1].key) ++child;
    if (a[child].key < a[root].key) return;
    const Use t = a[root];
    a[root] = a[child];
    a[child] = t;
    root = child;
  }
}

// Sorts by key, so that the uses of each handle follow each other in output order. Keys are
// distinct, so a heap sort does: no allocation, no recursion, and far less to compile than the
// standard sorts' templates. A short list, the usual one, is sorted by insertion, which costs
// next to nothing when the uses come nearly in order, as the spans of an item do.
void sort_uses(Vec<Use>& uses) {
  Use* a = uses.data();
  const std::size_t n = uses.size();
  if (n <= 32) {
    for (std::size_t i = 1; i < n; ++i) {
      const Use t = a[i];
      std::size_t k = i;
      for (; k > 0 && t.key < a[k - 1].key; --k) a[k] = a[k - 1];
      a[k] = t;
    }
    return;
  }
  for (std::size_t i = n / 2; i-- > 0;) sift_down(a, i, n);
  for (std::size_t end = n; end-- > 1;) {
    const Use t = a[0];
    a[0] = a[end];
    a[end] = t;
    sift_down(a, 0, end);
  }
}

void use_span(Span span, Vec<Use>& uses) {
  if (span.handle() != 0) add_use(uses, span.handle() - 1, kNoPos);
}

void encode_tree(const TokenTree& t, Writer& w, Vec<Use>& uses) {
  use_span(t.span(), uses);
  if (const Ident* i = t.ident()) {
    w.op32(COBALTFENCE_V1_OP_IDENT, i->span().handle());
    w.text(i->to_string());
  } else if (const Punct* p = t.punct()) {
    w.op32(COBALTFENCE_V1_OP_PUNCT, p->span().handle());
    w.u32(static_cast<std::uint32_t>(p->as_char()));
    w.u8(static_cast<std::uint8_t>(p->spacing()));
  } else if (const Literal* l = t.literal()) {
    if (l->is_made_string()) {
      w.op32(COBALTFENCE_V1_OP_STRING, l->span().handle());
      w.text(l->string_value());
    } else {
      w.op32(COBALTFENCE_V1_OP_LITERAL, l->span().handle());
      w.text(l->to_string());
    }
  } else {
    unreachable();  // groups are opened by the caller
  }
}

// A stack that keeps its first N entries in place and only the deeper ones on the heap: results
// rarely nest more than a few groups deep, and each call would otherwise allocate for it.
template <typename T, std::size_t N>
class SmallStack {
 public:
  bool empty() const { return size_ == 0; }
  void push(const T& v) {
    if (size_ < N) {
      inline_[size_] = v;
    } else {
      heap_.push_back(v);
    }
    ++size_;
  }
  T& back() { return size_ <= N ? inline_[size_ - 1] : heap_.back(); }
  void pop() {
    if (size_ > N) heap_.pop_back();
    --size_;
  }

 private:
  T inline_[N];
  Vec<T> heap_;
  std::size_t size_ = 0;
};

// The result operations of `stream` into `w`. A stream sent by handle more than once goes out as
// a stream copy everywhere but at its last reference, where the Rust side may move it instead; a
// compiler group referred to for the last time goes out as a tree move. `host` tells which streams
// were fetched (none if null): a reference to one of those has the Rust side copy all its trees
// again, so no tree moves in such a result.
void encode_into(const TokenStream& stream, Writer& w, const CHost* host) {
  // One frame per open stream: the next tree, the next splice, and whether a group closes it.
  struct Frame {
    const TokenStream* stream;
    std::size_t tree;
    std::size_t splice;
    bool closes_group;
  };
  SmallStack<Frame, 8> stack;
  Vec<Use> refs;  // of streams
  Vec<Use> uses;  // of trees
  bool group_ref = false;
  bool moves = true;
  stack.push(Frame{&stream, 0, 0, false});
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Vec<TokenTree>& trees = f.stream->trees();
    const TokenStream::SpliceList& splices = f.stream->splices();
    while (f.splice < splices.size() && splices[f.splice].index <= f.tree) {
      const HostStream& h = splices[f.splice].host;
      if (!h.empty) {
        add_use(refs, h.handle, w.size());
        if (host != nullptr && host->fetched(h.handle)) moves = false;
        // The contents of group t are stream t + 2.
        if (h.handle >= 2) add_use(uses, h.handle - 2, kNoPos);
        w.op32(COBALTFENCE_V1_OP_STREAM_REF, h.handle);
      }
      ++f.splice;
    }
    if (f.tree == trees.size()) {
      const bool closes = f.closes_group;
      stack.pop();
      if (closes) w.u8(COBALTFENCE_V1_OP_GROUP_CLOSE);
      continue;
    }
    const TokenTree& t = trees[f.tree++];
    if (t.host_ref() != kNoHostRef) {
      if (t.group() != nullptr) {
        group_ref = true;
        add_use(uses, t.host_ref(), w.size());
      }
      w.op32(COBALTFENCE_V1_OP_TREE_REF, t.host_ref());
    } else if (const Group* g = t.group()) {
      use_span(g->span(), uses);
      w.u8(COBALTFENCE_V1_OP_GROUP_OPEN);
      w.u8(static_cast<std::uint8_t>(g->delimiter()));
      w.u32(g->span().handle());
      stack.push(Frame{&g->stream_ref(), 0, 0, true});  // `f` is not used after this
    } else {
      encode_tree(t, w, uses);
    }
  }
  if (group_ref && moves) {
    sort_uses(uses);
    for (std::size_t k = 0; k < uses.size(); ++k) {
      const bool last = k + 1 == uses.size() || handle_of(uses[k + 1]) != handle_of(uses[k]);
      if (last && uses[k].at != kNoPos) w.data()[uses[k].at] = COBALTFENCE_V1_OP_TREE_MOVE;
    }
  }
  if (refs.size() > 1) {
    sort_uses(refs);
    for (std::size_t k = 0; k + 1 < refs.size(); ++k) {
      if (handle_of(refs[k]) == handle_of(refs[k + 1]))
        w.data()[refs[k].at] = COBALTFENCE_V1_OP_STREAM_COPY;
    }
  }
}

}  // namespace

cobaltfence_v1_buffer encode_result_block(const TokenStream& stream, const CHost* host) {
  if (stream.is_empty()) return {nullptr, 0};
  Writer w;
  encode_into(stream, w, host);
  return w.release();
}

}  // namespace cobaltfence::wire
