// Nanoseconds per call of the C entry alone: decode the fetch answers, expand, encode the result.
//
// A fake host serves pre-encoded fetch answers for the streams of one macro call, as the Rust side
// would for `#[since(1.80)] pub fn f_7(x: u32) -> u32 { ... }` and the other benchmarked forms.
// Before timing, each case's result is decoded and compared with the expected output, with the
// references to the host's trees and streams spelled out, so a case that silently took another
// path cannot pass for a fast one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "abi/cobaltfence_abi.h"

namespace {

// One compiler tree as the fake host knows it.
struct Tree {
  enum Kind : std::uint8_t { Group = 0, Ident = 1, Punct = 2, Literal = 3 } kind;
  std::string text;            // ident or literal text; for a group, how it prints
  char ch = 0;                 // punct
  bool joint = false;          // punct
  std::uint8_t delimiter = 0;  // group: 0 paren, 1 brace, 2 bracket, 3 none
  std::uint32_t stream = 0;    // group: its stream handle
};

class FakeHost {
 public:
  // Adds a stream of `trees` and returns its handle; each tree gets the next tree handle (its span
  // is that handle + 1). The contents of group t are also served as stream t + 2, as the compiler
  // side numbers them; tree handles start high so that those never meet the handles given here.
  std::uint32_t add_stream(const std::vector<Tree>& trees) {
    const std::uint32_t handle = next_stream_++;
    std::vector<std::uint8_t>& out = answers_[handle];
    for (const Tree& tree : trees) {
      const std::uint32_t tree_handle = next_tree_++;
      printed_trees_[tree_handle] = print(tree);
      streams_[handle].push_back(tree_handle);
      out.push_back(tree.kind);
      put_u32(out, tree_handle);
      switch (tree.kind) {
        case Tree::Group:
          out.push_back(tree.delimiter);
          answers_[tree_handle + 2] = answers_.at(tree.stream);
          streams_[tree_handle + 2] = streams_[tree.stream];
          break;
        case Tree::Ident:
        case Tree::Literal:
          put_text(out, tree.text);
          break;
        case Tree::Punct:
          put_u32(out, static_cast<unsigned char>(tree.ch));
          out.push_back(tree.joint ? 1 : 0);
          break;
      }
    }
    return handle;
  }

  bool is_empty(std::uint32_t stream) const { return answers_.at(stream).empty(); }

  cobaltfence_v1_host api() const {
    return cobaltfence_v1_host{const_cast<FakeHost*>(this), &fetch, {nullptr, 0}, nullptr};
  }

  // The result operations as text: made tokens as written, references replaced by the text of
  // the host trees they stand for.
  std::string decode_result(const std::uint8_t* p, std::size_t n) const {
    std::string out;
    std::vector<char> closers;
    std::size_t i = 0;
    auto u32 = [&] {
      std::uint32_t v = 0;
      for (int k = 0; k < 4; ++k) v |= std::uint32_t{p[i++]} << (8 * k);
      return v;
    };
    auto text = [&] {
      const std::uint32_t len = u32();
      std::string s(reinterpret_cast<const char*>(p + i), len);
      i += len;
      return s;
    };
    auto word = [&](const std::string& w) {
      if (!out.empty() && out.back() != ' ') out += ' ';
      out += w;
    };
    while (i < n) {
      switch (p[i++]) {
        case 0:
        case 9:
          word(printed_trees_.at(u32()));
          break;
        case 1:
        case 8:
          for (std::uint32_t tree : streams_.at(u32())) word(printed_trees_.at(tree));
          break;
        case 2:
        case 4:
          u32();
          word(text());
          break;
        case 3: {
          u32();
          const std::uint32_t ch = u32();
          ++i;  // spacing
          word(std::string(1, static_cast<char>(ch)));
          break;
        }
        case 5:
          u32();
          word('"' + text() + '"');
          break;
        case 6: {
          static const char* const kOpen[] = {"(", "{", "[", "«"};
          static const char kClose[] = {')', '}', ']', '>'};
          const std::uint8_t d = p[i++];
          u32();
          word(kOpen[d]);
          closers.push_back(kClose[d]);
          break;
        }
        case 7:
          word(std::string(1, closers.back()));
          closers.pop_back();
          break;
        default:
          return "<unknown result operation>";
      }
    }
    return out;
  }

 private:
  static std::int32_t fetch(void* ctx, std::uint32_t stream, cobaltfence_v1_bytes* out) {
    const auto* self = static_cast<const FakeHost*>(ctx);
    const auto found = self->answers_.find(stream);
    if (found == self->answers_.end()) return 1;
    out->ptr = found->second.data();
    out->len = found->second.size();
    return 0;
  }

  static void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  }
  static void put_text(std::vector<std::uint8_t>& out, const std::string& s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  static std::string print(const Tree& tree) {
    switch (tree.kind) {
      case Tree::Group:
        return tree.text;
      case Tree::Punct:
        return std::string(1, tree.ch);
      default:
        return tree.text;
    }
  }

  std::map<std::uint32_t, std::vector<std::uint8_t>> answers_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> streams_;
  std::map<std::uint32_t, std::string> printed_trees_;
  std::uint32_t next_stream_ = 1;
  std::uint32_t next_tree_ = 1000;
};

Tree ident(const char* text) {
  return Tree{Tree::Ident, text};
}
Tree literal(const char* text) {
  return Tree{Tree::Literal, text};
}
Tree punct(char ch, bool joint = false) {
  Tree t{Tree::Punct, ""};
  t.ch = ch;
  t.joint = joint;
  return t;
}
Tree group(std::uint8_t delimiter, std::uint32_t stream, const char* printed) {
  Tree t{Tree::Group, printed};
  t.delimiter = delimiter;
  t.stream = stream;
  return t;
}

// One benchmarked call: the host's streams, which macro, and the output it must give.
struct Case {
  FakeHost host;
  std::uint32_t macro = 0;
  std::uint32_t args = 0;
  std::uint32_t item = 0;
  std::string expected;
};

constexpr const char* kAllow = "# [ allow ( clippy : : incompatible_msrv ) ]";
constexpr const char* kItem = "pub fn f_7 (…) - > u32 {…}";

// The item of the per-call crates: `pub fn f_7(x: u32) -> u32 { let y = x * 3 + 7; ... }`, whose
// groups the core never opens.
std::uint32_t add_item(FakeHost& host) {
  const std::uint32_t params = host.add_stream({ident("x"), punct(':'), ident("u32")});
  const std::uint32_t body =
      host.add_stream({ident("let"), ident("y"), punct('='), ident("x"), punct('*'), literal("3"),
                       punct('+'), literal("7"), punct(';')});
  return host.add_stream({ident("pub"), ident("fn"), ident("f_7"), group(0, params, "(…)"),
                          punct('-', true), punct('>'), ident("u32"), group(1, body, "{…}")});
}

Case make_case(const std::string& name) {
  Case c;
  FakeHost& h = c.host;
  const std::string allow = kAllow;
  if (name == "since" || name == "before") {
    // `#[since(1.80)]`: the arguments are the tokens between the parentheses.
    c.macro = name == "since" ? COBALTFENCE_V1_SINCE : COBALTFENCE_V1_BEFORE;
    c.args = h.add_stream({literal("1.80")});
    c.item = add_item(h);
    c.expected = name == "since" ? allow + " " + kItem : "";
  } else if (name == "cfg") {
    // `cfg!(since(1.80))`
    c.macro = COBALTFENCE_V1_CFG;
    const std::uint32_t bound = h.add_stream({literal("1.80")});
    c.args = h.add_stream({ident("since"), group(0, bound, "(…)")});
    c.item = h.add_stream({});
    c.expected = "true";
  } else {
    // `#[attr(since(1.80), inline)]` and `#[attr(since(1.80), const)]`
    const bool is_const = name == "attr_const";
    c.macro = COBALTFENCE_V1_ATTR;
    const std::uint32_t bound = h.add_stream({literal("1.80")});
    c.args = h.add_stream(
        {ident("since"), group(0, bound, "(…)"), punct(','), ident(is_const ? "const" : "inline")});
    c.item = add_item(h);
    c.expected = is_const ? allow + " pub const fn f_7 (…) - > u32 {…}"
                          : allow + " # [ cfg_attr ( all ( ) , inline ) ] " + kItem;
  }
  return c;
}

// Runs the call once; an empty string when it gives the expected output, else what went wrong.
std::string check(const Case& c) {
  const cobaltfence_v1_host api = c.host.api();
  cobaltfence_v1_buffer out{nullptr, 0};
  const std::int32_t status = cobaltfence_v1_expand(c.macro, &api, c.args, c.host.is_empty(c.args),
                                                    c.item, c.host.is_empty(c.item), &out);
  if (status != COBALTFENCE_V1_OK) return "status " + std::to_string(status);
  const std::string got = c.host.decode_result(out.ptr, out.len);
  cobaltfence_v1_free(out);
  if (got != c.expected) return "got `" + got + "`, expected `" + c.expected + "`";
  return "";
}

void BM_Expand(benchmark::State& state, const char* name) {
  const Case c = make_case(name);
  const std::string wrong = check(c);
  if (!wrong.empty()) {
    state.SkipWithError(wrong.c_str());
    return;
  }
  const cobaltfence_v1_host api = c.host.api();
  const std::uint8_t args_empty = c.host.is_empty(c.args);
  const std::uint8_t item_empty = c.host.is_empty(c.item);
  for (auto _ : state) {
    cobaltfence_v1_buffer out{nullptr, 0};
    const std::int32_t status =
        cobaltfence_v1_expand(c.macro, &api, c.args, args_empty, c.item, item_empty, &out);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(out.ptr);
    cobaltfence_v1_free(out);
  }
}

BENCHMARK_CAPTURE(BM_Expand, since_holds, "since");
BENCHMARK_CAPTURE(BM_Expand, before_fails, "before");
BENCHMARK_CAPTURE(BM_Expand, cfg, "cfg");
BENCHMARK_CAPTURE(BM_Expand, attr_inline, "attr_inline");
BENCHMARK_CAPTURE(BM_Expand, attr_const, "attr_const");

}  // namespace

BENCHMARK_MAIN();
