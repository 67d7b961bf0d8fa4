// The fetch answers the Rust side hands the core, read and checked; and the host that fetches them.
#include "abi/wire.hpp"

#include <cstdint>

namespace cobaltfence::wire {

namespace {

// A decoded group's contents: a stream that is one unfetched compiler stream. The contents of an
// answer's groups take one allocation.
struct Contents {
  TokenStream stream;
  Splice splice;
};

// decode_fetch_answer gives back the end of its trees' reservation, which it computes exactly.
static_assert(sizeof(TokenTree) % 8 == 0, "a tree array ends on the arena's alignment");

// The fetch callback of a CHost. The Rust callbacks only write the answer's place and return: they
// never call back into the core, so nothing leaves the call while one of their frames is live.
Array chost_fetch(Ctx& cx, const HostApi& api, std::uint32_t handle, bool shape) {
  CHost& chost = *static_cast<CHost*>(api.self);
  const cobaltfence_v1_host& host = chost.host;
  cobaltfence_v1_bytes answer{nullptr, 0};
  if (handle == chost.args && host.args_answer.ptr != nullptr) {
    answer = host.args_answer;
  } else {
    // The argument stream is never asked by shape: its answer may have come with the call.
    const bool by_shape = shape && host.fetch_shape != nullptr && handle != chost.args;
    if ((by_shape ? host.fetch_shape : host.fetch)(host.ctx, handle, &answer) != 0) malformed(cx);
  }
  if (chost.fetches < CHost::kRemembered) chost.fetched[chost.fetches] = handle;
  if (chost.fetches < UINT32_MAX) ++chost.fetches;
  return decode_fetch_answer(cx, handle, answer.ptr, answer.len, &chost.api);
}

}  // namespace

// Every read checks the remaining length `left` first.
Array decode_fetch_answer(Ctx& cx, std::uint32_t fetched, const std::uint8_t* data, std::size_t len,
                          const HostApi* api) {
  if (data == nullptr && len != 0) malformed(cx);
  Array trees{};
  if (len == 0) return trees;
  // Every tree takes at least 6 bytes, so the trees never outgrow this; what they leave over goes
  // back to the arena below, while nothing else is allocated.
  array_reserve(cx.arena, trees, len / 6 + 1, sizeof(TokenTree));
  std::uint32_t groups = 0;
  const std::uint8_t* p = data;
  std::size_t left = len;
  while (left != 0) {
    if (left < 5) malformed(cx);
    const std::uint8_t tag = p[0];
    const std::uint32_t handle = read32(p + 1);
    p += 5;
    left -= 5;
    if (handle == kNoHostRef) malformed(cx);
    // Room was reserved above: the slot is written in place.
    TokenTree& t = static_cast<TokenTree*>(trees.data)[trees.size++];
    t.text = StrRef();
    t.stream = nullptr;
    // Tree t's span is t + 1 on the compiler side (0 is the call site).
    t.span = Span(handle + 1);
    t.host_ref = handle;
    t.delimiter = Delimiter::None;
    t.spacing = Spacing::Alone;
    switch (tag) {
      case COBALTFENCE_V1_FETCH_GROUP:
        if (left < 1 || p[0] > static_cast<std::uint8_t>(Delimiter::None)) malformed(cx);
        // The contents of group t are stream t + 2. The compiler side numbers trees as it answers,
        // so a group's contents always come after the stream that holds the group; anything else
        // could be a cycle.
        if (handle > UINT32_MAX - 2 || handle + 2 <= fetched) malformed(cx);
        t.kind = TreeKind::Group;
        t.delimiter = static_cast<Delimiter>(p[0]);
        ++groups;
        p += 1;
        left -= 1;
        break;
      case COBALTFENCE_V1_FETCH_IDENT:
      case COBALTFENCE_V1_FETCH_LITERAL: {
        if (left < 4) malformed(cx);
        const std::uint32_t n = read32(p);
        if (n > left - 4 || !is_utf8(p + 4, n)) malformed(cx);
        t.kind = tag == COBALTFENCE_V1_FETCH_IDENT ? TreeKind::Ident : TreeKind::Literal;
        // The answer's bytes stay the Rust side's until the call returns: no copy.
        t.text = StrRef(reinterpret_cast<const char*>(p + 4), n);
        t.value = nullptr;
        p += 4 + std::size_t{n};
        left -= 4 + std::size_t{n};
        break;
      }
      case COBALTFENCE_V1_FETCH_PUNCT: {
        if (left < 5) malformed(cx);
        const std::uint32_t ch = read32(p);
        if (!is_scalar_value(ch) || p[4] > 1) malformed(cx);
        t.kind = TreeKind::Punct;
        t.ch = static_cast<char32_t>(ch);
        t.spacing = p[4] == 1 ? Spacing::Joint : Spacing::Alone;
        p += 5;
        left -= 5;
        break;
      }
      default:
        malformed(cx);
    }
  }
  char* const begin = static_cast<char*>(trees.data);
  if (begin + std::size_t{trees.cap} * sizeof(TokenTree) == cx.arena.next) {
    cx.arena.next = begin + std::size_t{trees.size} * sizeof(TokenTree);
    trees.cap = trees.size;
  }
  if (groups == 0) return trees;
  const std::size_t n = groups;  // a 32-bit size_t may not hold their bytes
  if (n > SIZE_MAX / sizeof(Contents)) leave(cx.arena, Status::OutOfMemory);
  Contents* next = static_cast<Contents*>(arena_alloc(cx.arena, n * sizeof(Contents)));
  TokenTree* const all = static_cast<TokenTree*>(trees.data);
  for (std::uint32_t k = 0; k < trees.size; ++k) {
    if (all[k].kind != TreeKind::Group) continue;
    next->splice.index = 0;
    next->splice.host.api = api;
    next->splice.host.handle = all[k].host_ref + 2;
    next->splice.host.empty = false;
    next->stream.trees = Array{};
    next->stream.splices = Array{&next->splice, 1, 1};
    all[k].stream = &next->stream;
    ++next;
  }
  return trees;
}

void chost_open(CHost& chost, const cobaltfence_v1_host& host, std::uint32_t args) {
  chost.api.fetch = &chost_fetch;
  chost.api.self = &chost;
  chost.host = host;
  chost.args = args;
  chost.fetches = 0;
}

bool was_fetched(const CHost& chost, std::uint32_t handle) {
  const std::uint32_t known =
      chost.fetches < CHost::kRemembered ? chost.fetches : CHost::kRemembered;
  for (std::uint32_t k = 0; k < known; ++k) {
    if (chost.fetched[k] == handle) return true;
  }
  return chost.fetches > CHost::kRemembered;
}

}  // namespace cobaltfence::wire
