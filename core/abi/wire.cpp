// The fetch answers the Rust side hands the core, read and checked; and the host that fetches them.
#include "abi/wire.hpp"

#include <cstdint>

#include "tokens/error.hpp"

namespace cobaltfence::wire {

namespace {

bool is_scalar_value(std::uint32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint32_t c;
    if ((b & 0xE0) == 0xC0) {
      extra = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const std::uint8_t cont = p[i + k];
      if ((cont & 0xC0) != 0x80) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || !is_scalar_value(c)) return false;
    i += extra + 1;
  }
  return true;
}

// Reads a fetch answer front to back; every read checks the remaining length first. The small
// reads are inlined by force: at the crate's -Og they would each be a call per byte field.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t len) : p_(data), left_(len) {}

  bool at_end() const { return left_ == 0; }

  COBALTFENCE_ALWAYS_INLINE std::uint8_t u8() {
    need(1);
    const std::uint8_t v = *p_;
    advance(1);
    return v;
  }

  COBALTFENCE_ALWAYS_INLINE std::uint32_t u32() {
    need(4);
    const std::uint32_t v = std::uint32_t{p_[0]} | std::uint32_t{p_[1]} << 8 |
                            std::uint32_t{p_[2]} << 16 | std::uint32_t{p_[3]} << 24;
    advance(4);
    return v;
  }

  COBALTFENCE_ALWAYS_INLINE bool flag() {
    const std::uint8_t v = u8();
    if (v > 1) malformed();
    return v == 1;
  }

  Str text() {
    const std::uint32_t n = u32();
    need(n);
    if (!is_utf8(p_, n)) malformed();
    Str s(reinterpret_cast<const char*>(p_), n);
    advance(n);
    return s;
  }

 private:
  COBALTFENCE_ALWAYS_INLINE void need(std::size_t n) const {
    if (n > left_) malformed();
  }
  COBALTFENCE_ALWAYS_INLINE void advance(std::size_t n) {
    p_ += n;
    left_ -= n;
  }

  const std::uint8_t* p_;
  std::size_t left_;
};

}  // namespace

void malformed() {
  throw Malformed{};
}

// Flattened: it makes every tree the core is shown, and -Og would call each step of each.
COBALTFENCE_FLATTEN Vec<TokenTree> decode_fetch_answer(std::uint32_t fetched,
                                                       const std::uint8_t* data, std::size_t len,
                                                       const HostApi* api) {
  if (data == nullptr && len != 0) malformed();
  Reader r(data, len);
  Vec<TokenTree> trees;
  // Every tree takes at least 6 bytes; most take a few more.
  trees.reserve(len / 8);
  while (!r.at_end()) {
    const std::uint8_t tag = r.u8();
    const std::uint32_t handle = r.u32();
    if (handle == kNoHostRef) malformed();
    // Tree t's span is t + 1 on the compiler side (0 is the call site).
    const Span span(handle + 1);
    switch (tag) {
      case COBALTFENCE_V1_FETCH_GROUP: {
        const std::uint8_t delimiter = r.u8();
        if (delimiter > static_cast<std::uint8_t>(Delimiter::None)) malformed();
        // The contents of group t are stream t + 2. The compiler side numbers trees as it answers,
        // so a group's contents always come after the stream that holds the group; anything else
        // could be a cycle.
        if (handle > UINT32_MAX - 2 || handle + 2 <= fetched) malformed();
        trees.emplace_back(Group(static_cast<Delimiter>(delimiter),
                                 TokenStream::from_host(HostStream{api, handle + 2, false}), span,
                                 handle));
        break;
      }
      case COBALTFENCE_V1_FETCH_IDENT:
        trees.emplace_back(Ident(r.text(), span, handle));
        break;
      case COBALTFENCE_V1_FETCH_PUNCT: {
        const std::uint32_t ch = r.u32();
        if (!is_scalar_value(ch)) malformed();
        const bool joint = r.flag();
        trees.emplace_back(Punct(static_cast<char32_t>(ch), joint ? Spacing::Joint : Spacing::Alone,
                                 span, handle));
        break;
      }
      case COBALTFENCE_V1_FETCH_LITERAL:
        trees.emplace_back(Literal(r.text(), span, handle));
        break;
      default:
        malformed();
    }
  }
  return trees;
}

Opt<StrRef> lone_literal(const std::uint8_t* data, std::size_t len) {
  // The sizes are checked first, so that the reader never runs out.
  if (data == nullptr || len < 9 || data[0] != COBALTFENCE_V1_FETCH_LITERAL) return kNone;
  Reader r(data + 1, 8);
  const std::uint32_t handle = r.u32();
  const std::uint32_t text_len = r.u32();
  if (handle == kNoHostRef || text_len != len - 9) return kNone;
  if (!is_utf8(data + 9, len - 9)) return kNone;
  return StrRef(reinterpret_cast<const char*>(data + 9), len - 9);
}

Vec<TokenTree> CHost::fetch(std::uint32_t handle) const {
  cobaltfence_v1_bytes answer{nullptr, 0};
  if (handle == args_ && host_.args_answer.ptr != nullptr) {
    answer = host_.args_answer;
  } else if (host_.fetch(host_.ctx, handle, &answer) != 0) {
    malformed();
  }
  if (fetches_ < kRemembered) fetched_[fetches_] = handle;
  ++fetches_;
  return decode_fetch_answer(handle, answer.ptr, answer.len, this);
}

Vec<TokenTree> CHost::fetch_shape(std::uint32_t handle) const {
  if (host_.fetch_shape == nullptr || handle == args_) return fetch(handle);
  cobaltfence_v1_bytes answer{nullptr, 0};
  if (host_.fetch_shape(host_.ctx, handle, &answer) != 0) malformed();
  if (fetches_ < kRemembered) fetched_[fetches_] = handle;
  ++fetches_;
  return decode_fetch_answer(handle, answer.ptr, answer.len, this);
}

bool CHost::fetched(std::uint32_t handle) const {
  const std::size_t known = fetches_ < kRemembered ? fetches_ : kRemembered;
  for (std::size_t k = 0; k < known; ++k) {
    if (fetched_[k] == handle) return true;
  }
  return fetches_ > kRemembered;
}

}  // namespace cobaltfence::wire
