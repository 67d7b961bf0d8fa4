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
      // A nightly bound: a nightly compares its date.
      return channel == Channel::Kind::Nightly && partial_cmp(version, bound) == 0;
    case Kind::Since:
      return partial_cmp(version, bound) >= 0;
    case Kind::Before:
      return partial_cmp(version, bound) < 0;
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

// The keywords, in the order of parse_keyword's steps.
constexpr StrRef kKeywords[] = {"stable", "beta", "nightly", "since",
                                "before", "not",  "any",     "all"};
constexpr std::size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
// The kind of each keyword's selector before its step reads what follows.
constexpr Expr::Kind kKeywordKinds[kKeywordCount] = {
    Expr::Kind::Stable, Expr::Kind::Beta, Expr::Kind::Nightly, Expr::Kind::Since,
    Expr::Kind::Before, Expr::Kind::Not,  Expr::Kind::Any,     Expr::Kind::All};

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
    token::missing_paren(cx, keyword->text, keyword->span);
  }
  return group;
}

bool keyword_error(Ctx& cx, Span span) {
  return fail_at(cx, span,
                 "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, "
                 "`all`");
}

// After the single argument of a group: one optional trailing comma, then nothing.
bool finish_group(Ctx& cx, IterImpl& inner) {
  (void)token::parse_optional_punct(cx, inner, ',');
  return token::parse_end(cx, inner);
}

// The group's one bound, of the kinds `accept` allows, then finish_group.
bool parse_value(Ctx& cx, const TokenTree& group, bound::Accept accept, Bound* out) {
  IterImpl inner = iter::over(cx, group);
  return bound::read(cx, group, inner, accept, out) && finish_group(cx, inner);
}

// `depth` counts the not/any/all groups around the selector being read; at kMaxDepth no further
// one is opened, so that parsing and evaluating the tree stay within a known stack. The recursive
// path is parse_at, parse_keyword and the steps of not, any and all.
bool parse_at(Ctx& cx, IterImpl& cursor, std::size_t depth, Expr* out);

// The group of not, any or all, required, and a cursor over its contents in `inner`. Refused
// before its contents are read when it would pass the cap, so that a group past the cap is never
// fetched.
bool open_nested_group(Ctx& cx, const Keyword& keyword, After& after, std::size_t depth,
                       IterImpl* inner) {
  const TokenTree* group = take_group(cx, after, &keyword);
  if (group == nullptr) return false;
  if (depth >= kMaxDepth) return fail_at(cx, group->span, "selector is nested too deeply");
  *inner = iter::over(cx, *group);
  return true;
}

// parse_keyword has made `out` a childless selector without a value; each step sets its kind and
// what it carries.

// `stable` or `stable(<release>)`.
bool parse_stable(Ctx& cx, const Keyword&, After& after, std::size_t, Expr* out) {
  const TokenTree* group = take_group(cx, after, nullptr);
  if (group == nullptr) return true;
  out->kind = Expr::Kind::Release;
  return parse_value(cx, *group, bound::Accept::Release, &out->bound);
}

// `nightly` or `nightly(<date>)`.
bool parse_nightly(Ctx& cx, const Keyword&, After& after, std::size_t, Expr* out) {
  const TokenTree* group = take_group(cx, after, nullptr);
  if (group == nullptr) return true;
  out->kind = Expr::Kind::Date;
  return parse_value(cx, *group, bound::Accept::Date, &out->bound);
}

// `since(<release or date>)`.
bool parse_since(Ctx& cx, const Keyword& keyword, After& after, std::size_t, Expr* out) {
  const TokenTree* group = take_group(cx, after, &keyword);
  return group != nullptr && parse_value(cx, *group, bound::Accept::Either, &out->bound);
}

// `before(<release or date>)`.
bool parse_before(Ctx& cx, const Keyword& keyword, After& after, std::size_t, Expr* out) {
  const TokenTree* group = take_group(cx, after, &keyword);
  return group != nullptr && parse_value(cx, *group, bound::Accept::Either, &out->bound);
}

// `not(<selector>)`.
bool parse_not(Ctx& cx, const Keyword& keyword, After& after, std::size_t depth, Expr* out) {
  IterImpl inner;
  if (!open_nested_group(cx, keyword, after, depth, &inner)) return false;
  Expr* child = static_cast<Expr*>(arena_alloc(cx.arena, sizeof(Expr)));
  out->children = child;
  out->count = 1;
  return parse_at(cx, inner, depth + 1, child) && finish_group(cx, inner);
}

// The selectors of a group's contents, apart by commas, one trailing comma allowed, as the
// children of `out`.
bool parse_comma_separated(Ctx& cx, IterImpl& inner, std::size_t depth, Expr* out) {
  Array list{};  // Expr
  while (iter::peek(cx, inner) != nullptr) {
    Expr* e = static_cast<Expr*>(array_push(cx.arena, list, sizeof(Expr)));
    if (!parse_at(cx, inner, depth, e)) return false;
    if (iter::peek(cx, inner) == nullptr) break;
    if (!token::parse_punct(cx, inner, ',')) return false;
  }
  out->children = static_cast<const Expr*>(list.data);
  out->count = list.size;
  return true;
}

// `any(<selectors>)`.
bool parse_any(Ctx& cx, const Keyword& keyword, After& after, std::size_t depth, Expr* out) {
  IterImpl inner;
  return open_nested_group(cx, keyword, after, depth, &inner) &&
         parse_comma_separated(cx, inner, depth + 1, out);
}

// `all(<selectors>)`.
bool parse_all(Ctx& cx, const Keyword& keyword, After& after, std::size_t depth, Expr* out) {
  IterImpl inner;
  return open_nested_group(cx, keyword, after, depth, &inner) &&
         parse_comma_separated(cx, inner, depth + 1, out);
}

// The step of each keyword, in the order of kKeywords; `beta` takes nothing after it.
using Step = bool (*)(Ctx& cx, const Keyword& keyword, After& after, std::size_t depth, Expr* out);
constexpr Step kSteps[kKeywordCount] = {parse_stable, nullptr,   parse_nightly, parse_since,
                                        parse_before, parse_not, parse_any,     parse_all};

bool parse_keyword(Ctx& cx, const Keyword& keyword, After& after, std::size_t depth, Expr* out) {
  std::size_t k = 0;
  while (k < kKeywordCount && keyword.text != kKeywords[k]) ++k;
  if (k == kKeywordCount) return keyword_error(cx, keyword.span);
  out->kind = kKeywordKinds[k];
  out->bound = Bound();
  out->children = nullptr;
  out->count = 0;
  return kSteps[k] == nullptr || kSteps[k](cx, keyword, after, depth, out);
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
  if (after.args != nullptr) return fail_at(cx, after.args->span, "unexpected token");
  return true;
}

}  // namespace expr

}  // namespace cobaltfence
