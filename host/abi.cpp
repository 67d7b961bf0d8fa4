// The C entry: decodes fetch answers, runs one macro call, encodes its result; nothing escapes.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "../src/error.hpp"
#include "../src/lib.hpp"
#include "cobaltfence_abi.h"
#include "wire.hpp"

namespace cobaltfence::wire {

namespace {

// First byte of each tree in a fetch answer. The tree's handle and span follow as two u32s, then
// the fields of its kind. The numbers are wire format shared with the compiler side, so they
// cannot be renumbered here alone.
enum FetchTag : std::uint8_t {
  kFetchGroup = 0,
  kFetchIdent = 1,
  kFetchPunct = 2,
  kFetchLiteral = 3
};

// First byte of each operation in a result. The two Ref ops carry only a handle for the compiler
// side to resolve; the others spell a token out. A group has no length: its contents are whatever
// stands between its open and its close.
enum ResultOp : std::uint8_t {
  kTreeRef = 0,
  kStreamRef = 1,
  kIdent = 2,
  kPunct = 3,
  kLiteral = 4,
  kStringLiteral = 5,
  kGroupOpen = 6,
  kGroupClose = 7,
};

// The surrogates D800 to DFFF are numbers below the limit that are no characters. Both decoded
// text and the character of a fetched punct go through this test.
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
    // Number of continuation bytes, which is also the index into kMin below.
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
    // The remainder includes the lead byte, so a three-byte sequence needs n - i of at least 3;
    // with 2 left, 2 <= 2 rejects it before p is read past its end.
    if (n - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const std::uint8_t cont = p[i + k];
      if ((cont & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
      c = (c << 6) | (cont & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms by value: C0 80 decodes to 0, which is below the 0x80 that two bytes
    // must reach.
    if (c < kMin[extra] || !is_scalar_value(c)) return false;
    i += extra + 1;
  }
  return true;
}

// Reads a fetch answer front to back; every read checks the remaining length first.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t len) : p_(data), left_(len) {}

  bool at_end() const { return left_ == 0; }

  std::uint8_t u8() {
    need(1);
    const std::uint8_t v = *p_;
    advance(1);
    return v;
  }

  // Little-endian whatever the machine: 2C 01 00 00 reads as 300. Each byte is widened before its
  // shift, so that the top one is not shifted into the sign bit of an int.
  std::uint32_t u32() {
    need(4);
    const std::uint32_t v = std::uint32_t{p_[0]} | std::uint32_t{p_[1]} << 8 |
                            std::uint32_t{p_[2]} << 16 | std::uint32_t{p_[3]} << 24;
    advance(4);
    return v;
  }

  // Accepts just 0 and 1, so a reader that has lost its place is more likely to fail here than to
  // go on with a wrong flag.
  bool flag() {
    const std::uint8_t v = u8();
    if (v > 1) unreachable();
    return v == 1;
  }

  // The length prefix counts bytes, not characters. It is checked against what is left before the
  // string is built, so an absurd length fails without a read or an allocation.
  std::string text() {
    const std::uint32_t n = u32();
    need(n);
    if (!is_utf8(p_, n)) unreachable();
    std::string s(reinterpret_cast<const char*>(p_), n);
    advance(n);
    return s;
  }

 private:
  // Compares lengths instead of forming p_ + n, which could already point outside the buffer.
  void need(std::size_t n) const {
    if (n > left_) unreachable();
  }
  void advance(std::size_t n) {
    p_ += n;
    left_ -= n;
  }

  const std::uint8_t* p_;
  std::size_t left_;
};

// Counterpart of Reader, with the same little-endian numbers and length-prefixed texts.
class Writer {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u32(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 24)};
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  void text(const std::string& s) {
    // The prefix has 32 bits; a longer text would be written with a truncated length and shift
    // everything after it.
    if (s.size() > UINT32_MAX) unreachable();
    u32(static_cast<std::uint32_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }
  std::vector<std::uint8_t> take() && { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Writes a leaf token by value. encode_result calls it just for trees without a compiler handle.
void encode_tree(const TokenTree& t, Writer& w) {
  if (const Ident* i = t.ident()) {
    w.u8(kIdent);
    w.u32(i->span().handle());
    w.text(i->to_string());
  } else if (const Punct* p = t.punct()) {
    w.u8(kPunct);
    w.u32(p->span().handle());
    w.u32(static_cast<std::uint32_t>(p->as_char()));
    w.u8(static_cast<std::uint8_t>(p->spacing()));
  } else if (const Literal* l = t.literal()) {
    // A literal made from a value travels as that value under its own op; the rest travel as
    // source text.
    if (l->is_made_string()) {
      w.u8(kStringLiteral);
      w.u32(l->span().handle());
      w.text(l->string_value());
    } else {
      w.u8(kLiteral);
      w.u32(l->span().handle());
      w.text(l->to_string());
    }
  } else {
    unreachable();  // groups are opened by the caller
  }
}

}  // namespace

// The answer has no tree count: trees follow each other until the bytes run out, and one cut short
// fails in Reader. `api` is stored in every group's stream, so it has to outlive the trees.
std::vector<TokenTree> decode_fetch_answer(std::uint32_t fetched, const std::uint8_t* data,
                                           std::size_t len, const HostApi* api) {
  if (data == nullptr && len != 0) unreachable();
  Reader r(data, len);
  std::vector<TokenTree> trees;
  while (!r.at_end()) {
    const std::uint8_t tag = r.u8();
    const std::uint32_t handle = r.u32();
    // kNoHostRef marks trees made on this side; encode_result would mistake a fetched tree
    // carrying it for one of those.
    if (handle == kNoHostRef) unreachable();
    const Span span(r.u32());
    switch (tag) {
      case kFetchGroup: {
        const std::uint8_t delimiter = r.u8();
        if (delimiter > static_cast<std::uint8_t>(Delimiter::None)) unreachable();
        const std::uint32_t stream = r.u32();
        // The compiler side numbers streams as it meets them, so a group's contents always have a
        // later handle than the stream that holds the group; anything else could be a cycle.
        if (stream <= fetched) unreachable();
        const bool empty = r.flag();
        // The contents stay unfetched. The group keeps its own handle, so it can go back as a
        // single reference.
        trees.emplace_back(Group(static_cast<Delimiter>(delimiter),
                                 TokenStream::from_host(HostStream{api, stream, empty}), span,
                                 handle));
        break;
      }
      case kFetchIdent:
        trees.emplace_back(Ident(r.text(), span, handle));
        break;
      case kFetchPunct: {
        const std::uint32_t ch = r.u32();
        if (!is_scalar_value(ch)) unreachable();
        const bool joint = r.flag();
        trees.emplace_back(Punct(static_cast<char32_t>(ch), joint ? Spacing::Joint : Spacing::Alone,
                                 span, handle));
        break;
      }
      case kFetchLiteral:
        trees.emplace_back(Literal(r.text(), span, handle));
        break;
      default:
        unreachable();
    }
  }
  return trees;
}

// Walks the trees in order with its own stack, so nesting costs heap and not call stack. Unfetched
// streams are written as references and never fetched.
std::vector<std::uint8_t> encode_result(const TokenStream& stream) {
  // One frame per open stream: the next tree, the next splice, and whether a group closes it.
  struct Frame {
    const TokenStream* stream;
    std::size_t tree;
    std::size_t splice;
    bool closes_group;
  };
  Writer w;
  std::vector<Frame> stack;
  stack.push_back(Frame{&stream, 0, 0, false});
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::vector<TokenTree>& trees = f.stream->trees();
    const std::vector<TokenStream::Splice>& splices = f.stream->splices();
    // A splice with index k stands before tree k, and one at trees.size() stands after the last.
    // Trees A, B with splices at 0 and 2 give ref, A, B, ref; the loop must therefore run before
    // the end test below.
    while (f.splice < splices.size() && splices[f.splice].index <= f.tree) {
      const HostStream& h = splices[f.splice].host;
      if (!h.empty) {
        w.u8(kStreamRef);
        w.u32(h.handle);
      }
      ++f.splice;
    }
    if (f.tree == trees.size()) {
      // Read before the pop, which ends the life of `f`.
      const bool closes = f.closes_group;
      stack.pop_back();
      if (closes) w.u8(kGroupClose);
      continue;
    }
    // Advanced before a group is pushed, so that this frame resumes behind the group once it
    // closes.
    const TokenTree& t = trees[f.tree++];
    // A tree with a handle is sent as the handle alone, without a look at its contents. A group
    // whose contents were changed must therefore no longer carry one, or the change is lost.
    if (t.host_ref() != kNoHostRef) {
      w.u8(kTreeRef);
      w.u32(t.host_ref());
    } else if (const Group* g = t.group()) {
      w.u8(kGroupOpen);
      w.u8(static_cast<std::uint8_t>(g->delimiter()));
      w.u32(g->span().handle());
      stack.push_back(Frame{&g->stream_ref(), 0, 0, true});  // `f` is not used after this
    } else {
      encode_tree(t, w);
    }
  }
  return std::move(w).take();
}

// Texts are copied out during decoding, so no tree points into the answer's bytes. The groups do
// point at this CHost.
std::vector<TokenTree> CHost::fetch(std::uint32_t handle) const {
  cobaltfence_v1_bytes answer{nullptr, 0};
  if (host_.fetch(host_.ctx, handle, &answer) != 0) unreachable();
  return decode_fetch_answer(handle, answer.ptr, answer.len, this);
}

}  // namespace cobaltfence::wire

namespace {

using cobaltfence::Macro;
using cobaltfence::TokenStream;

// The whole call; may throw, which the C entry turns into a status.
void expand(std::uint32_t macro_index, const cobaltfence_v1_host* host, std::uint32_t args,
            std::uint8_t args_empty, std::uint32_t item, std::uint8_t item_empty,
            cobaltfence_v1_buffer* out) {
  if (host == nullptr || host->fetch == nullptr || macro_index >= cobaltfence::kMacroCount ||
      args_empty > 1 || item_empty > 1) {
    cobaltfence::unreachable();
  }
  const Macro macro = static_cast<Macro>(macro_index);
  // Declared first: the streams below refer to it until they are gone.
  const cobaltfence::wire::CHost api(*host);
  TokenStream args_stream = TokenStream::from_host({&api, args, args_empty == 1});
  TokenStream item_stream =
      macro == Macro::Cfg ? TokenStream() : TokenStream::from_host({&api, item, item_empty == 1});
  const TokenStream result =
      cobaltfence::expand_macro(macro, std::move(args_stream), std::move(item_stream));
  const std::vector<std::uint8_t> bytes = cobaltfence::wire::encode_result(result);
  // An empty result leaves `out` null with length 0, as the wrapper set it.
  if (bytes.empty()) return;
  // Paired with the std::free in cobaltfence_v1_free. `out` is filled after the last step that can
  // throw, so a failed call hands over no buffer.
  auto* ptr = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
  if (ptr == nullptr) throw std::bad_alloc();
  std::memcpy(ptr, bytes.data(), bytes.size());
  out->ptr = ptr;
  out->len = bytes.size();
}

// The header's C declaration cannot carry `noexcept`; this wrapper does, and catches everything.
std::int32_t expand_noexcept(std::uint32_t macro_index, const cobaltfence_v1_host* host,
                             std::uint32_t args, std::uint8_t args_empty, std::uint32_t item,
                             std::uint8_t item_empty, cobaltfence_v1_buffer* out) noexcept {
  if (out == nullptr) return COBALTFENCE_V1_INTERNAL_ERROR;
  // Cleared before anything can fail, so the buffer can be passed to cobaltfence_v1_free whatever
  // the status.
  out->ptr = nullptr;
  out->len = 0;
  try {
    expand(macro_index, host, args, args_empty, item, item_empty, out);
    return COBALTFENCE_V1_OK;
  } catch (const cobaltfence::InternalError&) {
    return COBALTFENCE_V1_INTERNAL_ERROR;
  } catch (const std::bad_alloc&) {
    return COBALTFENCE_V1_OUT_OF_MEMORY;
  } catch (...) {
    return COBALTFENCE_V1_INTERNAL_ERROR;
  }
}

}  // namespace

extern "C" std::int32_t cobaltfence_v1_expand(std::uint32_t macro_index,
                                              const cobaltfence_v1_host* host, std::uint32_t args,
                                              std::uint8_t args_empty, std::uint32_t item,
                                              std::uint8_t item_empty, cobaltfence_v1_buffer* out) {
  return expand_noexcept(macro_index, host, args, args_empty, item, item_empty, out);
}

// A null pointer is fine here. The struct comes by value, so the caller's copy keeps the old
// pointer and must not be passed again.
extern "C" void cobaltfence_v1_free(cobaltfence_v1_buffer buffer) {
  std::free(buffer.ptr);
}
