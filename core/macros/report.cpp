// Stale gates: the check of each selector against the crate's rust-version, and the tokens that
// carry the warnings and the record of the dependency into a macro's output.
#include "macros/report.hpp"

#include "base/str.hpp"
#include "selector/stale.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence::report {

namespace {

// The end of each message, by Effect: when the selector always holds, and when it never does.
constexpr StrRef kAlways[] = {"the gate can go", "the attribute is always applied",
                              "`const` is always inserted",
                              "what the gate stands on is always kept"};
constexpr StrRef kNever[] = {"the item is never compiled", "the attribute is never applied",
                             "`const` is never inserted",
                             "what the gate stands on is never compiled"};

// Where an item lets a carrier stand.
enum class Place : std::uint8_t {
  Body,    // a function with a body, in whatever block it stands: inside the body
  Value,   // a constant with a value, which may be associated: inside a block around the value
  Beside,  // an item that only a module or a block can hold: after it, as an item
  None,  // an item that may stand in an impl, a trait or an extern block, where nothing unnamed can
};

struct Shape {
  Place place;
  const TokenTree* trees;  // the item's top level
  std::uint32_t size;
  std::uint32_t value;  // Value: the index of the value's first tree
};

// Builds token runs at the call site.
struct Out {
  Ctx& cx;
  TokenStream s;
  void ident(StrRef text) { push(cx, s, make_ident(text, Span::call_site())); }
  void punct(char c, Spacing spacing = Spacing::Alone) {
    push(cx, s, make_punct(static_cast<char32_t>(c), spacing));
  }
  void path_sep() {
    punct(':', Spacing::Joint);
    punct(':');
  }
  void group(Delimiter d, const TokenStream& inner) { push(cx, s, make_group(cx, d, inner)); }
  void unit() { group(Delimiter::Parenthesis, TokenStream{}); }
  void string(StrRef value) { push(cx, s, make_string(cx, value)); }
  // `#[<inner>]`
  void attribute(const TokenStream& inner) {
    punct('#');
    group(Delimiter::Bracket, inner);
  }
};

// `#[rustfmt::cobaltfence_rust_version = env!("CARGO_PKG_RUST_VERSION")]`: an inert tool attribute,
// allowed on any item in any position, whose value the compiler expands, so that the crate's
// dep-info names the variable and cargo expands the crate again when it changes. `env!` is safe:
// it is written only when the variable is set in this very compiler process.
void push_record(Ctx& cx, TokenStream& s) {
  Out call{cx, {}};
  call.string("CARGO_PKG_RUST_VERSION");
  Out inner{cx, {}};
  inner.ident("rustfmt");
  inner.path_sep();
  inner.ident("cobaltfence_rust_version");
  inner.punct('=');
  inner.ident("env");
  inner.punct('!');
  inner.group(Delimiter::Parenthesis, call.s);
  Out out{cx, s};
  out.attribute(inner.s);
  s = out.s;
}

// `const _: () = { #[deprecated(note = "<note>")] const STALE_GATE: () = (); let () = STALE_GATE;
// };` with the last STALE_GATE at the note's span, where the compiler puts the warning (a path's
// warning stands at its last segment alone, so it cannot cover several tokens). The constant's
// scope is the unnamed constant's block, so no name reaches the user's code, and two carriers side
// by side do not clash.
void push_carrier(Ctx& cx, TokenStream& s, const Note& note) {
  Out args{cx, {}};
  args.ident("note");
  args.punct('=');
  args.string(note.text);
  Out deprecated{cx, {}};
  deprecated.ident("deprecated");
  deprecated.group(Delimiter::Parenthesis, args.s);

  Out block{cx, {}};
  block.attribute(deprecated.s);
  block.ident("const");
  block.ident("STALE_GATE");
  block.punct(':');
  block.unit();
  block.punct('=');
  block.unit();
  block.punct(';');
  block.ident("let");
  block.unit();
  block.punct('=');
  push(cx, block.s, make_ident("STALE_GATE", note.span));
  block.punct(';');

  Out out{cx, s};
  out.ident("const");
  out.ident("_");
  out.punct(':');
  out.unit();
  out.punct('=');
  out.group(Delimiter::Brace, block.s);
  out.punct(';');
  s = out.s;
}

bool is_word(const TokenTree& t, StrRef text) {
  return is_ident(t, text);
}

// The index of the `=` that starts the value of the static or constant whose type begins at
// trees[from]: the first `=` outside any `<...>` of the type; 0 when there is none (an extern
// block's static, a trait's constant without a default).
std::uint32_t initializer(const TokenTree* t, std::uint32_t n, std::uint32_t from) {
  int depth = 0;
  for (std::uint32_t k = from; k < n; ++k) {
    if (t[k].kind != TreeKind::Punct) continue;
    const bool after_joint =
        k > 0 && t[k - 1].kind == TreeKind::Punct && t[k - 1].spacing == Spacing::Joint;
    if (t[k].ch == '<') ++depth;
    // `->` in a function pointer type closes nothing.
    if (t[k].ch == '>' && !(after_joint && t[k - 1].ch == '-')) --depth;
    if (t[k].ch == '=' && depth <= 0 && !after_joint) return k;
  }
  return 0;
}

// Whether the item is a macro's use or a macro_rules definition: a path and `!` after the
// attributes. Their attributes' values are never expanded, so the record cannot go on them. Looks
// at punctuation and the kinds of trees only.
bool is_macro(const TokenTree* t, std::uint32_t n) {
  std::uint32_t k = 0;
  while (k + 1 < n && is_punct(t[k], '#') && is_group(t[k + 1], Delimiter::Bracket)) k += 2;
  if (k + 1 < n && is_punct(t[k], ':') && is_punct(t[k + 1], ':')) k += 2;
  while (k < n && t[k].kind == TreeKind::Ident) {
    if (k + 1 < n && is_punct(t[k + 1], '!')) return true;
    if (!(k + 3 < n && is_punct(t[k + 1], ':') && is_punct(t[k + 2], ':'))) return false;
    k += 3;
  }
  return false;
}

Place place_of(const TokenTree* t, std::uint32_t n, std::uint32_t* value) {
  std::uint32_t k = 0;
  while (k + 1 < n && is_punct(t[k], '#') && is_group(t[k + 1], Delimiter::Bracket)) k += 2;
  if (k < n && is_word(t[k], "pub")) {
    ++k;
    if (k < n && is_group(t[k], Delimiter::Parenthesis)) ++k;
  }
  // Qualifiers, up to the keyword that says what the item is.
  for (; k < n; ++k) {
    const TokenTree& w = t[k];
    if (w.kind != TreeKind::Ident) return Place::None;
    if (w.text == "fn") {
      return is_group(t[n - 1], Delimiter::Brace) ? Place::Body : Place::None;
    }
    if (w.text == "struct" || w.text == "enum" || w.text == "trait" || w.text == "impl" ||
        w.text == "mod" || w.text == "use" || w.text == "macro_rules") {
      return Place::Beside;
    }
    // No other static stands outside a module or a block than an extern block's.
    if (w.text == "static") return initializer(t, n, k + 1) != 0 ? Place::Beside : Place::None;
    if (w.text == "union" || w.text == "auto") {
      // `union U {...}` and `auto trait`; a `union` followed by anything else names something.
      return k + 1 < n && t[k + 1].kind == TreeKind::Ident ? Place::Beside : Place::None;
    }
    if (w.text == "extern") {
      // `extern crate`, an extern block (`extern "C" {...}`), or the ABI of a function.
      std::uint32_t j = k + 1;
      if (j < n && t[j].kind == TreeKind::Literal) ++j;
      if (j < n && (is_word(t[j], "crate") || is_group(t[j], Delimiter::Brace))) {
        return Place::Beside;
      }
      k = j - 1;
      continue;
    }
    if (w.text == "const") {
      // `const fn` and its kin go on; `const NAME: T = <value>;` may be an associated constant.
      if (k + 1 < n && t[k + 1].kind == TreeKind::Ident &&
          (t[k + 1].text == "fn" || t[k + 1].text == "unsafe" || t[k + 1].text == "async" ||
           t[k + 1].text == "extern")) {
        continue;
      }
      const std::uint32_t eq = initializer(t, n, k + 1);
      if (eq == 0 || eq + 2 >= n || !is_punct(t[n - 1], ';')) return Place::None;
      *value = eq + 1;
      return Place::Value;
    }
    if (w.text == "unsafe" || w.text == "async" || w.text == "safe" || w.text == "default") {
      continue;
    }
    return Place::None;
  }
  return Place::None;
}

Shape shape_of(Ctx& cx, const TokenStream& item) {
  const Array trees = to_trees(cx, item);
  const auto* t = static_cast<const TokenTree*>(trees.data);
  std::uint32_t value = 0;
  const Place place = trees.size == 0 ? Place::None : place_of(t, trees.size, &value);
  return Shape{place, t, trees.size, value};
}

// The function's body with a carrier for each note after its inner attributes.
TokenTree body_with_carriers(Ctx& cx, const TokenTree& body, const Array& notes) {
  // Only punctuation and groups are looked at; `nested` has walked the body by shape already.
  const Array inner = to_shape_trees(cx, contents(body));
  const auto* t = static_cast<const TokenTree*>(inner.data);
  std::uint32_t k = 0;
  while (k + 2 < inner.size && is_punct(t[k], '#') && is_punct(t[k + 1], '!') &&
         is_group(t[k + 2], Delimiter::Bracket)) {
    k += 3;
  }
  TokenStream s{};
  reserve(cx, s, inner.size + 8 * notes.size);
  array_append(cx.arena, s.trees, t, k, sizeof(TokenTree));
  const auto* n = static_cast<const Note*>(notes.data);
  for (std::uint32_t j = 0; j < notes.size; ++j) push_carrier(cx, s, n[j]);
  array_append(cx.arena, s.trees, t + k, inner.size - k, sizeof(TokenTree));
  return make_group(cx, Delimiter::Brace, s, body.span);
}

// `{ <carriers> (<value>) }` in place of the constant's value: the parentheses keep a value
// such as `{ 1 } + 2` one expression after the carriers.
void push_value_with_carriers(Ctx& cx, TokenStream& out, const Shape& shape, const Array& notes) {
  TokenStream block{};
  const auto* n = static_cast<const Note*>(notes.data);
  for (std::uint32_t j = 0; j < notes.size; ++j) push_carrier(cx, block, n[j]);
  TokenStream value{};
  array_append(cx.arena, value.trees, shape.trees + shape.value, shape.size - 1 - shape.value,
               sizeof(TokenTree));
  push(cx, block, make_group(cx, Delimiter::Parenthesis, value));
  push(cx, out, make_group(cx, Delimiter::Brace, block));
  push(cx, out, shape.trees[shape.size - 1]);
}

// The item's own `#[allow(...)]` attributes, for a carrier beside it, so that what silences the
// item silences its report too.
void push_allows(Ctx& cx, TokenStream& s, const Shape& shape) {
  const TokenTree* t = shape.trees;
  for (std::uint32_t k = 0;
       k + 1 < shape.size && is_punct(t[k], '#') && is_group(t[k + 1], Delimiter::Bracket);
       k += 2) {
    const Array path = to_trees(cx, contents(t[k + 1]));
    if (path.size == 0 || !is_word(*static_cast<const TokenTree*>(path.data), "allow")) continue;
    array_append(cx.arena, s.trees, t + k, 2, sizeof(TokenTree));
  }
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
  Array text{};
  text_push(cx.arena, text, '`');
  text_append(cx.arena, text, stale::display(cx, e));
  text_append(cx.arena, text,
              always ? "` holds on every compiler that rust-version "
                     : "` holds on no compiler that rust-version ");
  text_append(cx.arena, text, rv.text);
  text_append(cx.arena, text, " admits: ");
  text_append(cx.arena, text, (always ? kAlways : kNever)[static_cast<int>(effect)]);
  if (written != nullptr) {
    const Array trees = to_trees(cx, *written);
    if (trees.size != 0) span = static_cast<const TokenTree*>(trees.data)->span;
  }
  *static_cast<Note*>(array_push(cx.arena, r.notes, sizeof(Note))) = Note{text_view(text), span};
}

TokenStream finish(Ctx& cx, const Reports& r, const TokenStream& attrs, const TokenStream& item,
                   bool kept) {
  TokenStream out{};
  if (!r.record && r.notes.size == 0) {
    if (!kept) return out;
    extend(cx, out, attrs);
    extend(cx, out, item);
    return out;
  }
  if (r.notes.size == 0 && kept) {
    // Only the record: the item's top level is looked at by shape, to see a macro, and the item
    // goes out unchanged.
    const Array top = to_shape_trees(cx, item);
    if (!is_macro(static_cast<const TokenTree*>(top.data), top.size)) push_record(cx, out);
    extend(cx, out, attrs);
    extend(cx, out, item);
    return out;
  }
  const Shape shape = shape_of(cx, item);
  // Whether the record is in `out`, or none is needed.
  bool recorded = !r.record;
  if (kept) {
    if (!recorded && !is_macro(shape.trees, shape.size)) {
      push_record(cx, out);
      recorded = true;
    }
    extend(cx, out, attrs);
    if (shape.place == Place::Body) {
      array_append(cx.arena, out.trees, shape.trees, shape.size - 1, sizeof(TokenTree));
      push(cx, out, body_with_carriers(cx, shape.trees[shape.size - 1], r.notes));
    } else if (shape.place == Place::Value) {
      array_append(cx.arena, out.trees, shape.trees, shape.value, sizeof(TokenTree));
      push_value_with_carriers(cx, out, shape, r.notes);
    } else {
      array_append(cx.arena, out.trees, shape.trees, shape.size, sizeof(TokenTree));
    }
  }
  if (shape.place != Place::Beside) return out;
  // Beside the item, the record goes on the first carrier when the item does not carry it.
  const auto* n = static_cast<const Note*>(r.notes.data);
  for (std::uint32_t j = 0; j < r.notes.size; ++j) {
    push_allows(cx, out, shape);
    if (!recorded) {
      push_record(cx, out);
      recorded = true;
    }
    push_carrier(cx, out, n[j]);
  }
  if (!recorded) {
    // A dropped item's only trace: `const _: () = ();` with the record.
    push_record(cx, out);
    Out unit{cx, out};
    unit.ident("const");
    unit.ident("_");
    unit.punct(':');
    unit.unit();
    unit.punct('=');
    unit.unit();
    unit.punct(';');
    out = unit.s;
  }
  return out;
}

}  // namespace cobaltfence::report
