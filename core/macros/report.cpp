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

// Token templates (push_template), every token at the call site.
//
// The record: an inert tool attribute, allowed on any item in any position but a macro's, whose
// value the compiler expands, so that the crate's dep-info names the variable and cargo expands
// the crate again when it changes. `env!` is safe: it is written only where the variable is set
// in this very compiler process.
constexpr const char* kRecord = "#[rustfmt::cobaltfence_rust_version = env!($)]";
// A warning's carrier: the use of a deprecated constant, at the selector, where the compiler puts
// the warning. Everything is in the unnamed constant's block, so no name reaches the user's code
// and two carriers side by side do not clash. (A path's warning stands at its last segment alone:
// it cannot cover several tokens.)
constexpr const char* kCarrier =
    "const _: () = { #[deprecated(note = $)] const STALE_GATE: () = (); let () = @STALE_GATE; };";

void emit(Ctx& cx, TokenStream& out, const char* text, StrRef string, Span at) {
  push_template(cx, out, text, Template{Span(), Span(), string, at, nullptr});
}

// Where an item lets a carrier stand.
enum class Place : std::uint8_t {
  Body,    // a function with a body, in whatever block it stands: inside the body
  Beside,  // an item that only a module or a block can hold: after it, as an item
  None,  // an item that may stand in an impl, a trait or an extern block, where nothing unnamed can
};

struct Shape {
  Place place;
  bool macro;              // a macro's use or a macro_rules definition, which takes no record
  const TokenTree* trees;  // the item's top level
  std::uint32_t size;
};

// The words that tell what an item is, each behind its kind: `q` a qualifier, `f` fn, `c` const,
// `e` extern, `b` an item that only a module or a block holds. Every other item (a static, a union,
// a type alias, a constant) gets no carrier.
constexpr const char* kWords[] = {"qpub",   "qunsafe", "qasync",  "qsafe",   "qdefault",
                                  "ffn",    "cconst",  "eextern", "bstruct", "benum",
                                  "btrait", "bimpl",   "bmod",    "buse"};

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

// With `by_shape`, the item's identifiers come without their texts: enough to see a macro, which
// is all a kept item without a note needs, and cheaper to fetch.
Shape shape_of(Ctx& cx, const TokenStream& item, bool by_shape) {
  const Array trees = by_shape ? to_shape_trees(cx, item) : to_trees(cx, item);
  const auto* t = static_cast<const TokenTree*>(trees.data);
  const std::uint32_t n = trees.size;
  Shape shape{Place::None, false, t, n};
  std::uint32_t k = attributes_end(t, n);
  // A path and `!`: a macro's use, or a macro_rules definition (which stands in modules and
  // blocks alone). The compiler never expands their attributes' values: they take no record, and
  // nor does an item a declarative macro passed whole (`$item`), which may be one.
  shape.macro = k < n && is_group(t[k], Delimiter::None);
  for (std::uint32_t j = k + (k + 1 < n && is_punct(t[k], ':') ? 2 : 0);
       !shape.macro && j < n && t[j].kind == TreeKind::Ident; j += 3) {
    shape.macro = j + 1 < n && is_punct(t[j + 1], '!');
    if (shape.macro && t[j].text == "macro_rules") shape.place = Place::Beside;
    if (shape.macro || !(j + 2 < n && is_punct(t[j + 1], ':'))) break;
  }
  // By shape, there are no words to read.
  for (; k < n && !shape.macro && !by_shape; ++k) {
    const char w = kind_of(t, k, n);
    const char next = kind_of(t, k + 1, n);
    // `pub(crate)`; `const fn` and its kin; the ABI of `extern "C" fn`.
    if (w == 'q' && k + 1 < n && is_group(t[k + 1], Delimiter::Parenthesis)) ++k;
    if (w == 'e' && k + 1 < n && t[k + 1].kind == TreeKind::Literal) ++k;
    if (w == 'q' || (w == 'c' && (next == 'q' || next == 'f' || next == 'e')) ||
        (w == 'e' && k + 1 < n && !is_ident(t[k + 1], "crate") &&
         !is_group(t[k + 1], Delimiter::Brace))) {
      continue;
    }
    if (w == 'f' && is_group(t[n - 1], Delimiter::Brace)) shape.place = Place::Body;
    if (w == 'b' || w == 'e') shape.place = Place::Beside;
    break;
  }
  return shape;
}

}  // namespace

void check(Ctx& cx, Reports& r, const Expr& e, Effect effect, Span span,
           const TokenStream* written) {
  if (!stale::has_release_bound(e)) return;
  if (!r.read) r.rust_version = rust_version::read();
  r.read = true;
  const Msrv& rv = r.rust_version;
  r.record = r.record || rv.recorded;
  const stale::Verdict verdict =
      rv.checked ? stale::decide(cx, e, rv.minimum) : stale::Verdict::Live;
  if (verdict == stale::Verdict::Live) return;
  const bool always = verdict == stale::Verdict::Always;
  const StrRef text = cat(cx.arena,
                          cat(cx.arena, "`", stale::display(cx, e),
                              always ? "` holds on every compiler that rust-version "
                                     : "` holds on no compiler that rust-version ",
                              rv.text),
                          " admits: ", kEffects[static_cast<int>(effect) + (always ? 0 : 4)]);
  const Array trees = written != nullptr ? to_trees(cx, *written) : Array{};
  if (trees.size != 0) span = static_cast<const TokenTree*>(trees.data)->span;
  *static_cast<Note*>(array_push(cx.arena, r.notes, sizeof(Note))) = Note{text, span};
}

TokenStream finish(Ctx& cx, const Reports& r, const TokenStream& attrs, const TokenStream& item,
                   bool kept) {
  TokenStream out{};
  const auto* notes = static_cast<const Note*>(r.notes.data);
  // Without a note the output is as it would be, but for the record on a kept item; a dropped item
  // is not read, and records nothing: finding whether it could carry the record would cost every
  // dropped call a fetch of its item.
  const Shape shape = (kept && r.record) || r.notes.size != 0
                          ? shape_of(cx, item, r.notes.size == 0)
                          : Shape{Place::None, false, nullptr, 0};
  const TokenTree* t = shape.trees;
  const std::uint32_t n = shape.size;
  bool recorded = !r.record;  // the record is in `out`, or none is needed
  if (kept) {
    if (!recorded && !shape.macro) emit(cx, out, kRecord, "CARGO_PKG_RUST_VERSION", Span());
    recorded = recorded || !shape.macro;
    extend(cx, out, attrs);
    if (shape.place != Place::Body || r.notes.size == 0) {
      extend(cx, out, item);
    } else {
      // The carriers go after the body's inner attributes; `nested` has walked the body by shape
      // already.
      array_append(cx.arena, out.trees, t, n - 1, sizeof(TokenTree));
      const Array inner = to_shape_trees(cx, contents(t[n - 1]));
      const auto* b = static_cast<const TokenTree*>(inner.data);
      std::uint32_t k = 0;
      while (k + 2 < inner.size && is_punct(b[k], '#') && is_punct(b[k + 1], '!')) k += 3;
      TokenStream body{};
      array_append(cx.arena, body.trees, b, k, sizeof(TokenTree));
      for (std::uint32_t j = 0; j < r.notes.size; ++j) {
        emit(cx, body, kCarrier, notes[j].text, notes[j].span);
      }
      array_append(cx.arena, body.trees, b + k, inner.size - k, sizeof(TokenTree));
      push(cx, out, make_group(cx, Delimiter::Brace, body, t[n - 1].span));
    }
  }
  // Beside the item: each carrier takes the item's own `#[allow(...)]` attributes, so that what
  // silences the item silences its report too; the first takes the record if the item did not.
  for (std::uint32_t j = 0; shape.place == Place::Beside && j < r.notes.size; ++j) {
    for (std::uint32_t k = 0; k < attributes_end(t, n); k += 2) {
      const Array path = to_trees(cx, contents(t[k + 1]));
      if (path.size != 0 && is_ident(*static_cast<const TokenTree*>(path.data), "allow")) {
        array_append(cx.arena, out.trees, t + k, 2, sizeof(TokenTree));
      }
    }
    if (!recorded) emit(cx, out, kRecord, "CARGO_PKG_RUST_VERSION", Span());
    recorded = true;
    emit(cx, out, kCarrier, notes[j].text, notes[j].span);
  }
  return out;
}

}  // namespace cobaltfence::report
