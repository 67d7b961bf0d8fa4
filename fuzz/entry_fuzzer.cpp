// Fuzz target: the C entry fed raw bytes as the compiler side's fetch answers.
//
// Input: byte 0 picks the macro (11 and 12 are out of range), byte 1 the empty flags (bit 0 the
// arguments, bit 1 the item; bit 7 makes the argument flag an invalid 2) and whether the host
// offers the shape fetch (bit 2, served with the same answers); the rest, split at
// kSeparator, is the fetch answer for stream 0 (the arguments), 1 (the item), 2, 3 and so on, each
// in a heap block of its own size so that a read past an answer shows under AddressSanitizer.
//
// Asserted: the status is OK or malformed, never internal error or out of memory (no input may
// make the core allocate what a length field claims); a refused call leaves the result empty; a
// served answer that is malformed always fails the call; a gating macro never fetches its item;
// an OK result is well-formed and refers only to trees, streams and spans the core was given;
// `cfg` answers with `true`, `false` or one compile_error!.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "abi/cobaltfence_abi.h"
#include "output_check.hpp"

namespace cobaltfence::fuzz {
namespace {

constexpr std::string_view kSeparator = "\xFE\xED\xFA\xCE";
// Past this many fetches the fake compiler refuses: answers may name their own streams, which a
// real compiler never does, and a cursor would follow such a cycle for ever.
constexpr int kMaxFetches = 512;

// Little-endian reads that report a short buffer instead of reading past it.
class Bytes {
 public:
  Bytes(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  bool end() const { return i_ == n_; }
  bool u8(std::uint32_t& v) {
    if (n_ - i_ < 1) return false;
    v = p_[i_++];
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (n_ - i_ < 4) return false;
    v = std::uint32_t{p_[i_]} | std::uint32_t{p_[i_ + 1]} << 8 | std::uint32_t{p_[i_ + 2]} << 16 |
        std::uint32_t{p_[i_ + 3]} << 24;
    i_ += 4;
    return true;
  }
  bool text(std::string& s) {
    std::uint32_t len;
    if (!u32(len) || n_ - i_ < len) return false;
    s.assign(reinterpret_cast<const char*>(p_ + i_), len);
    i_ += len;
    return true;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t i_ = 0;
};

bool is_scalar(std::uint32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Strict UTF-8, written apart from the core's decoder.
bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80                 ? 0
                    : b >= 0xC2 && b <= 0xDF ? 1
                    : b >= 0xE0 && b <= 0xEF ? 2
                    : b >= 0xF0 && b <= 0xF4 ? 3
                                             : 4;
    if (n == 4 || s.size() - i <= n) return false;
    std::uint32_t c = n == 0 ? b : b & (0x3F >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      const auto x = static_cast<unsigned char>(s[i + k]);
      if ((x & 0xC0) != 0x80) return false;
      c = c << 6 | (x & 0x3F);
    }
    if ((n == 2 && c < 0x800) || (n == 3 && c < 0x10000) || !is_scalar(c)) return false;
    i += n + 1;
  }
  return true;
}

struct Seen {
  std::set<std::uint32_t> trees, streams, spans{0};
  bool malformed = false;
};

// Reads one answer the way the wire format defines it, recording what it hands over.
void record_answer(const std::vector<std::uint8_t>& a, Seen& seen) {
  Bytes r(a.data(), a.size());
  while (!r.end()) {
    std::uint32_t tag, tree, x, y;
    std::string text;
    bool ok = r.u8(tag) && r.u32(tree) && tree != 0xFFFFFFFFu;
    if (ok) {
      switch (tag) {
        case 0:  // group: delimiter; its contents are stream tree + 2
          ok = r.u8(x) && x <= 3 && tree <= 0xFFFFFFFDu;
          if (ok) seen.streams.insert(tree + 2);
          break;
        case 1:
        case 3:
          ok = r.text(text) && is_utf8(text);
          break;
        case 2:
          ok = r.u32(x) && is_scalar(x) && r.u8(y) && y <= 1;
          break;
        default:
          ok = false;
      }
    }
    if (!ok) {
      seen.malformed = true;
      return;
    }
    seen.trees.insert(tree);
    seen.spans.insert(tree + 1);
  }
}

struct Host {
  std::vector<std::vector<std::uint8_t>> answers;
  std::vector<std::uint32_t> asked;
  Seen seen;

  static std::int32_t fetch(void* ctx, std::uint32_t stream, cobaltfence_v1_bytes* out) {
    auto* self = static_cast<Host*>(ctx);
    if (stream >= self->answers.size() || self->asked.size() >= kMaxFetches) return 1;
    self->asked.push_back(stream);
    const std::vector<std::uint8_t>& a = self->answers[stream];
    record_answer(a, self->seen);
    out->ptr = a.data();
    out->len = a.size();
    return 0;
  }
};

std::string hex_of(const std::uint8_t* p, std::size_t n) {
  std::string s;
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t k = 0; k < n && k < 256; ++k) {
    s += kHex[p[k] >> 4];
    s += kHex[p[k] & 15];
  }
  return s;
}

// Checks one OK result operation by operation; returns its operations as words for shape checks.
std::vector<std::string> check_result(const std::uint8_t* p, std::size_t n, const Seen& seen,
                                      bool item_given) {
  Bytes r(p, n);
  std::vector<std::string> words;
  int depth = 0;
  auto bad = [&](const char* what) { fail(what, hex_of(p, n)); };
  auto span = [&]() {
    std::uint32_t s;
    if (!r.u32(s)) bad("result cut short");
    if (seen.spans.count(s) == 0) bad("result span that was never handed over");
    return std::to_string(s);
  };
  while (!r.end()) {
    std::uint32_t op, x, y;
    std::string text;
    if (!r.u8(op)) bad("result cut short");
    switch (op) {
      case 0:
      case 9:  // the tree's last use
        if (!r.u32(x)) bad("result cut short");
        if (seen.trees.count(x) == 0) bad("tree reference that was never handed over");
        words.push_back("tree");
        break;
      case 1:
      case 8:  // the same stream referred to again later
        if (!r.u32(x)) bad("result cut short");
        if (x != 0 && !(x == 1 && item_given) && seen.streams.count(x) == 0) {
          bad("stream reference that was never handed over");
        }
        words.push_back("stream#" + std::to_string(x));
        break;
      case 2:
      case 4:
      case 5: {
        const std::string s = span();
        if (!r.text(text)) bad("result cut short");
        if (!is_utf8(text)) bad("result text that is not UTF-8");
        if (op == 2 && text.empty()) bad("empty identifier");
        words.push_back((op == 5 ? "str:" : op == 2 ? "ident:" : "lit:") + text + "@" + s);
        break;
      }
      case 3: {
        const std::string s = span();
        if (!r.u32(x) || !r.u8(y)) bad("result cut short");
        if (!is_scalar(x) || y > 1) bad("punctuation out of range");
        words.push_back("punct@" + s);
        break;
      }
      case 6: {
        if (!r.u8(x)) bad("result cut short");
        if (x > 3) bad("unknown delimiter");
        words.push_back("open" + std::to_string(x) + "@" + span());
        ++depth;
        break;
      }
      case 7:
        if (--depth < 0) bad("group closed that was never opened");
        words.push_back("close");
        break;
      default:
        bad("unknown result operation");
    }
  }
  if (depth != 0) bad("group left open");
  return words;
}

}  // namespace
}  // namespace cobaltfence::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cobaltfence::fuzz;
  if (size < 2) return 0;
  // Every macro, and two numbers past the last, which the entry must refuse.
  constexpr std::uint32_t kMacroCount = COBALTFENCE_V1_NESTED + 1;
  const std::uint32_t macro = data[0] % (kMacroCount + 2);
  const std::uint8_t args_empty = (data[1] & 0x80) ? 2 : (data[1] & 1);
  const std::uint8_t item_empty = (data[1] >> 1) & 1;

  Host host;
  const std::uint8_t* p = data + 2;
  const std::uint8_t* const end = data + size;
  while (true) {
    const std::uint8_t* cut = std::search(p, end, kSeparator.begin(), kSeparator.end());
    host.answers.emplace_back(p, cut);  // exactly the answer's size
    if (cut == end) break;
    p = cut + kSeparator.size();
  }

  const auto shape = (data[1] & 4) ? &Host::fetch : nullptr;
  const cobaltfence_v1_host c{&host, &Host::fetch, {nullptr, 0}, shape};
  cobaltfence_v1_buffer out{reinterpret_cast<std::uint8_t*>(&host), 7};
  const std::int32_t status = cobaltfence_v1_expand(macro, &c, 0, args_empty, 1, item_empty, &out);

  const bool valid_call = macro < kMacroCount && args_empty <= 1;
  // The argument's answer handed over with the call must act as its fetch: the same status and
  // the same result bytes (since and before with one literal argument decide from it directly).
  // Compared only where the fetch limit played no part, as the second call fetches less.
  if (valid_call && !host.answers.empty() &&
      host.asked.size() + 1 < static_cast<std::size_t>(kMaxFetches)) {
    Host handed;
    handed.answers = host.answers;
    const std::vector<std::uint8_t>& given = handed.answers[0];
    const cobaltfence_v1_host hc{&handed, &Host::fetch, {given.data(), given.size()}, shape};
    cobaltfence_v1_buffer hout{nullptr, 0};
    const std::int32_t hstatus =
        cobaltfence_v1_expand(macro, &hc, 0, args_empty, 1, item_empty, &hout);
    if (hstatus != status)
      fail("the handed-over argument answer changed the status", hex_of(data, size));
    const bool same =
        hout.len == out.len && (out.len == 0 || std::memcmp(hout.ptr, out.ptr, out.len) == 0);
    if (status == COBALTFENCE_V1_OK && !same) {
      fail("the handed-over argument answer changed the result", hex_of(data, size));
    }
    cobaltfence_v1_free(hout);
  }
  if (status == COBALTFENCE_V1_OK) {
    if (!valid_call) fail("an invalid call was accepted");
    if (host.seen.malformed) fail("a malformed answer was accepted", hex_of(data, size));
    if (macro < 8 && std::count(host.asked.begin(), host.asked.end(), 1u) != 0) {
      fail("a gating macro fetched its item");
    }
    if ((out.ptr == nullptr) != (out.len == 0)) fail("result pointer and length disagree");
    const std::vector<std::string> ops = check_result(out.ptr, out.len, host.seen, macro != 9);
    if (macro == 9) {
      const bool boolean =
          ops.size() == 1 && (ops[0] == "ident:true@0" || ops[0] == "ident:false@0");
      const bool error = ops.size() == 5 && ops[0].rfind("ident:compile_error@", 0) == 0 &&
                         ops[1].rfind("punct@", 0) == 0 && ops[2].rfind("open1@", 0) == 0 &&
                         ops[3].rfind("str:", 0) == 0 && ops[4] == "close";
      if (!boolean && !error) fail("cfg answered with something else", hex_of(out.ptr, out.len));
    }
    cobaltfence_v1_free(out);
  } else if (status == COBALTFENCE_V1_MALFORMED) {
    // Bytes the Rust side would never send; anything the core made of them is gone.
    if (out.ptr != nullptr || out.len != 0) fail("a failed call left a result");
  } else {
    fail("unexpected status", std::to_string(status));
  }
  return 0;
}
