// The nested macro: a walk over every group of the item with an explicit stack, rewriting the
// attributes of ours and handing every group with nothing rewritten inside back as it was.
#include "macros/nested.hpp"

#include <cstdint>

#include "base/arena.hpp"
#include "base/str.hpp"
#include "macros/attr.hpp"
#include "macros/expand.hpp"
#include "macros/lib.hpp"
#include "macros/report.hpp"
#include "selector/expr.hpp"
#include "tokens/iter.hpp"
#include "tokens/token.hpp"

namespace cobaltfence::nested {

namespace {

// One stream being walked. Until something in it changes, `out` stays empty and the trees stay in
// `in`, so that a stream with nothing rewritten costs no copy; from the first change, `out` holds
// the trees before `flushed` as they come out, and the unchanged runs between changes follow in
// one copy each.
struct Frame {
  const TokenTree* in;
  std::uint32_t size;
  std::uint32_t pos;      // the next tree to look at
  std::uint32_t flushed;  // once changed: the trees before it are in `out`
  bool changed;
  TokenStream out;
};

// `f.out` with the trees [flushed, upto) appended, the `skip` trees from `upto` on left out (the
// caller puts what stands in their place).
TokenStream& flush(Ctx& cx, Frame& f, std::uint32_t upto, std::uint32_t skip) {
  if (!f.changed) {
    f.changed = true;
    reserve(cx, f.out, f.size);
  }
  array_append(cx.arena, f.out.trees, f.in + f.flushed, upto - f.flushed, sizeof(TokenTree));
  f.flushed = upto + skip;
  return f.out;
}

void add_error(Ctx& cx, Array& errors, const Error& error) {
  *static_cast<Error*>(array_push(cx.arena, errors, sizeof(Error))) = error;
}

// The call's error, appended to `errors`. An error at the call site means "at the end of the
// arguments" to the item macros, whose call site is their attribute; here that is the attribute
// written inside the item.
void add_attribute_error(Ctx& cx, Array& errors, Span pound, Span bracket) {
  Error e = cx.error;
  if (e.start_span == Span::call_site()) e.start_span = pound;
  if (e.end_span == Span::call_site()) e.end_span = bracket;
  add_error(cx, errors, e);
}

// The attribute `# [ ... ]` at `f.pos`: left in `f` as written when it is not ours (or is
// `attr(..., const)`), otherwise replaced there by what stands for it (nothing when it is removed).
void attribute(Ctx& cx, Frame& f, Array& errors, report::Reports& reports) {
  const Span pound = f.in[f.pos].span;
  const TokenTree& bracket = f.in[f.pos + 1];
  const Array path_trees = to_trees(cx, contents(bracket));
  const TokenTree* path = static_cast<const TokenTree*>(path_trees.data);
  const std::uint32_t n = path_trees.size;
  // Ours under `cobaltfence` or the name the user's crate gives it.
  std::uint32_t k, found;
  if (!report::names_ours(cx, reports, path, n, &k, &found)) return;
  const TokenTree& name_ident = path[k];
  // Ours are the gates, attr and nested; cfg is a function-like macro, no attribute.
  if (found == static_cast<std::uint32_t>(Macro::Cfg)) return;
  const Macro name = static_cast<Macro>(found);
  const Span span = bracket.span;

  // After the name: nothing, or one delimited group holding the arguments, as the compiler hands
  // an attribute macro its arguments.
  k += 1;
  const TokenTree* args = nullptr;
  if (k < n && path[k].kind == TreeKind::Group && path[k].delimiter != Delimiter::None) {
    args = &path[k];
    ++k;
  }
  if (k < n) {
    add_error(cx, errors, Error::new_(path[k].span, "unexpected token"));
    flush(cx, f, f.pos, 2);
    return;
  }
  Array arg_trees{};
  if (args != nullptr) arg_trees = to_trees(cx, contents(*args));
  const TokenTree* arg = static_cast<const TokenTree*>(arg_trees.data);
  const TokenStream arg_stream{arg_trees, Array{}};

  if (name == Macro::Nested) {
    // Everything inside has been rewritten already: the inner attribute has nothing to add.
    if (arg_trees.size != 0) add_error(cx, errors, Error::new_(arg[0].span, "unexpected token"));
    flush(cx, f, f.pos, 2);
    return;
  }
  if (name == Macro::Attr) {
    Args parsed;
    if (!attr::parse(cx, arg_stream, &parsed)) {
      add_attribute_error(cx, errors, pound, span);
      flush(cx, f, f.pos, 2);
      return;
    }
    // Making a function const is the attr macro's own work, on the function it stands on.
    if (parsed.then.kind == Then::Kind::Const) return;
    report::check(cx, reports, parsed.condition, report::Effect::Attribute, parsed.selector_span);
    TokenStream& out = flush(cx, f, f.pos, 2);
    if (parsed.condition.eval(COBALTFENCE)) {
      expand::push_allow_attribute(cx, out, pound, span);
      expand::push_cfg_attr_attribute(cx, out, parsed.then.tokens, pound, span);
    }
    return;
  }

  // A gate. `since(1.80)`, the commonest, is decided from the literal's text, as the item macros
  // do; every other is `name(args)`, or the bare `name` when there are no arguments, read as the
  // gating macros read it.
  Expr condition;
  if (!(arg_trees.size == 1 && arg[0].kind == TreeKind::Literal &&
        (name == Macro::Since || name == Macro::Before) &&
        expand::release_gate(name == Macro::Since, arg[0].text, &condition))) {
    TokenStream selector{};
    reserve(cx, selector, 2);
    push(cx, selector, name_ident);
    if (arg_trees.size != 0) {
      push(cx, selector, make_group(cx, Delimiter::Parenthesis, arg_stream, args->span));
    }
    IterImpl cursor = iter::new_(cx, selector);
    if (!expr::parse(cx, cursor, &condition) || !token::parse_end(cx, cursor)) {
      add_attribute_error(cx, errors, pound, span);
      flush(cx, f, f.pos, 2);
      return;
    }
  }
  // Only a selector with arguments can compare the release.
  if (arg_trees.size != 0) {
    report::check(cx, reports, condition, report::Effect::Nested, arg[0].span);
  }
  TokenStream& out = flush(cx, f, f.pos, 2);
  if (condition.eval(COBALTFENCE)) {
    expand::push_allow_attribute(cx, out, pound, span);
  } else {
    expand::push_cfg_false_attribute(cx, out, pound, span);
  }
}

}  // namespace

TokenStream rewrite(Ctx& cx, const TokenStream& item, Array& errors, report::Reports& reports) {
  // The frames of the groups open, innermost last. A frame's slot stays readable after its pop
  // (the arena frees nothing), until the next push reuses it.
  Array stack{};
  Frame* f = static_cast<Frame*>(array_push(cx.arena, stack, sizeof(Frame)));
  const Array root = to_shape_trees(cx, item);
  *f = Frame{static_cast<const TokenTree*>(root.data), root.size, 0, 0, false, TokenStream{}};
  for (;;) {
    if (f->pos == f->size) {
      if (stack.size == 1) break;
      --stack.size;
      Frame* parent = f - 1;
      if (f->changed) {
        flush(cx, *f, f->size, 0);
        const std::uint32_t at = parent->pos - 1;
        const TokenTree& old = parent->in[at];
        const TokenTree rebuilt = make_group(cx, old.delimiter, f->out, old.span);
        push(cx, flush(cx, *parent, at, 1), rebuilt);
      }
      // Otherwise the group stays as it was; a compiler group goes back by handle.
      f = parent;
      continue;
    }
    const std::uint32_t k = f->pos;
    const TokenTree& t = f->in[k];
    if (t.kind == TreeKind::Group) {
      f->pos = k + 1;
      const Array inner = to_shape_trees(cx, contents(t));
      if (inner.size != 0) {
        f = static_cast<Frame*>(array_push(cx.arena, stack, sizeof(Frame)));
        *f = Frame{
            static_cast<const TokenTree*>(inner.data), inner.size, 0, 0, false, TokenStream{}};
      }
      continue;
    }
    if (t.kind == TreeKind::Punct && t.ch == '#' && k + 1 < f->size) {
      const TokenTree& next = f->in[k + 1];
      if (is_group(next, Delimiter::Bracket)) {
        attribute(cx, *f, errors, reports);
        f->pos = k + 2;
        continue;
      }
      // An inner attribute is never ours: left as written, and not looked into.
      if (is_punct(next, '!') && k + 2 < f->size && is_group(f->in[k + 2], Delimiter::Bracket)) {
        f->pos = k + 3;
        continue;
      }
    }
    f->pos = k + 1;
  }
  if (!f->changed) {
    // The trees as they came, in a view with no room to spare, so that neither `item` nor this
    // stream grows into the other's trees.
    return TokenStream{Array{const_cast<TokenTree*>(f->in), f->size, f->size}, Array{}};
  }
  flush(cx, *f, f->size, 0);
  return f->out;
}

TokenStream expand(Ctx& cx, const TokenStream& args, const TokenStream& item) {
  Array errors{};
  IterImpl cursor = iter::new_(cx, args);
  if (!token::parse_end(cx, cursor)) add_error(cx, errors, cx.error);
  report::Reports reports{};
  report::open(reports);
  // A report beside the item or in its body needs to know what the item is: under a declared
  // rust-version its top level is read with its texts, which the walk does not fetch. Elsewhere it
  // is read by shape, and a report takes the carrier that stands anywhere.
  const bool texts = reports.rust_version.release;
  const Array top = texts ? to_trees(cx, item) : to_shape_trees(cx, item);
  const TokenStream root{top, Array{}};
  TokenStream out = rewrite(cx, root, errors, reports);
  // What nested only looked at goes back as the compiler's stream.
  const bool unchanged = out.trees.data == top.data && out.splices.size == 0;
  if (unchanged) out = item;
  // The item nested stands on is kept: the record goes on it, and the carriers in its body, beside
  // it or after it.
  if (reports.record || reports.notes.size != 0) {
    const Array trees = unchanged ? top : out.trees;
    const report::Top read{static_cast<const TokenTree*>(trees.data), trees.size, texts};
    out = report::finish(cx, reports, {}, out, true, &read);
  }
  const Error* e = static_cast<const Error*>(errors.data);
  for (std::uint32_t k = 0; k < errors.size; ++k) extend(cx, out, into_compile_error(cx, e[k]));
  return out;
}

}  // namespace cobaltfence::nested
