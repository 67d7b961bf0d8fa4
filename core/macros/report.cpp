// Stale gates: the check of each selector against the compilers the crate admits, and the tokens
// that carry the warnings and the record of the dependency into a macro's output.
#include "macros/report.hpp"

#include "base/str.hpp"
#include "macros/crate_name.hpp"
#include "macros/lib.hpp"
#include "selector/stale.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence::report {

namespace {

// The oldest compiler that builds cobaltfence, so the oldest any crate on it is compiled by.
constexpr Release kFloor{63, false, 0};

// What a stale gate's note ends with, by Effect.
struct EffectText {
  const char* always;
  const char* never;
};
constexpr EffectText kEffects[] = {
    {"the gate can go", "the item is never compiled"},
    {"the attribute is always applied", "the attribute is never applied"},
    {"`const` is always inserted", "`const` is never inserted"},
    {"what the gate stands on is always kept", "what the gate stands on is never compiled"},
};

// Which compilers decided a verdict, which its message names.
enum class Limit : std::uint8_t {
  Every,     // every compiler whatsoever
  Floor,     // those cobaltfence builds on
  Declared,  // those the rust-version the crate declares admits
};

// Token templates (push_template), every token at the call site.
//
// The record: an inert tool attribute, allowed on any item in any position but a macro's, whose
// value the compiler expands, so that the crate's dep-info names the variable and cargo expands
// the crate again when it changes. `env!` is safe: it is written only where the variable is set
// in this very compiler process.
constexpr const char* kRecord = "#[rustfmt::cobaltfence_rust_version = env!($)]";
// A warning's carrier beside an item: the use of a deprecated constant, at the selector, where the
// compiler puts the warning. Everything is in the unnamed constant's block, so no name reaches the
// user's code and two carriers side by side do not clash. (A path's warning stands at its last
// segment alone: it cannot cover several tokens.)
constexpr const char* kCarrier =
    "const _: () = { #[deprecated(note = $)] const STALE_GATE: () = (); let () = @STALE_GATE; };";
// The carrier that stands in any item position: the hidden deprecated macros of src/lib.rs, which
// expand to nothing and whose notes are fixed.
constexpr StrRef kMacroCarriers[] = {"__stale_never", "__stale_always"};

void emit(Ctx& cx, TokenStream& out, const char* text, StrRef string, Span at) {
  push_template(cx, out, text, Template{Span(), Span(), string, at, nullptr});
}

// `::<crate>::__stale_…!{}`, every token at the note's span: the compiler's warning then covers
// the whole path, at the selector.
void emit_macro_carrier(Ctx& cx, TokenStream& out, StrRef crate, const Note& note) {
  for (int segment = 0; segment < 2; ++segment) {
    push(cx, out, make_punct(':', Spacing::Joint, note.span));
    push(cx, out, make_punct(':', Spacing::Alone, note.span));
    push(cx, out, make_ident(segment == 0 ? crate : kMacroCarriers[note.always], note.span));
  }
  push(cx, out, make_punct('!', Spacing::Alone, note.span));
  push(cx, out, make_group(cx, Delimiter::Brace, TokenStream{}, note.span));
}

// Where an item lets a carrier stand.
enum class Place : std::uint8_t {
  Body,      // a function with a body, in whatever block it stands: inside the body
  Beside,    // an item that only a module or a block can hold: after it, as an item
  Anywhere,  // an item that may stand in an impl, a trait or an extern block: the macro carrier
};

struct Shape {
  Place place;
  bool macro;  // a macro's use or a macro_rules definition, which takes no record
};

// The words that tell what an item is.
enum class WordKind : std::uint8_t {
  None,       // no word of these
  Qualifier,  // before the word that says what the item is
  Fn,
  Const,   // a constant, or a qualifier of a function
  Extern,  // a qualifier of a function, `extern crate` or an extern block
  Static,  // with an initializer only in a module or a block, without one in an extern block
  Union,   // a contextual keyword: a union only before its name
  Beside,  // an item that only a module or a block holds
};

struct Word {
  StrRef text;
  WordKind kind;
};

constexpr Word kWords[] = {
    {"pub", WordKind::Qualifier},  {"unsafe", WordKind::Qualifier},  {"async", WordKind::Qualifier},
    {"safe", WordKind::Qualifier}, {"default", WordKind::Qualifier}, {"fn", WordKind::Fn},
    {"const", WordKind::Const},    {"extern", WordKind::Extern},     {"static", WordKind::Static},
    {"union", WordKind::Union},    {"struct", WordKind::Beside},     {"enum", WordKind::Beside},
    {"trait", WordKind::Beside},   {"impl", WordKind::Beside},       {"mod", WordKind::Beside},
    {"use", WordKind::Beside}};

// The kind of trees[k] among kWords.
WordKind word_at(const TokenTree* t, std::uint32_t k, std::uint32_t n) {
  if (k >= n || t[k].kind != TreeKind::Ident) return WordKind::None;
  for (const Word& w : kWords) {
    if (t[k].text == w.text) return w.kind;
  }
  return WordKind::None;
}

// The index of the first tree after the item's outer attributes.
std::uint32_t attributes_end(const TokenTree* t, std::uint32_t n) {
  std::uint32_t k = 0;
  while (k + 1 < n && is_punct(t[k], '#') && is_group(t[k + 1], Delimiter::Bracket)) k += 2;
  return k;
}

// Whether one of the item's outer attributes is `allow(..., <lint>, ...)`.
bool allows(Ctx& cx, const TokenTree* t, std::uint32_t n, StrRef lint) {
  for (std::uint32_t k = 0; k < attributes_end(t, n); k += 2) {
    const Array attribute = to_trees(cx, contents(t[k + 1]));
    const auto* a = static_cast<const TokenTree*>(attribute.data);
    if (attribute.size != 2 || !is_ident(a[0], "allow") || !is_paren_group(a[1])) continue;
    const Array lints = to_trees(cx, contents(a[1]));
    for (std::uint32_t j = 0; j < lints.size; ++j) {
      if (is_ident(static_cast<const TokenTree*>(lints.data)[j], lint)) return true;
    }
  }
  return false;
}

// What the item of top-level trees `t` is, for its carriers. Without `texts` (a walk by shape),
// the identifiers have none: enough to see a macro, which is all a kept item without a note needs.
Shape shape_of(const TokenTree* t, std::uint32_t n, bool texts) {
  Shape shape{Place::Anywhere, false};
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
  for (; k < n && !shape.macro && texts; ++k) {
    const WordKind w = word_at(t, k, n);
    const WordKind next = word_at(t, k + 1, n);
    // `pub(crate)`; `const fn` and its kin; the ABI of `extern "C" fn`.
    if (w == WordKind::Qualifier && k + 1 < n && is_paren_group(t[k + 1])) ++k;
    if (w == WordKind::Extern && k + 1 < n && t[k + 1].kind == TreeKind::Literal) ++k;
    const bool qualifies_fn =
        next == WordKind::Qualifier || next == WordKind::Fn || next == WordKind::Extern;
    if (w == WordKind::Qualifier || (w == WordKind::Const && qualifies_fn) ||
        (w == WordKind::Extern && k + 1 < n && !is_ident(t[k + 1], "crate") &&
         !is_group(t[k + 1], Delimiter::Brace))) {
      continue;
    }
    if (w == WordKind::Fn && is_group(t[n - 1], Delimiter::Brace)) shape.place = Place::Body;
    if (w == WordKind::Beside || w == WordKind::Extern) shape.place = Place::Beside;
    // A static with a value (a top-level `=`), and a union before its name.
    for (std::uint32_t j = k + 1; w == WordKind::Static && j < n; ++j) {
      if (is_punct(t[j], '=')) shape.place = Place::Beside;
    }
    if (w == WordKind::Union && k + 1 < n && t[k + 1].kind == TreeKind::Ident) {
      shape.place = Place::Beside;
    }
    break;
  }
  return shape;
}

// The verdict over the compilers the crate admits, and which of them decided it: the admitted
// ones, or every compiler whatsoever where the answer is the same on all of them (a selector
// live over the admitted compilers is live over all of them, so that is asked only of a stale one).
stale::Verdict judge(Ctx& cx, const Reports& r, const Expr& e, Limit* limit) {
  const Msrv& rv = r.rust_version;
  const bool own = rv.release && rv.minimum.minor >= kFloor.minor;
  *limit = own ? Limit::Declared : Limit::Floor;
  const stale::Verdict verdict = stale::decide(cx, e, own ? rv.minimum : kFloor);
  if (verdict != stale::Verdict::Live &&
      stale::decide(cx, e, Release{0, false, 0}) != stale::Verdict::Live) {
    *limit = Limit::Every;
  }
  return verdict;
}

// `<shown> holds on every compiler that rust-version 1.70 admits: <effect>`.
StrRef message(Ctx& cx, const Reports& r, const Array& shown, bool together, bool always,
               Limit limit, Effect effect) {
  Array out = shown;
  text_append(cx.arena, out, together ? " hold together on " : " holds on ");
  text_append(cx.arena, out, always ? "every compiler" : "no compiler");
  if (limit == Limit::Declared) {
    text_append(cx.arena, out, " that rust-version ");
    text_append(cx.arena, out, r.rust_version.text);
    text_append(cx.arena, out, " admits");
  } else if (limit == Limit::Floor) {
    text_append(cx.arena, out, " that cobaltfence supports (1.63 and later)");
  }
  text_append(cx.arena, out, ": ");
  const EffectText& ends = kEffects[static_cast<int>(effect)];
  text_append(cx.arena, out, always ? ends.always : ends.never);
  return text_view(out);
}

// `` `<selector>` ``, appended to `out`.
void append_shown(Ctx& cx, Array& out, const Expr& e) {
  text_push(cx.arena, out, '`');
  text_append(cx.arena, out, stale::display(cx, e));
  text_push(cx.arena, out, '`');
}

// Whether the name the user's crate gives cobaltfence is certain: read at the first question of a
// call, kept for the rest of it.
bool crate_known(Ctx& cx, Reports& r) {
  if (!r.crate.read) {
    r.crate.known = crate_name::read(cx, &r.crate.text);
    r.crate.read = true;
  }
  return r.crate.known;
}

bool is_path_sep(const TokenTree* t, std::uint32_t n, std::uint32_t k) {
  return k + 1 < n && is_punct(t[k], ':') && t[k].spacing == Spacing::Joint &&
         is_punct(t[k + 1], ':');
}

}  // namespace

void open(Reports& r) {
  if (r.open) return;
  r.rust_version = rust_version::read();
  r.open = true;
}

void check(Ctx& cx, Reports& r, const Expr& e, Effect effect, Span span) {
  open(r);
  const Msrv& rv = r.rust_version;
  // Only a selector that compares the release can change answer with the rust-version. (The
  // commonest, `since` or `before` a release, is seen without the walk.)
  const bool on_release = (e.kind == Expr::Kind::Since || e.kind == Expr::Kind::Before) &&
                          e.bound.kind() == Bound::Kind::Stable;
  if (rv.set && (on_release || stale::has_release_bound(e))) r.record = true;
  // A rust-version that cannot be read checks nothing.
  if (!rv.empty && !rv.release) return;
  Limit limit;
  const stale::Verdict verdict = judge(cx, r, e, &limit);
  if (verdict == stale::Verdict::Live) return;
  const bool always = verdict == stale::Verdict::Always;
  Array shown{};
  append_shown(cx, shown, e);
  const StrRef text = message(cx, r, shown, false, always, limit, effect);
  *static_cast<Note*>(array_push(cx.arena, r.notes, sizeof(Note))) = Note{text, span, always};
}

bool names_ours(Ctx& cx, Reports& r, const TokenTree* path, std::uint32_t n, std::uint32_t* name,
                std::uint32_t* macro) {
  static constexpr StrRef kCrate = "cobaltfence";
  const std::uint32_t k = is_path_sep(path, n, 0) ? 2 : 0;
  if (!(k + 3 < n && path[k].kind == TreeKind::Ident && is_path_sep(path, n, k + 1) &&
        path[k + 3].kind == TreeKind::Ident)) {
    return false;
  }
  // Sizes first: most paths inside `nested` name no macro of ours, and at -O0 the comparison of
  // texts is a call.
  const StrRef text = path[k + 3].text;
  std::uint32_t found = 0;
  while (found < kMacroCount &&
         !(text.size() == kMacroNames[found].size() && text == kMacroNames[found])) {
    ++found;
  }
  if (found == kMacroCount) return false;
  *name = k + 3;
  *macro = found;
  if (path[k].text == kCrate) return true;
  return crate_known(cx, r) && path[k].text == r.crate.text;
}

void check_stack(Ctx& cx, Reports& r, const Expr& own, Span span, const TokenTree* t,
                 std::uint32_t n) {
  open(r);
  if (!r.rust_version.empty && !r.rust_version.release) return;
  // The selectors of the gates on the item, this one first.
  Array gates{};
  *static_cast<Expr*>(array_push(cx.arena, gates, sizeof(Expr))) = own;
  for (std::uint32_t k = 0; k < attributes_end(t, n); k += 2) {
    const Array path_trees = to_trees(cx, contents(t[k + 1]));
    const auto* path = static_cast<const TokenTree*>(path_trees.data);
    std::uint32_t at, index;
    if (!names_ours(cx, r, path, path_trees.size, &at, &index)) continue;
    if (index > static_cast<std::uint32_t>(Macro::All)) continue;  // no gate
    const StrRef name = path[at].text;
    const bool has_args = at + 1 < path_trees.size;
    if (has_args && !(at + 2 == path_trees.size && is_paren_group(path[at + 1]))) continue;
    // A gate that cannot be read reports its own error when it expands.
    Expr e;
    if (!expr::parse_call(cx, name, has_args ? &path[at + 1] : nullptr, &e)) continue;
    *static_cast<Expr*>(array_push(cx.arena, gates, sizeof(Expr))) = e;
  }
  if (gates.size == 1) return;
  r.stacked = true;
  const auto* g = static_cast<const Expr*>(gates.data);
  Limit limit;
  // A single gate that holds on no compiler says so itself, and so does the next gate when those
  // below this one hold together on none.
  for (std::uint32_t k = 0; k < gates.size; ++k) {
    if (judge(cx, r, g[k], &limit) == stale::Verdict::Never) return;
  }
  if (gates.size > 2 && judge(cx, r, Expr::group(Expr::Kind::All, g + 1, gates.size - 1), &limit) ==
                            stale::Verdict::Never) {
    return;
  }
  if (judge(cx, r, Expr::group(Expr::Kind::All, g, gates.size), &limit) != stale::Verdict::Never) {
    return;
  }
  Array shown{};
  for (std::uint32_t k = 0; k < gates.size; ++k) {
    if (k > 0) text_append(cx.arena, shown, k + 1 == gates.size ? " and " : ", ");
    append_shown(cx, shown, g[k]);
  }
  if (limit == Limit::Declared && r.rust_version.set) r.record = true;
  const StrRef text = message(cx, r, shown, true, false, limit, Effect::Gate);
  *static_cast<Note*>(array_push(cx.arena, r.notes, sizeof(Note))) = Note{text, span, false};
}

TokenStream finish(Ctx& cx, Reports& r, const TokenStream& attrs, const TokenStream& item,
                   bool kept, const Top* top) {
  TokenStream out{};
  const auto* notes = static_cast<const Note*>(r.notes.data);
  // Without a note the output is as it would be, but for the record on a kept item.
  Shape shape{Place::Anywhere, false};
  Top read{nullptr, 0, r.notes.size != 0};
  if ((kept && r.record) || r.notes.size != 0) {
    if (top == nullptr) {
      const Array trees = read.texts ? to_trees(cx, item) : to_shape_trees(cx, item);
      read = Top{static_cast<const TokenTree*>(trees.data), trees.size, read.texts};
      top = &read;
    }
    shape = shape_of(top->trees, top->size, top->texts);
  } else {
    top = &read;
  }
  const TokenTree* t = top->trees;
  const std::uint32_t n = top->size;
  // A body holds the carriers only where the item is kept for good: a gate below this one may
  // still drop it.
  if (shape.place == Place::Body && (!kept || r.stacked)) shape.place = Place::Anywhere;
  enum class Record : std::uint8_t {
    Needless,
    Due,
    Written
  } record = r.record ? Record::Due : Record::Needless;
  if (kept) {
    if (record == Record::Due && !shape.macro) {
      emit(cx, out, kRecord, "CARGO_PKG_RUST_VERSION", Span());
      record = Record::Written;
    }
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
  if (r.notes.size == 0) return out;
  if (shape.place == Place::Beside) {
    // Each carrier takes the item's own `#[allow(...)]` attributes, so that what silences the item
    // silences its report too; the first takes the record if the item did not.
    for (std::uint32_t j = 0; j < r.notes.size; ++j) {
      for (std::uint32_t k = 0; k < attributes_end(t, n); k += 2) {
        const Array path = to_trees(cx, contents(t[k + 1]));
        if (path.size != 0 && is_ident(*static_cast<const TokenTree*>(path.data), "allow")) {
          array_append(cx.arena, out.trees, t + k, 2, sizeof(TokenTree));
        }
      }
      if (record == Record::Due) emit(cx, out, kRecord, "CARGO_PKG_RUST_VERSION", Span());
      record = Record::Written;
      emit(cx, out, kCarrier, notes[j].text, notes[j].span);
    }
  } else if (shape.place == Place::Anywhere) {
    // The compiler ignores an attribute on a macro's use: the item's `allow(deprecated)` silences
    // the report by leaving it out. Under a name that is not certain, a carrier could fail to
    // resolve, so there is none.
    if (allows(cx, t, n, "deprecated")) return out;
    for (std::uint32_t j = 0; crate_known(cx, r) && j < r.notes.size; ++j) {
      emit_macro_carrier(cx, out, r.crate.text, notes[j]);
    }
  }
  return out;
}

}  // namespace cobaltfence::report
