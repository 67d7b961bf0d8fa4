// Stale gates: the check of each selector against the crate's rust-version, and the tokens that
// carry the warnings and the record of the dependency into a macro's output.
#include "macros/report.hpp"

#include "base/str.hpp"
#include "selector/stale.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence::report {

namespace {

// What a stale gate's note ends with, by Effect: when the selector always holds, then never.
constexpr const char* kEffects[] = {"the gate can go",
                                    "the attribute is always applied",
                                    "`const` is always inserted",
                                    "what the gate stands on is always kept",
                                    "the item is never compiled",
                                    "the attribute is never applied",
                                    "`const` is never inserted",
                                    "what the gate stands on is never compiled"};

// Token templates for `emit`: a word is an identifier, `$` the string literal given, `@` makes the
// next word's span the one given, `::` is a path separator, a bracket opens or closes a group, and
// any other character is a punctuation of its own. Everything else is at the call site.
//
// The record: an inert tool attribute, allowed on any item in any position but a macro's, whose
// value the compiler expands, so that the crate's dep-info names the variable and cargo expands
// the crate again when it changes. `env!` is safe: it is written only where the variable is set
// in this very compiler process.
constexpr const char* kRecord = "#[rustfmt::cobaltfence_rust_version=env!($)]";
// A warning's carrier: the use of a deprecated constant, at the selector, where the compiler puts
// the warning. Everything is in the unnamed constant's block, so no name reaches the user's code
// and two carriers side by side do not clash. (A path's warning stands at its last segment alone:
// it cannot cover several tokens.)
constexpr const char* kCarrier =
    "const _:()={#[deprecated(note=$)]const STALE_GATE:()=();let()=@STALE_GATE;};";
// A dropped item's only trace, which takes the record.
constexpr const char* kUnit = "const _:()=();";

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Appends the template's tokens to `out`.
void emit(Ctx& cx, TokenStream& out, const char* text, StrRef string, Span at) {
  TokenStream open[4];  // the groups being built, innermost last
  Delimiter delimiter[4];
  int depth = 0;
  bool spanned = false;
  for (const char* p = text; *p != '\0';) {
    TokenStream& s = depth == 0 ? out : open[depth - 1];
    const char c = *p;
    if (c == ' ') {
      ++p;
      continue;
    }
    if (is_word_char(c)) {
      const char* start = p;
      while (is_word_char(*p)) ++p;
      push(cx, s, make_ident(StrRef(start, p - start), spanned ? at : Span::call_site()));
      spanned = false;
      continue;
    }
    ++p;
    if (c == '@') {
      spanned = true;
    } else if (c == '$') {
      push(cx, s, make_string(cx, string));
    } else if (c == '(' || c == '[' || c == '{') {
      delimiter[depth] = c == '('   ? Delimiter::Parenthesis
                         : c == '[' ? Delimiter::Bracket
                                    : Delimiter::Brace;
      open[depth++] = TokenStream{};
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
      const TokenTree group = make_group(cx, delimiter[depth], open[depth]);
      push(cx, depth == 0 ? out : open[depth - 1], group);
    } else {
      push(cx, s,
           make_punct(static_cast<char32_t>(c),
                      c == ':' && *p == ':' ? Spacing::Joint : Spacing::Alone));
    }
  }
}

// Where an item lets a carrier stand.
enum class Place : std::uint8_t {
  Body,    // a function with a body, in whatever block it stands: inside the body
  Value,   // a constant with a value, which may be associated: around the value, in a block
  Beside,  // an item that only a module or a block can hold: after it, as an item
  None,  // an item that may stand in an impl, a trait or an extern block, where nothing unnamed can
};

struct Shape {
  Place place;
  bool macro;              // a macro's use or a macro_rules definition, which takes no record
  std::uint32_t value;     // Value: the index of the value's first tree
  const TokenTree* trees;  // the item's top level
  std::uint32_t size;
};

// The words that tell what an item is, each with its kind: `q` a qualifier, `f` fn, `c` const,
// `s` static, `e` extern, `u` union and auto (an item when a name follows), `b` an item that only
// a module or a block holds.
constexpr const char* kWords[] = {"qpub",   "qunsafe", "qasync",  "qsafe",  "qdefault", "ffn",
                                  "cconst", "sstatic", "eextern", "uunion", "uauto",    "bstruct",
                                  "benum",  "btrait",  "bimpl",   "bmod",   "buse"};

// The kind of trees[k] among kWords, or 0.
char kind_of(const TokenTree* t, std::uint32_t k, std::uint32_t n) {
  for (const char* w : kWords) {
    if (k < n && t[k].kind == TreeKind::Ident && t[k].text == StrRef(w + 1)) return w[0];
  }
  return 0;
}

// The index of the first tree after the item's outer attributes.
std::uint32_t attributes_end(const TokenTree* t, std::uint32_t n) {
  std::uint32_t k = 0;
  while (k + 1 < n && is_punct(t[k], '#') && is_group(t[k + 1], Delimiter::Bracket)) k += 2;
  return k;
}

// Whether a path and `!` start at trees[k]: a macro's use or a macro_rules definition, whose
// attributes' values the compiler never expands, so that the record cannot go on them. Looks at
// punctuation and kinds of trees only.
bool is_macro(const TokenTree* t, std::uint32_t n, std::uint32_t k) {
  for (k += k + 1 < n && is_punct(t[k], ':') ? 2 : 0; k < n && t[k].kind == TreeKind::Ident;
       k += 3) {
    if (k + 1 < n && is_punct(t[k + 1], '!')) return true;
    if (!(k + 2 < n && is_punct(t[k + 1], ':'))) return false;
  }
  return false;
}

Shape shape_of(Ctx& cx, const TokenStream& item) {
  const Array trees = to_trees(cx, item);
  const auto* t = static_cast<const TokenTree*>(trees.data);
  const std::uint32_t n = trees.size;
  Shape shape{Place::None, false, 0, t, n};
  std::uint32_t k = attributes_end(t, n);
  if (is_macro(t, n, k)) {
    shape.macro = true;
    // macro_rules stands in modules and blocks alone.
    if (t[k].text == "macro_rules") shape.place = Place::Beside;
    return shape;
  }
  for (;; ++k) {
    const char w = kind_of(t, k, n);
    const char next = kind_of(t, k + 1, n);
    if (w == 'q') {
      // `pub(crate)`.
      if (is_group(t[k + 1 < n ? k + 1 : k], Delimiter::Parenthesis)) ++k;
      continue;
    }
    // `const fn` and its kin.
    if (w == 'c' && (next == 'q' || next == 'f' || next == 'e')) continue;
    if (w == 'e') {
      // `extern crate`, an extern block, or the ABI of a function.
      const std::uint32_t j = k + 1 + (k + 1 < n && t[k + 1].kind == TreeKind::Literal ? 1 : 0);
      if (j < n && !is_ident(t[j], "crate") && !is_group(t[j], Delimiter::Brace)) {
        k = j - 1;
        continue;
      }
    }
    // The `=` of a static's or constant's value: the first outside any `<...>` of its type (`->`
    // closes none). An extern block's static has none, and so no static elsewhere lacks one.
    int depth = 0;
    for (std::uint32_t j = k + 1; (w == 'c' || w == 's') && j < n && shape.value == 0; ++j) {
      const bool joint = t[j - 1].kind == TreeKind::Punct && t[j - 1].spacing == Spacing::Joint;
      depth += is_punct(t[j], '<')                                     ? 1
               : is_punct(t[j], '>') && !(joint && t[j - 1].ch == '-') ? -1
                                                                       : 0;
      if (is_punct(t[j], '=') && depth <= 0 && !joint) shape.value = j + 1;
    }
    if (w == 'f' && is_group(t[n - 1], Delimiter::Brace)) shape.place = Place::Body;
    if (w == 'c' && shape.value != 0 && shape.value + 1 < n && is_punct(t[n - 1], ';')) {
      shape.place = Place::Value;
    }
    if (w == 'b' || w == 'e' || (w == 's' && shape.value != 0) ||
        (w == 'u' && k + 1 < n && t[k + 1].kind == TreeKind::Ident)) {
      shape.place = Place::Beside;
    }
    return shape;
  }
}

// `trees[from, to)` appended to `out`.
void copy(Ctx& cx, TokenStream& out, const TokenTree* trees, std::uint32_t from, std::uint32_t to) {
  array_append(cx.arena, out.trees, trees + from, to - from, sizeof(TokenTree));
}

}  // namespace

void check(Ctx& cx, Reports& r, const Expr& e, Effect effect, Span span,
           const TokenStream* written) {
  if (!stale::has_release_bound(e)) return;
  if (!r.read) {
    r.rust_version = rust_version::read();
    r.read = true;
  }
  const RustVersion& rv = r.rust_version;
  if (rv.recorded) r.record = true;
  if (!rv.checked) return;
  const stale::Verdict verdict = stale::decide(cx, e, rv.minimum);
  if (verdict == stale::Verdict::Live) return;
  const bool always = verdict == stale::Verdict::Always;
  const StrRef text = cat(cx.arena,
                          cat(cx.arena, "`", stale::display(cx, e),
                              always ? "` holds on every compiler that rust-version "
                                     : "` holds on no compiler that rust-version ",
                              rv.text),
                          " admits: ", kEffects[static_cast<int>(effect) + (always ? 0 : 4)]);
  if (written != nullptr) {
    const Array trees = to_trees(cx, *written);
    if (trees.size != 0) span = static_cast<const TokenTree*>(trees.data)->span;
  }
  *static_cast<Note*>(array_push(cx.arena, r.notes, sizeof(Note))) = Note{text, span};
}

TokenStream finish(Ctx& cx, const Reports& r, const TokenStream& attrs, const TokenStream& item,
                   bool kept) {
  TokenStream out{};
  const auto* notes = static_cast<const Note*>(r.notes.data);
  if (r.notes.size == 0 && kept) {
    // No report: the item goes out unchanged, and is looked at by shape only, to see a macro.
    const Array top = to_shape_trees(cx, item);
    const auto* t = static_cast<const TokenTree*>(top.data);
    if (r.record && !is_macro(t, top.size, attributes_end(t, top.size)))
      emit(cx, out, kRecord, "CARGO_PKG_RUST_VERSION", Span());
    extend(cx, out, attrs);
    extend(cx, out, item);
    return out;
  }
  const Shape shape = shape_of(cx, item);
  const TokenTree* t = shape.trees;
  const std::uint32_t n = shape.size;
  bool recorded = !r.record;  // the record is in `out`, or none is needed
  if (kept) {
    if (!recorded && !shape.macro) {
      emit(cx, out, kRecord, "CARGO_PKG_RUST_VERSION", Span());
      recorded = true;
    }
    extend(cx, out, attrs);
    if (shape.place == Place::Body || shape.place == Place::Value) {
      // A function's body, the carriers after its inner attributes; a constant's value as
      // `{ <carriers> (<value>) }`, the parentheses keeping a value such as `{ 1 } + 2` one
      // expression. `nested` has walked the body by shape already.
      const bool body = shape.place == Place::Body;
      copy(cx, out, t, 0, body ? n - 1 : shape.value);
      const Array inner = body ? to_shape_trees(cx, contents(t[n - 1])) : Array{};
      const auto* b = static_cast<const TokenTree*>(inner.data);
      std::uint32_t k = 0;
      while (k + 2 < inner.size && is_punct(b[k], '#') && is_punct(b[k + 1], '!')) k += 3;
      TokenStream block{};
      copy(cx, block, b, 0, k);
      for (std::uint32_t j = 0; j < r.notes.size; ++j) {
        emit(cx, block, kCarrier, notes[j].text, notes[j].span);
      }
      TokenStream value{};
      copy(cx, body ? block : value, body ? b : t, body ? k : shape.value,
           body ? inner.size : n - 1);
      if (!body) push(cx, block, make_group(cx, Delimiter::Parenthesis, value));
      push(cx, out, make_group(cx, Delimiter::Brace, block, body ? t[n - 1].span : Span()));
      if (!body) push(cx, out, t[n - 1]);
    } else {
      copy(cx, out, t, 0, n);
    }
  }
  if (shape.place != Place::Beside) return out;
  // Beside the item: each carrier takes the item's own `#[allow(...)]` attributes, so that what
  // silences the item silences its report too; the first takes the record if the item did not.
  for (std::uint32_t j = 0; j < r.notes.size || !recorded; ++j) {
    for (std::uint32_t k = 0;
         k + 1 < n && is_punct(t[k], '#') && is_group(t[k + 1], Delimiter::Bracket); k += 2) {
      const Array path = to_trees(cx, contents(t[k + 1]));
      if (path.size != 0 && is_ident(*static_cast<const TokenTree*>(path.data), "allow")) {
        copy(cx, out, t, k, k + 2);
      }
    }
    if (!recorded) emit(cx, out, kRecord, "CARGO_PKG_RUST_VERSION", Span());
    recorded = true;
    if (j < r.notes.size) {
      emit(cx, out, kCarrier, notes[j].text, notes[j].span);
    } else {
      emit(cx, out, kUnit, StrRef(), Span());
    }
  }
  return out;
}

}  // namespace cobaltfence::report
