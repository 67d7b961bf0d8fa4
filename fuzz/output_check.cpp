// Printing and classifying macro outputs for the fuzz targets' assertions.
#include "output_check.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "token_program.hpp"

namespace cobaltfence::fuzz {

namespace {

// Gives the fuzz targets a printable form of token streams and recognises the error shapes and
// messages they accept. top_level copies a stream's trees into a vector, and show, flatten and
// as_compile_error all fetch group contents through it, in the shared context cx(). show and
// flatten walk nested groups with a stack of their own instead of recursion, so deep input costs
// heap and not call stack. A check that does not hold is reported through fail, which does not
// return.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_span(std::string& out, const TokenTree& t) {
  out += '@';
  out += std::to_string(t.span.handle());
  if (t.host_ref == kNoHostRef) out += '*';
}

// show indexes both arrays with the numeric value of Delimiter, so their order must follow that
// enum, with the undelimited group last.
constexpr std::array<const char*, 4> kOpen = {"(", "{", "[", "\xC2\xAB"};
constexpr std::array<const char*, 4> kClose = {")", "}", "]", "\xC2\xBB"};

}  // namespace

// Compared as text, so it must change together with the format of show: one space between words,
// no span on closers, `j` on the joint first colon of `::`.
const std::string_view kLintAllow =
    "'#'@0* [@0* allow@0* (@0* clippy@0* ':'j@0* ':'@0* incompatible_msrv@0* ) ]";

Trees top_level(const TokenStream& stream) {
  const Array trees = to_trees(cx(), stream);
  const TokenTree* t = static_cast<const TokenTree*>(trees.data);
  return Trees(t, t + trees.size);
}

// Walks depth first: a group prints its opener and pushes its contents as a new level, and the
// closer follows when that level runs out, so an empty group still prints both, as in `(@5 )`. The
// outermost level has no closer.
std::string show(const Trees& top) {
  // One level per open group: its trees and the next one to print.
  struct Level {
    Trees trees;
    std::size_t next;
    const char* closer;
  };
  std::string out;
  auto word = [&out](std::string_view w) {
    if (!out.empty()) out += ' ';
    out += w;
  };
  std::vector<Level> stack;
  stack.push_back(Level{top, 0, nullptr});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.trees.size()) {
      if (level.closer != nullptr) word(level.closer);
      stack.pop_back();
      continue;
    }
    // next moves on before a group is pushed, so the walk resumes behind the group once its level
    // is popped.
    const TokenTree& t = level.trees[level.next++];
    std::string w;
    if (t.kind == TreeKind::Ident) {
      w = to_std(t.text);
    } else if (t.kind == TreeKind::Punct) {
      w = "'";
      append_utf8(w, t.ch);
      w += t.spacing == Spacing::Joint ? "'j" : "'";
    } else if (t.kind == TreeKind::Literal) {
      // A literal with a value prints that value unescaped; the others print their source text.
      w = t.value != nullptr ? "s\"" + to_std(*t.value) + "\"" : to_std(t.text);
    } else {
      const auto d = static_cast<std::size_t>(t.delimiter);
      w = kOpen[d];
      append_span(w, t);
      word(w);
      Trees inner = top_level(contents(t));
      stack.push_back(Level{std::move(inner), 0, kClose[d]});  // `level` is not used after this
      continue;
    }
    append_span(w, t);
    word(w);
  }
  return out;
}

std::string show(const TokenStream& stream) {
  return show(top_level(stream));
}

// Keeps source order: `a « b « c » » d` becomes `a b c d`, and an empty undelimited group
// vanishes. A group with a real delimiter is kept whole, so undelimited groups inside it stay.
Trees flatten(const TokenStream& stream) {
  Trees out;
  // Streams still to walk, innermost last, each with the next tree to look at.
  std::vector<std::pair<Trees, std::size_t>> stack;
  stack.emplace_back(top_level(stream), 0);
  while (!stack.empty()) {
    auto& [trees, next] = stack.back();
    if (next == trees.size()) {
      stack.pop_back();
      continue;
    }
    const TokenTree t = trees[next++];
    if (is_group(t, Delimiter::None)) {
      Trees inner = top_level(contents(t));
      stack.emplace_back(std::move(inner), 0);  // `trees` is not used after this
    } else {
      out.push_back(t);
    }
  }
  return out;
}

// Does not flatten: an error wrapped in an undelimited group, or followed by another tree, gives
// nullopt.
std::optional<CompileError> as_compile_error(const Trees& trees) {
  if (trees.size() != 3) return std::nullopt;
  const TokenTree& name = trees[0];
  const TokenTree& bang = trees[1];
  const TokenTree& braces = trees[2];
  if (!is_ident(name, "compile_error") || !is_punct(bang, '!') || bang.spacing != Spacing::Alone ||
      !is_group(braces, Delimiter::Brace)) {
    return std::nullopt;
  }
  const Trees inner = top_level(contents(braces));
  // A literal that has only source text and no value is refused here, which also keeps the
  // dereference below valid.
  if (inner.size() != 1 || inner[0].kind != TreeKind::Literal || inner[0].value == nullptr)
    return std::nullopt;
  // The name and `!` carry the start span, the braces and the message the end span.
  if (bang.span != name.span || inner[0].span != braces.span) return std::nullopt;
  return CompileError{to_std(*inner[0].value), name.span, braces.span};
}

// Fixed messages must match in full. Of a dated one the prefix is compared exactly and the date
// only by shape, so the result does not depend on the day of the run; 9999-99-99 would pass too.
bool is_known_message(std::string_view m) {
  static constexpr std::string_view kFixed[] = {
      "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`",
      "expected `(`",
      "expected `(` after `since`",
      "expected `(` after `before`",
      "expected `(` after `not`",
      "expected `(` after `any`",
      "expected `(` after `all`",
      "expected `,`",
      "unexpected token",
      "expected rustc release number, like 1.31",
      "selector is nested too deeply",
      "expected one or more attrs",
      "only allowed on a fn item",
  };
  for (std::string_view f : kFixed) {
    if (m == f) return true;
  }
  // The two messages that end in today's date, YYYY-MM-DD.
  static constexpr std::string_view kDated[] = {
      "expected rustc release number like 1.85, or nightly date like ",
      "expected nightly date, like ",
  };
  for (std::string_view d : kDated) {
    // The length test leaves exactly ten characters for date, so the loop sees every position of
    // YYYY-MM-DD, with dashes at 4 and 7.
    if (m.size() != d.size() + 10 || m.substr(0, d.size()) != d) continue;
    const std::string_view date = m.substr(d.size());
    bool ok = true;
    for (std::size_t k = 0; k < date.size(); ++k) {
      const bool dash = k == 4 || k == 7;
      ok = ok && (dash ? date[k] == '-' : date[k] >= '0' && date[k] <= '9');
    }
    if (ok) return true;
  }
  return false;
}

void fail(std::string_view what, std::string_view detail) {
  // The views need not end in a zero byte, hence the explicit lengths. Printing still stops early
  // at a zero byte inside the text.
  std::fprintf(stderr, "fuzz check failed: %.*s\n%.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace cobaltfence::fuzz
