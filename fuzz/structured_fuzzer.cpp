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
// A call that leaves (the impossible state, or any other way out) or throws on a well-formed input
// is a failure.
//
// These shapes are those of outputs without stale-gate reports, which the target turns off as a
// rust-version the compiler cannot read does (a value that is not UTF-8). The entry target runs
// with the reports on, and the stale target checks their decisions against brute force.
#include <stdlib.h>  // setenv

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kNames[] = {"stable", "beta", "nightly", "since", "before", "not",
                                  "any",    "all",  "attr",    "cfg",   "nested"};

struct Outcome {
  Trees trees;
  std::optional<CompileError> error;
};

// The result operations of `stream`, as the C entry would send them.
Bytes encoded(const TokenStream& stream) {
  cobaltfence_v1_buffer block{};
  wire::encode_result_block(cx(), stream, nullptr, &block);
  Bytes out(block.ptr, block.ptr + block.len);
  cobaltfence_v1_free(block);
  return out;
}

// One macro call as the C entry makes it, under the arena's guard.
struct Job {
  Macro macro;
  const TokenStream* args;
  const TokenStream* item;
  TokenStream out;
};

void run_job(void* data) {
  Job& job = *static_cast<Job*>(data);
  job.out = expand_macro(cx(), job.macro, *job.args, *job.item);
  // What the C entry would send back; made groups at any depth included.
  (void)encoded(job.out);
}

Outcome run(const Program& p, Macro m, const TokenStream& args, const TokenStream& item) {
  Job job{m, &args, &item, TokenStream{}};
  Status status = Status::Ok;
  try {
    status = guarded(cx().arena, &run_job, &job);
  } catch (...) {
    fail("exception from a well-formed input", kNames[static_cast<int>(m)]);
  }
  if (status == Status::Internal) {
    fail("internal error from a well-formed input", kNames[static_cast<int>(m)]);
  }
  if (status != Status::Ok) {
    fail("a well-formed input left the call", kNames[static_cast<int>(m)]);
  }
  Outcome o{top_level(job.out), std::nullopt};
  o.error = as_compile_error(o.trees);
  if (o.error) {
    if (!is_known_message(o.error->message)) fail("unknown message", o.error->message);
    if (o.error->start.handle() > p.tokens || o.error->end.handle() > p.tokens) {
      fail("error span that is no input token", show(o.trees));
    }
  }
  return o;
}

TokenStream stream_of(const Trees& trees) {
  TokenStream s{};
  for (const TokenTree& t : trees) push(cx(), s, t);
  return s;
}

// The `cfg` result for `selector`: true, false, or nothing for an error.
std::optional<bool> cfg_value(const Program& p, const TokenStream& selector) {
  const Outcome o = run(p, Macro::Cfg, selector, TokenStream{});
  if (o.error) return std::nullopt;
  const std::string s = show(o.trees);
  if (s == "true@0*") return true;
  if (s == "false@0*") return false;
  fail("cfg output is neither true, false nor compile_error!", s);
}

std::string rest_after(const Trees& trees, std::size_t first) {
  return show(Trees(trees.begin() + static_cast<std::ptrdiff_t>(first), trees.end()));
}

void check_gating(const Program& p, Macro m, const std::string& item) {
  const Outcome out = run(p, m, p.stream(p.args), p.stream(p.item));
  TokenStream selector{};
  push(cx(), selector, make_ident(kNames[static_cast<int>(m)], Span::call_site()));
  if (!is_empty(p.host, p.args)) {
    push(cx(), selector, make_group(cx(), Delimiter::Parenthesis, p.stream(p.args)));
  }
  const Outcome reference = run(p, Macro::Cfg, selector, TokenStream{});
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
  const Trees args = flatten(p.stream(p.args));
  std::size_t comma = 0;
  while (comma < args.size() && !is_punct(args[comma], ',')) ++comma;
  const Trees before(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(comma));
  const std::optional<bool> holds = cfg_value(p, stream_of(before));
  if (!holds || comma == args.size()) {
    if (!out.error) fail("attr accepted a selector that cfg refuses, or no comma", got);
    return;
  }
  const std::size_t first = comma + 1;
  if (first == args.size()) return expect_error("expected one or more attrs", Span::call_site());

  const TokenTree& head = args[first];
  if (!is_ident(head, "const")) {
    const std::string want = std::string(kLintAllow) +
                             " '#'@0* [@0* cfg_attr@0* (@0* all@0* (@0* ) ','@0* " +
                             rest_after(args, first) + " ) ]" + (item.empty() ? "" : " " + item);
    if (got != (*holds ? want : item)) fail("attr: attribute form", got);
    return;
  }

  // The `const` form: at most one trailing comma after the keyword.
  std::size_t extra = first + 1;
  if (extra < args.size() && is_punct(args[extra], ',')) ++extra;
  if (extra < args.size()) return expect_error("unexpected token", args[extra].span);
  if (!*holds) {
    if (got != item) fail("attr: const form on a false selector changed the item", got);
    return;
  }
  const Trees flat_item = flatten(p.stream(p.item));
  std::size_t fn = 0;
  while (fn < flat_item.size() && !is_ident(flat_item[fn], "fn")) ++fn;
  if (fn == flat_item.size()) return expect_error("only allowed on a fn item", head.span);

  // Where `const` belongs: before the run of qualifiers in rising rank (async, unsafe, extern, an
  // ABI literal right after extern) that ends at the first `fn`; a token that breaks a run never
  // starts one.
  std::size_t run_start = fn;
  int rank = 0;
  for (std::size_t k = 0; k < fn; ++k) {
    const bool ident = flat_item[k].kind == TreeKind::Ident;
    const std::string text = ident ? to_std(flat_item[k].text) : "";
    const int r = text == "async" ? 1 : text == "unsafe" ? 2 : text == "extern" ? 3 : 0;
    if (ident && r > rank) {
      if (rank == 0) run_start = k;
      rank = r;
    } else if (flat_item[k].kind == TreeKind::Literal && rank == 3) {
      rank = 4;
    } else {
      rank = 0;
    }
  }
  const std::size_t want_at = rank == 0 ? fn : run_start;

  // One made `const` with the keyword's span there, everything else the item's tokens in order.
  if (out.trees.size() != flat_item.size() + 3) fail("attr: const form, wrong length", got);
  if (show(Trees(out.trees.begin(), out.trees.begin() + 2)) != kLintAllow) {
    fail("attr: const form without the lint-allow attribute", got);
  }
  const Trees body(out.trees.begin() + 2, out.trees.end());
  const TokenTree& inserted = body[want_at];
  if (!is_ident(inserted, "const") || inserted.host_ref != kNoHostRef ||
      inserted.span != head.span) {
    fail("attr: const misplaced", got);
  }
  Trees rest;
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (k != want_at) rest.push_back(body[k]);
  }
  if (show(rest) != show(flat_item)) fail("attr: const form changed the item", got);
}

void check_cfg(const Program& p) {
  (void)cfg_value(p, p.stream(p.args));
}

// `::` at t[k]: a joint `:` and a `:`, as the compiler hands a path separator over (`: :` is
// two tokens, and no path).
bool is_path_sep(const Trees& t, std::size_t k) {
  return k + 1 < t.size() && is_punct(t[k], ':') && t[k].spacing == Spacing::Joint &&
         is_punct(t[k + 1], ':');
}

// Whether `bracket` holds an attribute of ours: `cobaltfence::NAME` or `::cobaltfence::NAME`, NAME
// a gate, `attr` or `nested`; `attr(…, const)` only when `with_const`.
bool is_ours(const TokenTree& bracket, bool with_const) {
  const Trees t = top_level(contents(bracket));
  std::size_t k = is_path_sep(t, 0) ? 2 : 0;
  if (k + 3 >= t.size() || !is_ident(t[k], "cobaltfence") || !is_path_sep(t, k + 1) ||
      t[k + 3].kind != TreeKind::Ident) {
    return false;
  }
  const std::string name = to_std(t[k + 3].text);
  if (name == "cfg" || std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) {
    return false;
  }
  if (name != "attr" || with_const) return true;
  // `attr(…, const)` stays for the attr macro; a malformed one would have been taken out. Its
  // arguments are read as attr's cursor reads them: through groups without delimiter at any
  // depth, so that `stable «, const»` is the const form.
  if (k + 4 >= t.size() || t[k + 4].kind != TreeKind::Group) return true;
  const Trees args = flatten(contents(t[k + 4]));
  for (std::size_t a = 0; a + 1 < args.size(); ++a) {
    if (is_punct(args[a], ',')) return !is_ident(args[a + 1], "const");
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
// read in place (to_trees gives a stream's own trees) and only compiler streams fetched, so that a
// deep output costs no deep copies.
Left ours_left(const TokenStream& stream) {
  Left found;
  std::vector<Array> work;  // TokenTree
  work.push_back(to_trees(cx(), stream));
  while (!work.empty()) {
    const Array trees = work.back();
    work.pop_back();
    const TokenTree* level = static_cast<const TokenTree*>(trees.data);
    for (std::size_t k = 0; k < trees.size; ++k) {
      const TokenTree& g = level[k];
      if (g.kind != TreeKind::Group) continue;
      const bool attribute =
          g.delimiter == Delimiter::Bracket && k > 0 &&
          (is_punct(level[k - 1], '#') ||
           (is_punct(level[k - 1], '!') && k > 1 && is_punct(level[k - 2], '#')));
      if (!attribute) {
        work.push_back(to_trees(cx(), contents(g)));
      } else if (is_punct(level[k - 1], '#')) {
        // The program numbers its tokens in the order written: side by side means one apart.
        const std::uint32_t pound = level[k - 1].host_ref;
        if (pound != kNoHostRef && g.host_ref == pound + 1) {
          if (is_ours(g, false)) ++found.written;
        } else if (is_ours(g, true)) {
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
std::pair<TokenStream, std::vector<std::string>> split_errors(Trees trees) {
  std::vector<std::string> messages;
  while (trees.size() >= 3) {
    const Trees last(trees.end() - 3, trees.end());
    const std::optional<CompileError> e = as_compile_error(last);
    if (!e) break;
    messages.push_back(e->message);
    trees.pop_back();
    trees.pop_back();
    trees.pop_back();
  }
  return {stream_of(trees), messages};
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
  const Outcome again = run(p, Macro::Nested, TokenStream{}, item);
  const TokenStream second = stream_of(again.trees);
  if (encoded(second) != encoded(item)) {
    fail("nested: its own output changed", show(item) + "\nvs\n" + show(second));
  }
}

}  // namespace
}  // namespace cobaltfence::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cobaltfence;
  static const bool reports_off = setenv("CARGO_PKG_RUST_VERSION", "\xff", 1) == 0;
  (void)reports_off;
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
