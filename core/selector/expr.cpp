// Selectors: evaluation of the tree, and the recursive-descent parser that builds it.
#include "selector/expr.hpp"

#include "base/str.hpp"
#include "tokens/token.hpp"

namespace cobaltfence {

Expr Expr::Not(Expr child) {
  Vec<Expr> one;
  one.reserve(1);
  one.push_back(move(child));
  return Expr(Kind::Not, move(one));
}

bool Expr::eval(Version version) const {
  switch (kind_) {
    case Kind::Stable:
      return version.channel.kind() == Channel::Kind::Stable;
    case Kind::Beta:
      return version.channel.kind() == Channel::Kind::Beta;
    case Kind::Nightly:
      return version.channel.kind() == Channel::Kind::Nightly ||
             version.channel.kind() == Channel::Kind::Dev;
    case Kind::Date:
      return version.channel.kind() == Channel::Kind::Nightly &&
             version.channel.date() == bound_.date();
    case Kind::Since:
      return ge(version, bound_);
    case Kind::Before:
      return lt(version, bound_);
    case Kind::Release: {
      const cobaltfence::Release& r = bound_.release();
      return version.channel.kind() == Channel::Kind::Stable && version.minor == r.minor &&
             (!r.patch || *r.patch == version.patch);
    }
    case Kind::Not:
      return !children_[0].eval(version);
    case Kind::Any:
      for (const Expr& child : children_) {
        if (child.eval(version)) return true;
      }
      return false;
    case Kind::All:
      for (const Expr& child : children_) {
        if (!child.eval(version)) return false;
      }
      return true;
  }
  unreachable();
}

namespace expr {

namespace {

// A selector's keyword: its text and where it stands.
struct Keyword {
  StrRef text;
  Span span;
};

// What stands after a keyword: the rest of a cursor, or, for a gating macro whose name is the
// keyword, at most the argument group, so that no stream and cursor are built around the two.
class After {
 public:
  explicit After(IterImpl& cursor) : cursor_(&cursor) {}
  explicit After(Opt<Group>& args) : args_(&args) {}

  // The next tree when it is a parenthesised group, taken; otherwise nothing, and nothing taken.
  Opt<Group> optional_paren() {
    if (cursor_ != nullptr) return token::parse_optional_paren(*cursor_);
    Opt<Group> group = move(*args_);
    args_->reset();
    return group;
  }

  // The parenthesised group that must follow `keyword`.
  Result<Group> paren(const Keyword& keyword) {
    if (cursor_ != nullptr) return token::parse_paren(keyword.text, keyword.span, *cursor_);
    if (!*args_) return token::missing_paren(keyword.text, keyword.span);
    Group group = move(**args_);
    args_->reset();
    return group;
  }

 private:
  IterImpl* cursor_ = nullptr;
  Opt<Group>* args_ = nullptr;
};

// The recursive path is parse_at, parse_not / parse_list and parse_comma_separated.
// `depth` counts the not/any/all groups around the selector being read; at kMaxDepth no further
// one is opened, so that parsing, evaluating and destroying the tree stay within a known stack.
// Everything that does not recurse is kept out of line, so that its locals and temporaries stay
// out of the frames that are repeated once per level.
Result<Expr> parse_at(IterImpl& cursor, std::size_t depth);

COBALTFENCE_NOINLINE Error keyword_error(Span span) {
  return Error::new_(span,
                     "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, "
                     "`any`, `all`");
}

// After the single argument of a group: one optional trailing comma, then nothing.
Result<void> finish_group(IterImpl& inner) {
  (void)token::parse_optional_punct(inner, ',');
  return token::parse_end(inner);
}

Result<Expr> parse_stable(After& after) {
  Opt<Group> group = after.optional_paren();
  if (!group) return Expr::Stable();
  IterImpl inner = iter::over(*group);
  Result<cobaltfence::Release> release = release::parse(*group, inner);
  if (!release) return move(release).error();
  if (Result<void> end = finish_group(inner); !end) return move(end).error();
  return Expr::Release(release.value());
}

Result<Expr> parse_nightly(After& after) {
  Opt<Group> group = after.optional_paren();
  if (!group) return Expr::Nightly();
  IterImpl inner = iter::over(*group);
  Result<cobaltfence::Date> date = date::parse(*group, inner);
  if (!date) return move(date).error();
  if (Result<void> end = finish_group(inner); !end) return move(end).error();
  return Expr::Date(date.value());
}

Result<Bound> parse_bound_group(const Keyword& keyword, After& after) {
  Result<Group> group = after.paren(keyword);
  if (!group) return move(group).error();
  IterImpl inner = iter::over(group.value());
  Result<Bound> bound = bound::parse(group.value(), inner);
  if (!bound) return bound;
  if (Result<void> end = finish_group(inner); !end) return move(end).error();
  return bound;
}

// The selectors that do not nest; the keyword error for an identifier that is no keyword.
COBALTFENCE_NOINLINE Result<Expr> parse_flat(const Keyword& keyword, After& after) {
  const StrRef text = keyword.text;
  if (text == "stable") return parse_stable(after);
  if (text == "beta") return Expr::Beta();
  if (text == "nightly") return parse_nightly(after);
  if (text == "since" || text == "before") {
    Result<Bound> bound = parse_bound_group(keyword, after);
    if (!bound) return move(bound).error();
    return text == "since" ? Expr::Since(bound.value()) : Expr::Before(bound.value());
  }
  return keyword_error(keyword.span);
}

// A cursor over the group of a not/any/all, unless the group would pass the nesting cap.
COBALTFENCE_NOINLINE Result<IterImpl> open_nested(const Keyword& keyword, After& after,
                                                  std::size_t depth) {
  Result<Group> group = after.paren(keyword);
  if (!group) return move(group).error();
  if (depth >= kMaxDepth) return Error::new_(group.value().span(), "selector is nested too deeply");
  return iter::new_(move(group).value().take_stream());
}

COBALTFENCE_NOINLINE Result<Expr> finish_not(IterImpl& inner, Expr child) {
  if (Result<void> end = finish_group(inner); !end) return move(end).error();
  return Expr::Not(move(child));
}

Result<Expr> parse_not(const Keyword& keyword, After& after, std::size_t depth) {
  Result<IterImpl> inner = open_nested(keyword, after, depth);
  if (!inner) return move(inner).error();
  Result<Expr> child = parse_at(inner.value(), depth + 1);
  if (!child) return child;
  return finish_not(inner.value(), move(child).value());
}

Result<Vec<Expr>> parse_comma_separated(IterImpl& cursor, std::size_t depth) {
  Vec<Expr> list;
  while (cursor.peek() != nullptr) {
    Result<Expr> e = parse_at(cursor, depth);
    if (!e) return move(e).error();
    list.push_back(move(e).value());
    if (cursor.peek() == nullptr) break;
    if (Result<void> comma = token::parse_punct(cursor, ','); !comma) {
      return move(comma).error();
    }
  }
  return list;
}

// any and all.
Result<Expr> parse_list(const Keyword& keyword, After& after, std::size_t depth) {
  Result<IterImpl> inner = open_nested(keyword, after, depth);
  if (!inner) return move(inner).error();
  Result<Vec<Expr>> list = parse_comma_separated(inner.value(), depth + 1);
  if (!list) return move(list).error();
  if (keyword.text == "any") return Expr::Any(move(list).value());
  return Expr::All(move(list).value());
}

// Inlined into parse_at, so that each level of nesting costs no frame more.
COBALTFENCE_ALWAYS_INLINE inline Result<Expr> parse_keyword(const Keyword& keyword, After& after,
                                                            std::size_t depth) {
  const StrRef text = keyword.text;
  if (text == "not") return parse_not(keyword, after, depth);
  if (text == "any" || text == "all") return parse_list(keyword, after, depth);
  return parse_flat(keyword, after);
}

Result<Expr> parse_at(IterImpl& cursor, std::size_t depth) {
  Opt<TokenTree> token = cursor.next();
  if (!token) return keyword_error(Span::call_site());
  const Ident* keyword = token->ident();
  if (keyword == nullptr) return keyword_error(token->span());
  After after(cursor);
  return parse_keyword(Keyword{keyword->to_string(), keyword->span()}, after, depth);
}

}  // namespace

Result<Expr> parse(IterImpl& cursor) {
  return parse_at(cursor, 0);
}

Result<Expr> parse_call(StrRef name, Opt<Group> args) {
  After after(args);
  Result<Expr> e = parse_keyword(Keyword{name, Span::call_site()}, after, 0);
  if (e && args) return Error::new_(args->span(), "unexpected token");
  return e;
}

}  // namespace expr

}  // namespace cobaltfence
