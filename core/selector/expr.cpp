// Selectors: evaluation of the tree, and the recursive-descent parser that builds it. Both recurse
// once per level of not/any/all, which the parser caps at kMaxDepth.
#include "selector/expr.hpp"

#include "base/str.hpp"
#include "tokens/token.hpp"

namespace cobaltfence {

bool Expr::eval(Version version) const {
  const Channel::Kind channel = version.channel.kind();
  switch (kind) {
    case Kind::Stable:
      return channel == Channel::Kind::Stable;
    case Kind::Beta:
      return channel == Channel::Kind::Beta;
    case Kind::Nightly:
      return channel == Channel::Kind::Nightly || channel == Channel::Kind::Dev;
    case Kind::Date:
      return channel == Channel::Kind::Nightly && version.channel.date() == bound.date();
    case Kind::Since:
      return ge(version, bound);
    case Kind::Before:
      return lt(version, bound);
    case Kind::Release: {
      const cobaltfence::Release& r = bound.release();
      return channel == Channel::Kind::Stable && version.minor == r.minor &&
             (!r.has_patch || r.patch == version.patch);
    }
    case Kind::Not:
      return !children[0].eval(version);
    case Kind::Any:
    case Kind::All:
      break;
  }
  // any holds at its first child that holds, all fails at its first that does not.
  const bool any = kind == Kind::Any;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (children[k].eval(version) == any) return any;
  }
  return !any;
}

namespace expr {

namespace {

// A selector's keyword: its text and where it stands.
struct Keyword {
  StrRef text;
  Span span;
};

// What stands after a keyword: the rest of a cursor, or, for a gating macro whose name is the
// keyword, at most the argument group (`args`, null once taken or when there is none), so that
// no stream and cursor are built around the two.
struct After {
  IterImpl* cursor;
  const TokenTree* args;
};

// The next tree when it is a parenthesised group (for `args`, whatever it is), taken; otherwise
// null, and nothing taken. With `keyword`, the group is required: its absence is parse_paren's
// error.
const TokenTree* take_group(Ctx& cx, After& after, const Keyword* keyword) {
  if (after.cursor != nullptr) {
    if (keyword == nullptr) return token::parse_optional_paren(cx, *after.cursor);
    return token::parse_paren(cx, keyword->text, keyword->span, *after.cursor);
  }
  const TokenTree* group = after.args;
  after.args = nullptr;
  if (group == nullptr && keyword != nullptr) {
    fail(cx, token::missing_paren(cx, keyword->text, keyword->span));
  }
  return group;
}

bool keyword_error(Ctx& cx, Span span) {
  return fail(cx, Error::new_(span,
                              "expected one of `stable`, `beta`, `nightly`, `since`, `before`, "
                              "`not`, `any`, `all`"));
}

// After the single argument of a group: one optional trailing comma, then nothing.
bool finish_group(Ctx& cx, IterImpl& inner) {
  (void)token::parse_optional_punct(cx, inner, ',');
  return token::parse_end(cx, inner);
}

// `depth` counts the not/any/all groups around the selector being read; at kMaxDepth no further
// one is opened, so that parsing and evaluating the tree stay within a known stack. The recursive
// path is parse_at, parse_keyword and the steps of not, any and all.
bool parse_at(Ctx& cx, IterImpl& cursor, std::size_t depth, Expr* out);

// The group of not, any or all, required. Refused before its contents are read when it would
// pass the cap, so that a group past the cap is never fetched.
const TokenTree* take_nested_group(Ctx& cx, const Keyword& keyword, After& after,
                                   std::size_t depth) {
  const TokenTree* group = take_group(cx, after, &keyword);
  if (group == nullptr || depth < kMaxDepth) return group;
  fail(cx, Error::new_(group->span, "selector is nested too deeply"));
  return nullptr;
}

// `stable` or `stable(<release>)`.
bool parse_stable(Ctx& cx, After& after, Expr* out) {
  const TokenTree* group = take_group(cx, after, nullptr);
  if (group == nullptr) {
    *out = Expr::Stable();
    return true;
  }
  IterImpl inner = iter::over(cx, *group);
  cobaltfence::Release r;
  if (!release::parse(cx, *group, inner, &r) || !finish_group(cx, inner)) return false;
  *out = Expr::Release(r);
  return true;
}

// `nightly` or `nightly(<date>)`.
bool parse_nightly(Ctx& cx, After& after, Expr* out) {
  const TokenTree* group = take_group(cx, after, nullptr);
  if (group == nullptr) {
    *out = Expr::Nightly();
    return true;
  }
  IterImpl inner = iter::over(cx, *group);
  cobaltfence::Date d;
  if (!date::parse(cx, *group, inner, &d) || !finish_group(cx, inner)) return false;
  *out = Expr::Date(d);
  return true;
}

// `since(<release or date>)`.
bool parse_since(Ctx& cx, const Keyword& keyword, After& after, Expr* out) {
  const TokenTree* group = take_group(cx, after, &keyword);
  if (group == nullptr) return false;
  IterImpl inner = iter::over(cx, *group);
  Bound b;
  if (!bound::parse(cx, *group, inner, &b) || !finish_group(cx, inner)) return false;
  *out = Expr::Since(b);
  return true;
}

// `before(<release or date>)`.
bool parse_before(Ctx& cx, const Keyword& keyword, After& after, Expr* out) {
  const TokenTree* group = take_group(cx, after, &keyword);
  if (group == nullptr) return false;
  IterImpl inner = iter::over(cx, *group);
  Bound b;
  if (!bound::parse(cx, *group, inner, &b) || !finish_group(cx, inner)) return false;
  *out = Expr::Before(b);
  return true;
}

// `not(<selector>)`.
bool parse_not(Ctx& cx, const Keyword& keyword, After& after, std::size_t depth, Expr* out) {
  const TokenTree* group = take_nested_group(cx, keyword, after, depth);
  if (group == nullptr) return false;
  IterImpl inner = iter::over(cx, *group);
  Expr* child = static_cast<Expr*>(arena_alloc(cx.arena, sizeof(Expr)));
  if (!parse_at(cx, inner, depth + 1, child) || !finish_group(cx, inner)) return false;
  *out = Expr::group(Expr::Kind::Not, child, 1);
  return true;
}

// The selectors of a group's contents, apart by commas, one trailing comma allowed; `list` is an
// Array of Expr.
bool parse_comma_separated(Ctx& cx, IterImpl& inner, std::size_t depth, Array* list) {
  while (iter::peek(cx, inner) != nullptr) {
    Expr* e = static_cast<Expr*>(array_push(cx.arena, *list, sizeof(Expr)));
    if (!parse_at(cx, inner, depth, e)) return false;
    if (iter::peek(cx, inner) == nullptr) break;
    if (!token::parse_punct(cx, inner, ',')) return false;
  }
  return true;
}

// `any(<selectors>)`.
bool parse_any(Ctx& cx, const Keyword& keyword, After& after, std::size_t depth, Expr* out) {
  const TokenTree* group = take_nested_group(cx, keyword, after, depth);
  if (group == nullptr) return false;
  IterImpl inner = iter::over(cx, *group);
  Array list{};
  if (!parse_comma_separated(cx, inner, depth + 1, &list)) return false;
  *out = Expr::group(Expr::Kind::Any, static_cast<const Expr*>(list.data), list.size);
  return true;
}

// `all(<selectors>)`.
bool parse_all(Ctx& cx, const Keyword& keyword, After& after, std::size_t depth, Expr* out) {
  const TokenTree* group = take_nested_group(cx, keyword, after, depth);
  if (group == nullptr) return false;
  IterImpl inner = iter::over(cx, *group);
  Array list{};
  if (!parse_comma_separated(cx, inner, depth + 1, &list)) return false;
  *out = Expr::group(Expr::Kind::All, static_cast<const Expr*>(list.data), list.size);
  return true;
}

// The step of the keyword; `beta` takes nothing after it.
bool parse_keyword(Ctx& cx, const Keyword& keyword, After& after, std::size_t depth, Expr* out) {
  const StrRef text = keyword.text;
  if (text == "stable") return parse_stable(cx, after, out);
  if (text == "beta") {
    *out = Expr::Beta();
    return true;
  }
  if (text == "nightly") return parse_nightly(cx, after, out);
  if (text == "since") return parse_since(cx, keyword, after, out);
  if (text == "before") return parse_before(cx, keyword, after, out);
  if (text == "not") return parse_not(cx, keyword, after, depth, out);
  if (text == "any") return parse_any(cx, keyword, after, depth, out);
  if (text == "all") return parse_all(cx, keyword, after, depth, out);
  return keyword_error(cx, keyword.span);
}

bool parse_at(Ctx& cx, IterImpl& cursor, std::size_t depth, Expr* out) {
  const TokenTree* token = iter::next(cx, cursor);
  if (token == nullptr) return keyword_error(cx, Span::call_site());
  if (token->kind != TreeKind::Ident) return keyword_error(cx, token->span);
  After after{&cursor, nullptr};
  return parse_keyword(cx, Keyword{token->text, token->span}, after, depth, out);
}

}  // namespace

bool parse(Ctx& cx, IterImpl& cursor, Expr* out) {
  return parse_at(cx, cursor, 0, out);
}

bool parse_call(Ctx& cx, StrRef name, const TokenTree* args, Expr* out) {
  After after{nullptr, args};
  if (!parse_keyword(cx, Keyword{name, Span::call_site()}, after, 0, out)) return false;
  if (after.args != nullptr) return fail(cx, Error::new_(after.args->span, "unexpected token"));
  return true;
}

}  // namespace expr

}  // namespace cobaltfence
