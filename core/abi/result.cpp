// The result of a call, encoded for the Rust side: operations that rebuild its stream from the
// compiler trees and streams the core handed back unchanged.
#include <cstdlib>  // realloc: the block the Rust side gives back to cobaltfence_v1_free

#include "abi/cobaltfence_abi.h"
#include "abi/wire.hpp"
#include "base/str.hpp"
#include "tokens/error.hpp"

namespace cobaltfence::wire {

namespace {

// The block being written, from malloc; its bytes and pointer are in `out` as it grows.
struct Writer {
  cobaltfence_v1_buffer* out;
  std::size_t cap;
};

// Room for `need` more bytes at the end of the block, counted as written, the first of which is
// the operation `op` and the next four `value`; their place.
std::uint8_t* put_op(Ctx& cx, Writer& w, std::size_t need, std::uint8_t op, std::uint32_t value) {
  cobaltfence_v1_buffer& b = *w.out;
  if (w.cap - b.len < need) {
    std::size_t cap = w.cap == 0 ? 128 : w.cap;
    while (cap - b.len < need) {
      if (cap > SIZE_MAX / 2) leave(cx.arena, Status::OutOfMemory);
      cap *= 2;
    }
    void* grown = std::realloc(b.ptr, cap);
    if (grown == nullptr) leave(cx.arena, Status::OutOfMemory);
    b.ptr = static_cast<std::uint8_t*>(grown);
    w.cap = cap;
  }
  std::uint8_t* at = b.ptr + b.len;
  b.len += need;
  at[0] = op;
  // GROUP_CLOSE alone takes a single byte.
  if (need >= 5) put32(at + 1, value);
  return at;
}

// What the Rust side will need a compiler tree or stream for while it builds the result, in the
// order it builds it: a reference (at the position of its operation byte), or, for a tree, its span
// or contents (at kNoPos). A group whose last use is its reference may be moved instead of copied,
// and a stream at its last reference.
struct Use {
  std::uint64_t key;  // the handle in the high half, the use's order in the low half
  std::size_t at;
};
constexpr std::size_t kNoPos = SIZE_MAX;

// An Array's size fits 32 bits (the arena refuses more), so the order fits its half of the key.
void add_use(Ctx& cx, Array& uses, std::uint32_t handle, std::size_t at) {
  const std::uint64_t order = uses.size;
  *static_cast<Use*>(array_push(cx.arena, uses, sizeof(Use))) =
      Use{std::uint64_t{handle} << 32 | order, at};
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
void sort_uses(Array& uses) {
  Use* a = static_cast<Use*>(uses.data);
  const std::size_t n = uses.size;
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

// Sorts `list` and rewrites, to `op`, the operation byte of each use that is the last of its
// handle (`last`) or each that is not (!`last`); uses at kNoPos have none.
void mark(Array& list, std::uint8_t* bytes, bool last, std::uint8_t op) {
  sort_uses(list);
  const Use* u = static_cast<const Use*>(list.data);
  for (std::size_t k = 0; k < list.size; ++k) {
    const bool is_last = k + 1 == list.size || u[k + 1].key >> 32 != u[k].key >> 32;
    if (is_last == last && u[k].at != kNoPos) bytes[u[k].at] = op;
  }
}

// One open stream of the walk: the next tree, the next splice, and whether a group closes it.
struct Frame {
  const TokenStream* stream;
  std::uint32_t tree;
  std::uint32_t splice;
  bool closes_group;
};

}  // namespace

// A stream sent by handle more than once goes out as a stream copy everywhere but at its last
// reference, where the Rust side may move it instead; a compiler group referred to for the last
// time goes out as a tree move. `host` tells which streams were fetched (none if null): a reference
// to one of those has the Rust side copy all its trees again, so no tree moves in such a result.
void encode_result_block(Ctx& cx, const TokenStream& stream, const CHost* host,
                         cobaltfence_v1_buffer* out) {
  *out = cobaltfence_v1_buffer{nullptr, 0};
  if (is_empty(stream)) return;
  Writer w{out, 0};
  Array stack{};  // Frame
  Array refs{};   // Use, of streams
  Array uses{};   // Use, of trees
  bool group_ref = false;
  bool moves = true;
  *static_cast<Frame*>(array_push(cx.arena, stack, sizeof(Frame))) = Frame{&stream, 0, 0, false};
  while (stack.size != 0) {
    Frame& f = static_cast<Frame*>(stack.data)[stack.size - 1];
    const TokenStream& s = *f.stream;
    while (f.splice < s.splices.size && splices_of(s)[f.splice].index <= f.tree) {
      const HostStream& h = splices_of(s)[f.splice].host;
      if (!h.empty) {
        add_use(cx, refs, h.handle, out->len);
        if (host != nullptr && was_fetched(*host, h.handle)) moves = false;
        // The contents of group t are stream t + 2.
        if (h.handle >= 2) add_use(cx, uses, h.handle - 2, kNoPos);
        put_op(cx, w, 5, COBALTFENCE_V1_OP_STREAM_REF, h.handle);
      }
      ++f.splice;
    }
    if (f.tree == s.trees.size) {
      const bool closes = f.closes_group;
      --stack.size;
      if (closes) put_op(cx, w, 1, COBALTFENCE_V1_OP_GROUP_CLOSE, 0);
      continue;
    }
    const TokenTree& t = trees_of(s)[f.tree++];
    if (t.host_ref != kNoHostRef) {
      if (t.kind == TreeKind::Group) {
        group_ref = true;
        add_use(cx, uses, t.host_ref, out->len);
      }
      put_op(cx, w, 5, COBALTFENCE_V1_OP_TREE_REF, t.host_ref);
      continue;
    }
    // A span's tree is used for it: span t + 1 is tree t's.
    if (t.span.handle() != 0) add_use(cx, uses, t.span.handle() - 1, kNoPos);
    if (t.kind == TreeKind::Group) {
      // The delimiter's byte, then the span over the rest of the value.
      std::uint8_t* d =
          put_op(cx, w, 6, COBALTFENCE_V1_OP_GROUP_OPEN, static_cast<std::uint8_t>(t.delimiter));
      put32(d + 2, t.span.handle());
      // `f` is not used after this: the push may move the stack.
      *static_cast<Frame*>(array_push(cx.arena, stack, sizeof(Frame))) =
          Frame{t.stream, 0, 0, true};
      continue;
    }
    if (t.kind == TreeKind::Punct) {
      std::uint8_t* d = put_op(cx, w, 10, COBALTFENCE_V1_OP_PUNCT, t.span.handle());
      put32(d + 5, static_cast<std::uint32_t>(t.ch));
      d[9] = static_cast<std::uint8_t>(t.spacing);
      continue;
    }
    // An identifier, a literal as it stands, or a made string's value (the Rust side escapes it).
    std::uint8_t op = COBALTFENCE_V1_OP_IDENT;
    StrRef text = t.text;
    if (t.kind == TreeKind::Literal) {
      op = t.value != nullptr ? COBALTFENCE_V1_OP_STRING : COBALTFENCE_V1_OP_LITERAL;
      if (t.value != nullptr) text = *t.value;
    }
    if (text.size() > UINT32_MAX) unreachable(cx);
    std::uint8_t* d = put_op(cx, w, 9 + text.size(), op, t.span.handle());
    put32(d + 5, static_cast<std::uint32_t>(text.size()));
    if (!text.empty()) COBALTFENCE_MEMCPY(d + 9, text.data(), text.size());
  }
  if (group_ref && moves) mark(uses, out->ptr, true, COBALTFENCE_V1_OP_TREE_MOVE);
  mark(refs, out->ptr, false, COBALTFENCE_V1_OP_STREAM_COPY);
}

}  // namespace cobaltfence::wire
