// Fuzz target: well-formed token streams through all eleven macros, each output checked for its
// shape.
//
// The bytes become an argument stream and an item stream (token_program.hpp), served lazily by a
// fake compiler. Each macro's output must be one compile_error! invocation with a message the
// library knows, or the shape its macro promises:
//   - a gating macro: nothing, or the lint-allow attribute and the item unchanged, agreeing with
//     `cfg` on the selector the macro builds (its name, then its arguments in parentheses);
//   - `attr`: the item unchanged, or the lint-allow attribute then either `cfg_attr(all(), …)`
//     holding the tokens after the first comma, or the item with one `const` put in before its
//     first `fn`; which one, and which error, follows from `cfg` on the tokens before the comma;
//   - `cfg`: `true` or `false`;
//   - `nested`: the item with no attribute of ours left in it (but `attr(…, const)`), followed by
//     compile_error! invocations with known messages, one for arguments and one for each attribute
//     taken out; run again on its own output it changes nothing and reports nothing, unless taking
//     an attribute out joined a `#` and brackets around it into another.
// An InternalError or any other exception from a well-formed input is a failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "abi/wire.hpp"
#include "macros/lib.hpp"
#include "output_check.hpp"
#include "token_program.hpp"

namespace cobaltfence::fuzz {
namespace {

constexpr const char* kNames[] = {"stable", "beta", "nightly", "since", "before", "not",
                                  "any",    "all",  "attr",    "cfg",   "nested"};

struct Outcome {
  Vec<TokenTree> trees;
  std::optional<CompileError> error;
};

Outcome run(const Program& p, Macro m, TokenStream args, TokenStream item) {
  TokenStream out;
  try {
    out = expand_macro(m, std::move(args), std::move(item));
    // What the C entry would send back; made groups at any depth included.
    cobaltfence_v1_free(wire::encode_result_block(out));
  } catch (const InternalError&) {
    fail("internal error from a well-formed input", kNames[static_cast<int>(m)]);
  } catch (...) {
    fail("exception from a well-formed input", kNames[static_cast<int>(m)]);
  }
  Outcome o{top_level(out), std::nullopt};
  o.error = as_compile_error(o.trees);
  if (o.error) {
    if (!is_known_message(o.error->message)) fail("unknown message", o.error->message);
    if (o.error->start.handle() > p.tokens || o.error->end.handle() > p.tokens) {
      fail("error span that is no input token", show(o.trees));
    }
  }
  return o;
}

TokenStream stream_of(Vec<TokenTree> trees) {
  TokenStream s;
  for (TokenTree& t : trees) s.push(std::move(t));
  return s;
}

// The `cfg` result for `selector`: true, false, or nothing for an error.
std::optional<bool> cfg_value(const Program& p, TokenStream selector) {
  const Outcome o = run(p, Macro::Cfg, std::move(selector), TokenStream());
  if (o.error) return std::nullopt;
  const std::string s = show(o.trees);
  if (s == "true@0*") return true;
  if (s == "false@0*") return false;
  fail("cfg output is neither true, false nor compile_error!", s);
}

std::string rest_after(const Vec<TokenTree>& trees, std::size_t first) {
  return show(Vec<TokenTree>(trees.begin() + static_cast<std::ptrdiff_t>(first), trees.end()));
}

void check_gating(const Program& p, Macro m, const std::string& item) {
  const Outcome out = run(p, m, p.stream(p.args), p.stream(p.item));
  TokenStream selector;
  selector.push(Ident::make(kNames[static_cast<int>(m)], Span::call_site()));
  if (!p.host.is_empty(p.args)) {
    selector.push(Group::make(Delimiter::Parenthesis, p.stream(p.args)));
  }
  const Outcome reference = run(p, Macro::Cfg, std::move(selector), TokenStream());
  const std::string got = show(out.trees);
  if (reference.error) {
    if (!out.error || got != show(reference.trees)) {
      fail("gating macro and cfg disagree on the error", got + "\nvs\n" + show(reference.trees));
    }
    return;
  }
  const bool holds = show(reference.trees) == "true@0*";
  const std::string want = holds ? std::string(kLintAllow) + (item.empty() ? "" : " " + item) : "";
  if (got != want) fail(holds ? "item not kept as it was" : "item not dropped", got);
}

void check_attr(const Program& p, const std::string& item) {
  const Outcome out = run(p, Macro::Attr, p.stream(p.args), p.stream(p.item));
  const std::string got = show(out.trees);
  auto expect_error = [&](std::string_view message, Span at) {
    if (!out.error || out.error->message != message || out.error->start != at ||
        out.error->end != at) {
      fail("attr: wrong outcome, wanted the error", std::string(message) + "\ngot: " + got);
    }
  };

  // The selector is what comes before the first comma the cursor sees.
  Vec<TokenTree> args = flatten(p.stream(p.args));
  std::size_t comma = 0;
  while (comma < args.size() &&
         !(args[comma].punct() != nullptr && args[comma].punct()->as_char() == ',')) {
    ++comma;
  }
  Vec<TokenTree> before(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(comma));
  const std::optional<bool> holds = cfg_value(p, stream_of(std::move(before)));
  if (!holds || comma == args.size()) {
    if (!out.error) fail("attr accepted a selector that cfg refuses, or no comma", got);
    return;
  }
  const std::size_t first = comma + 1;
  if (first == args.size()) return expect_error("expected one or more attrs", Span::call_site());

  const Ident* head = args[first].ident();
  if (head == nullptr || head->to_string() != "const") {
    const std::string want = std::string(kLintAllow) +
                             " '#'@0* [@0* cfg_attr@0* (@0* all@0* (@0* ) ','@0* " +
                             rest_after(args, first) + " ) ]" + (item.empty() ? "" : " " + item);
    if (got != (*holds ? want : item)) fail("attr: attribute form", got);
    return;
  }

  // The `const` form: at most one trailing comma after the keyword.
  std::size_t extra = first + 1;
  if (extra < args.size() && args[extra].punct() != nullptr &&
      args[extra].punct()->as_char() == ',')
    ++extra;
  if (extra < args.size()) return expect_error("unexpected token", args[extra].span());
  if (!*holds) {
    if (got != item) fail("attr: const form on a false selector changed the item", got);
    return;
  }
  const Vec<TokenTree> flat_item = flatten(p.stream(p.item));
  std::size_t fn = 0;
  while (fn < flat_item.size() &&
         !(flat_item[fn].ident() != nullptr && flat_item[fn].ident()->to_string() == "fn")) {
    ++fn;
  }
  if (fn == flat_item.size()) return expect_error("only allowed on a fn item", head->span());

  // Where `const` belongs: before the run of qualifiers in rising rank (async, unsafe, extern, an
  // ABI literal right after extern) that ends at the first `fn`; a token that breaks a run never
  // starts one.
  std::size_t run_start = fn;
  int rank = 0;
  for (std::size_t k = 0; k < fn; ++k) {
    const Ident* i = flat_item[k].ident();
    const std::string text = i != nullptr ? to_std(i->to_string()) : "";
    const int r = text == "async" ? 1 : text == "unsafe" ? 2 : text == "extern" ? 3 : 0;
    if (i != nullptr && r > rank) {
      if (rank == 0) run_start = k;
      rank = r;
    } else if (flat_item[k].literal() != nullptr && rank == 3) {
      rank = 4;
    } else {
      rank = 0;
    }
  }
  const std::size_t want_at = rank == 0 ? fn : run_start;

  // One made `const` with the keyword's span there, everything else the item's tokens in order.
  if (out.trees.size() != flat_item.size() + 3) fail("attr: const form, wrong length", got);
  if (show(Vec<TokenTree>(out.trees.begin(), out.trees.begin() + 2)) != kLintAllow) {
    fail("attr: const form without the lint-allow attribute", got);
  }
  Vec<TokenTree> body(out.trees.begin() + 2, out.trees.end());
  const TokenTree& inserted = body[want_at];
  if (inserted.ident() == nullptr || inserted.ident()->to_string() != "const" ||
      inserted.host_ref() != kNoHostRef || inserted.span() != head->span()) {
    fail("attr: const misplaced", got);
  }
  Vec<TokenTree> rest;
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (k != want_at) rest.push_back(body[k]);
  }
  if (show(rest) != show(flat_item)) fail("attr: const form changed the item", got);
}

void check_cfg(const Program& p) {
  (void)cfg_value(p, p.stream(p.args));
}

bool is_punct(const TokenTree& t, char32_t ch) {
  return t.punct() != nullptr && t.punct()->as_char() == ch;
}

// `::` at t[k]: a joint `:` and a `:`, as the compiler hands a path separator over (`: :` is
// two tokens, and no path).
bool is_path_sep(const Vec<TokenTree>& t, std::size_t k) {
  return k + 1 < t.size() && is_punct(t[k], ':') && t[k].punct()->spacing() == Spacing::Joint &&
         is_punct(t[k + 1], ':');
}

// Whether `bracket` holds an attribute of ours: `cobaltfence::NAME` or `::cobaltfence::NAME`, NAME
// a gate, `attr` or `nested`; `attr(…, const)` only when `with_const`.
bool is_ours(const Group& bracket, bool with_const) {
  const Vec<TokenTree> t = top_level(bracket.stream());
  std::size_t k = is_path_sep(t, 0) ? 2 : 0;
  if (k + 3 >= t.size() || t[k].ident() == nullptr || t[k].ident()->to_string() != "cobaltfence" ||
      !is_path_sep(t, k + 1) || t[k + 3].ident() == nullptr) {
    return false;
  }
  const std::string name = to_std(t[k + 3].ident()->to_string());
  if (name == "cfg" || std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) {
    return false;
  }
  if (name != "attr" || with_const) return true;
  // `attr(…, const)` stays for the attr macro; a malformed one would have been taken out.
  if (k + 4 >= t.size() || t[k + 4].group() == nullptr) return true;
  const Vec<TokenTree> args = top_level(t[k + 4].group()->stream());
  for (std::size_t a = 0; a + 1 < args.size(); ++a) {
    if (is_punct(args[a], ',')) {
      return !(args[a + 1].ident() != nullptr && args[a + 1].ident()->to_string() == "const");
    }
  }
  return true;
}

struct Left {
  // Attributes of ours whose `#` and brackets stood side by side in the input.
  int written = 0;
  // And those whose `#` and brackets came together where nested took an attribute out between
  // them (`# #[cobaltfence::beta] [x]`), which the next run rewrites.
  int joined = 0;
};

// The attributes of ours left anywhere in `stream` outside attributes' brackets. Made streams are
// read in place and only compiler streams fetched, so that a deep output costs no deep copies.
Left ours_left(const TokenStream& stream) {
  Left found;
  std::deque<Vec<TokenTree>> fetched;
  std::vector<const Vec<TokenTree>*> work;
  auto visit = [&](const TokenStream& s) {
    if (s.splices().empty()) {
      work.push_back(&s.trees());
    } else {
      fetched.push_back(top_level(s));
      work.push_back(&fetched.back());
    }
  };
  visit(stream);
  while (!work.empty()) {
    const Vec<TokenTree>& level = *work.back();
    work.pop_back();
    for (std::size_t k = 0; k < level.size(); ++k) {
      const Group* g = level[k].group();
      if (g == nullptr) continue;
      const bool attribute =
          g->delimiter() == Delimiter::Bracket && k > 0 &&
          (is_punct(level[k - 1], '#') ||
           (is_punct(level[k - 1], '!') && k > 1 && is_punct(level[k - 2], '#')));
      if (!attribute) {
        visit(g->stream_ref());
      } else if (is_punct(level[k - 1], '#')) {
        // The program numbers its tokens in the order written: side by side means one apart.
        const std::uint32_t pound = level[k - 1].host_ref();
        if (pound != kNoHostRef && g->host_ref() == pound + 1) {
          if (is_ours(*g, false)) ++found.written;
        } else if (is_ours(*g, true)) {
          // Any `attr(…, const)` too: the next run reads it for the first time, and takes it out
          // if it is malformed (`attr(since(1.0), const) x`).
          ++found.joined;
        }
      }
    }
  }
  return found;
}

// The item part of nested's output and the messages of the compile errors after it.
std::pair<TokenStream, std::vector<std::string>> split_errors(Vec<TokenTree> trees) {
  std::vector<std::string> messages;
  while (trees.size() >= 3) {
    Vec<TokenTree> last(trees.end() - 3, trees.end());
    const std::optional<CompileError> e = as_compile_error(last);
    if (!e) break;
    messages.push_back(e->message);
    trees.pop_back();
    trees.pop_back();
    trees.pop_back();
  }
  return {stream_of(std::move(trees)), messages};
}

void check_nested(const Program& p) {
  Outcome out = run(p, Macro::Nested, p.stream(p.args), p.stream(p.item));
  auto [item, messages] = split_errors(std::move(out.trees));
  for (const std::string& m : messages) {
    if (!is_known_message(m)) fail("nested: unknown message", m);
  }
  // Arguments as the cursor sees them: groups without delimiter dissolved.
  if (!flatten(p.stream(p.args)).empty() && messages.empty()) fail("nested: arguments accepted");
  const Left left = ours_left(item);
  if (left.written != 0) fail("nested: an attribute of ours is left", show(item));
  if (left.joined != 0) return;
  // Compared as the C entry would send them: printing a deep made output is quadratic.
  Outcome again = run(p, Macro::Nested, TokenStream(), TokenStream(item));
  const TokenStream second = stream_of(std::move(again.trees));
  const cobaltfence_v1_buffer a = wire::encode_result_block(second);
  const cobaltfence_v1_buffer b = wire::encode_result_block(item);
  const bool same = a.len == b.len && (a.len == 0 || std::memcmp(a.ptr, b.ptr, a.len) == 0);
  cobaltfence_v1_free(a);
  cobaltfence_v1_free(b);
  if (!same) fail("nested: its own output changed", show(item) + "\nvs\n" + show(second));
}

}  // namespace
}  // namespace cobaltfence::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cobaltfence;
  fuzz::Program p;
  fuzz::decode_program(data, size, p);
  const std::string item = fuzz::show(p.stream(p.item));
  for (Macro m : {Macro::Stable, Macro::Beta, Macro::Nightly, Macro::Since, Macro::Before,
                  Macro::Not, Macro::Any, Macro::All}) {
    fuzz::check_gating(p, m, item);
  }
  fuzz::check_attr(p, item);
  fuzz::check_cfg(p);
  fuzz::check_nested(p);
  return 0;
}
