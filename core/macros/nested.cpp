// The nested macro: a walk over every group of the item with an explicit stack, rewriting the
// attributes of ours and handing every group with nothing rewritten inside back as it was.
#include "macros/nested.hpp"

#include "base/opt.hpp"
#include "base/str.hpp"
#include "macros/attr.hpp"
#include "macros/expand.hpp"
#include "macros/lib.hpp"
#include "selector/expr.hpp"
#include "tokens/host.hpp"
#include "tokens/iter.hpp"
#include "tokens/token.hpp"

namespace cobaltfence::nested {

namespace {

COBALTFENCE_ALWAYS_INLINE inline bool is_punct(const TokenTree& t, char32_t ch) {
  const Punct* p = t.punct();
  return p != nullptr && p->as_char() == ch;
}

COBALTFENCE_ALWAYS_INLINE inline bool is_bracket(const TokenTree& t) {
  const Group* g = t.group();
  return g != nullptr && g->delimiter() == Delimiter::Bracket;
}

bool is_ident(const TokenTree& t, StrRef text) {
  const Ident* i = t.ident();
  return i != nullptr && StrRef(i->to_string()) == text;
}

// `::` at trees[k]: a joint `:` and a `:`.
bool is_path_sep(const Vec<TokenTree>& trees, std::size_t k) {
  return k + 1 < trees.size() && is_punct(trees[k], ':') &&
         trees[k].punct()->spacing() == Spacing::Joint && is_punct(trees[k + 1], ':');
}

enum class Name : std::uint8_t { Gate, Attr, Nested };

// The macro named by `ident`, if it is one of ours that may stand inside an item.
Opt<Name> name_of(const Ident& ident) {
  static constexpr const char* kGates[] = {"stable", "beta", "nightly", "since",
                                           "before", "not",  "any",     "all"};
  const StrRef text = ident.to_string();
  for (const char* gate : kGates) {
    if (text == gate) return Name::Gate;
  }
  if (text == "attr") return Name::Attr;
  if (text == "nested") return Name::Nested;
  return kNone;
}

// The trees of `s` for the walk: a stream that is one compiler stream comes without the texts of
// its identifiers and literals, which the walk never reads (only an attribute's are read, fetched
// whole), and which would cost the compiler side a print of every one.
COBALTFENCE_NOINLINE Vec<TokenTree> walk_trees(TokenStream s) {
  const TokenStream::SpliceList& splices = s.splices();
  if (s.trees().empty() && splices.size() == 1) {
    const HostStream& h = splices.front().host;
    if (h.empty || h.api == nullptr) return {};
    return h.api->fetch_shape(h.handle);
  }
  return move(s).into_trees();
}

TokenStream stream_of(Vec<TokenTree> trees) {
  TokenStream s;
  s.reserve(trees.size());
  for (TokenTree& t : trees) s.push(move(t));
  return s;
}

// An error at the call site means "at the end of the arguments" to the item macros, whose call
// site is their attribute; here that is the attribute written inside the item.
Error at_attribute(Error e, Span pound, Span bracket) {
  const bool start = e.start_span() == Span::call_site();
  const bool end = e.end_span() == Span::call_site();
  if (!start && !end) return e;
  return Error::new2(start ? pound : e.start_span(), end ? bracket : e.end_span(), e.message());
}

// What becomes of one attribute `# [ ... ]`.
struct Outcome {
  enum class Kind : std::uint8_t {
    // Not ours, or `attr(..., const)`: the attribute stays as written.
    Keep,
    // Ours: `replacement` stands in its place (nothing, when it is removed).
    Replace,
  };
  Kind kind;
  TokenStream replacement;
};

Outcome keep() {
  return Outcome{Outcome::Kind::Keep, TokenStream()};
}

Outcome replace(TokenStream replacement) {
  return Outcome{Outcome::Kind::Replace, move(replacement)};
}

// The attribute whose `#` has span `pound` and whose brackets are `bracket`.
COBALTFENCE_NOINLINE Outcome attribute(Span pound, const Group& bracket, Vec<Error>& errors) {
  Vec<TokenTree> path = bracket.stream_ref().to_trees();
  std::size_t k = is_path_sep(path, 0) ? 2 : 0;
  if (!(k + 3 < path.size() && is_ident(path[k], "cobaltfence") && is_path_sep(path, k + 1) &&
        path[k + 3].ident() != nullptr)) {
    return keep();
  }
  const Ident& name_ident = *path[k + 3].ident();
  const Opt<Name> name = name_of(name_ident);
  if (!name) return keep();
  const Span span = bracket.span();

  // After the name: nothing, or one delimited group holding the arguments, as the compiler hands
  // an attribute macro its arguments.
  k += 4;
  const Group* args = nullptr;
  if (k < path.size() && path[k].group() != nullptr &&
      path[k].group()->delimiter() != Delimiter::None) {
    args = path[k].group();
    ++k;
  }
  if (k < path.size()) {
    errors.push_back(Error::new_(path[k].span(), "unexpected token"));
    return replace(TokenStream());
  }
  Vec<TokenTree> arg_trees;
  if (args != nullptr) arg_trees = args->stream_ref().to_trees();

  TokenStream out;
  switch (*name) {
    case Name::Nested: {
      // Everything inside has been rewritten already: the inner attribute has nothing to add.
      if (!arg_trees.empty())
        errors.push_back(Error::new_(arg_trees[0].span(), "unexpected token"));
      return replace(TokenStream());
    }
    case Name::Gate: {
      // `since(1.80)`, the commonest gate, decided from the literal's text, as the item macros do.
      const StrRef text = name_ident.to_string();
      if (arg_trees.size() == 1 && arg_trees[0].literal() != nullptr &&
          (text == "since" || text == "before")) {
        if (const Opt<bool> holds =
                expand::release_holds(text == "since", arg_trees[0].literal()->to_string())) {
          if (*holds) {
            expand::push_allow_attribute(out, pound, span);
          } else {
            expand::push_cfg_false_attribute(out, pound, span);
          }
          return replace(move(out));
        }
      }
      // `name(args)`, or the bare `name` when there are no arguments, as the gating macros read it.
      TokenStream selector;
      selector.reserve(2);
      selector.push(name_ident);
      if (!arg_trees.empty()) {
        selector.push(
            Group(Delimiter::Parenthesis, stream_of(move(arg_trees)), args->span(), kNoHostRef));
      }
      IterImpl cursor = iter::new_(move(selector));
      Result<Expr> condition = expr::parse(cursor);
      if (!condition) {
        errors.push_back(at_attribute(move(condition).error(), pound, span));
        return replace(TokenStream());
      }
      if (Result<void> end = token::parse_end(cursor); !end) {
        errors.push_back(at_attribute(move(end).error(), pound, span));
        return replace(TokenStream());
      }
      if (condition.value().eval(COBALTFENCE)) {
        expand::push_allow_attribute(out, pound, span);
      } else {
        expand::push_cfg_false_attribute(out, pound, span);
      }
      return replace(move(out));
    }
    case Name::Attr: {
      Result<Args> parsed = attr::parse(stream_of(move(arg_trees)));
      if (!parsed) {
        errors.push_back(at_attribute(move(parsed).error(), pound, span));
        return replace(TokenStream());
      }
      Args a = move(parsed).value();
      // Making a function const is the attr macro's own work, on the function it stands on.
      if (a.then.kind == Then::Kind::Const) return keep();
      if (a.condition.eval(COBALTFENCE)) {
        expand::push_allow_attribute(out, pound, span);
        expand::push_cfg_attr_attribute(out, move(a.then.tokens), pound, span);
      }
      return replace(move(out));
    }
  }
  unreachable();
}

// One stream being walked. Until something in it changes, `out` stays empty and the trees stay in
// `in`, so that a stream with nothing rewritten costs no copy; at the first change the trees
// before it move to `out`, and every later tree follows.
struct Frame {
  Vec<TokenTree> in;
  std::size_t pos;
  bool changed;
  TokenStream out;
};

COBALTFENCE_ALWAYS_INLINE inline void mark_changed(Frame& f, std::size_t upto) {
  if (f.changed) return;
  f.changed = true;
  f.out.reserve(f.in.size());
  for (std::size_t k = 0; k < upto; ++k) f.out.push(move(f.in[k]));
}

// Trees [from, to) of `f` as they stand.
COBALTFENCE_ALWAYS_INLINE inline void pass(Frame& f, std::size_t from, std::size_t to) {
  if (f.changed) {
    for (std::size_t k = from; k < to; ++k) f.out.push(move(f.in[k]));
  }
  f.pos = to;
}

}  // namespace

// The walk's small steps are inlined by force (they run once per tree); the rest stay calls, which
// costs a nested call a few hundred instructions and saves a tenth of the core's compile.
TokenStream rewrite(TokenStream item, Vec<Error>& errors) {
  Vec<Frame> stack;
  stack.push_back(Frame{walk_trees(move(item)), 0, false, TokenStream()});
  for (;;) {
    Frame& f = stack.back();
    if (f.pos == f.in.size()) {
      if (stack.size() == 1) break;
      Frame done = move(f);
      stack.pop_back();
      Frame& parent = stack.back();
      const std::size_t at = parent.pos - 1;
      if (done.changed) {
        const Group& old = *parent.in[at].group();
        Group rebuilt(old.delimiter(), move(done.out), old.span(), kNoHostRef);
        mark_changed(parent, at);
        parent.out.push(move(rebuilt));
      } else {
        // Back as it was; a compiler group goes back by handle whatever its contents here.
        parent.in[at].group()->stream_mut() = stream_of(move(done.in));
        pass(parent, at, at + 1);
      }
      continue;
    }
    const std::size_t k = f.pos;
    const TokenTree& t = f.in[k];
    if (is_punct(t, '#') && k + 1 < f.in.size()) {
      if (is_bracket(f.in[k + 1])) {
        Outcome o = attribute(t.span(), *f.in[k + 1].group(), errors);
        if (o.kind == Outcome::Kind::Keep) {
          pass(f, k, k + 2);
        } else {
          mark_changed(f, k);
          f.out.extend(move(o.replacement));
          f.pos = k + 2;
        }
        continue;
      }
      // An inner attribute is never ours: left as written, and not looked into.
      if (is_punct(f.in[k + 1], '!') && k + 2 < f.in.size() && is_bracket(f.in[k + 2])) {
        pass(f, k, k + 3);
        continue;
      }
    }
    if (Group* g = f.in[k].group()) {
      // The contents are moved out, not copied (a copy of made trees is deep), and put back if
      // nothing in them changes.
      Vec<TokenTree> inner = walk_trees(move(g->stream_mut()));
      if (!inner.empty()) {
        f.pos = k + 1;
        // `f` and `g` are not used after this: the push may move the frames.
        stack.push_back(Frame{move(inner), 0, false, TokenStream()});
        continue;
      }
    }
    pass(f, k, k + 1);
  }
  Frame& root = stack.back();
  if (!root.changed) return stream_of(move(root.in));
  return move(root.out);
}

TokenStream expand(TokenStream args, TokenStream item) {
  Vec<Error> errors;
  IterImpl cursor = iter::new_(move(args));
  if (Result<void> end = token::parse_end(cursor); !end) errors.push_back(move(end).error());
  TokenStream out = rewrite(move(item), errors);
  for (Error& e : errors) out.extend(into_compile_error(move(e)));
  return out;
}

}  // namespace cobaltfence::nested
