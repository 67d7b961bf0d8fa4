// Selectors: evaluation of the tree, and the recursive-descent parser that builds it.
#include "expr.hpp"

#include <string>
#include <string_view>

#include "token.hpp"

namespace cobaltfence {

// A Not node holds exactly one child, which `eval` reads as `children_[0]` without a size check.
// The vector is filled by `push_back` because an Expr only moves, and an initializer list would
// have to copy it.
Expr Expr::Not(Expr child) {
  std::vector<Expr> one;
  one.reserve(1);
  one.push_back(std::move(child));
  return Expr(Kind::Not, std::move(one));
}

// Walks the tree recursively, one frame per not/any/all level, so its stack use rests on the
// nesting cap that the parser enforces.
bool Expr::eval(Version version) const {
  switch (kind_) {
    case Kind::Stable:
      return version.channel.kind() == Channel::Kind::Stable;
    case Kind::Beta:
      return version.channel.kind() == Channel::Kind::Beta;
    case Kind::Nightly:
      // A dev compiler counts as nightly here, but fails the Date case below, which wants a real
      // nightly.
      return version.channel.kind() == Channel::Kind::Nightly ||
             version.channel.kind() == Channel::Kind::Dev;
    case Kind::Date:
      // The channel is tested first, so `date()` is read only from a nightly. The day must match
      // exactly; a later nightly does not satisfy the selector.
      return version.channel.kind() == Channel::Kind::Nightly &&
             version.channel.date() == bound_.date();
    case Kind::Since:
      return ge(version, bound_);
    case Kind::Before:
      return lt(version, bound_);
    case Kind::Release: {
      const cobaltfence::Release& r = bound_.release();
      // Without a patch number any patch matches: `stable(1.34)` holds for 1.34.0 and 1.34.2,
      // while `stable(1.34.2)` holds only for the latter. Beta and nightly of the same minor never
      // match.
      return version.channel.kind() == Channel::Kind::Stable && version.minor == r.minor &&
             (!r.patch || *r.patch == version.patch);
    }
    case Kind::Not:
      return !children_[0].eval(version);
    case Kind::Any:
      // Stops at the first child that holds. With no children the result is false, so `any()`
      // never holds.
      for (const Expr& child : children_) {
        if (child.eval(version)) return true;
      }
      return false;
    case Kind::All:
      // Stops at the first child that fails. With no children the result is true, so `all()`
      // always holds.
      for (const Expr& child : children_) {
        if (!child.eval(version)) return false;
      }
      return true;
  }
  unreachable();
}

namespace expr {

namespace {

// The recursive path is parse_at, parse_not / parse_any / parse_all and parse_comma_separated.
// `depth` counts the not/any/all groups around the selector being read; at kMaxDepth no further
// one is opened, so that parsing, evaluating and destroying the tree stay within a known stack.
// Everything that does not recurse is kept out of line, so that its locals and temporaries stay
// out of the frames that are repeated once per level.
Result<Expr> parse_at(IterImpl& cursor, std::size_t depth);

[[gnu::noinline]] Error keyword_error(Span span) {
  return Error::new_(span,
                     "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, "
                     "`any`, `all`");
}

// After the single argument of a group: one optional trailing comma, then nothing.
Result<void> finish_group(IterImpl& inner) {
  (void)token::parse_optional_punct(inner, ',');
  return token::parse_end(inner);
}

// `stable` alone accepts every stable release. `stable()` is not the same thing: its empty group
// reaches `release::parse`, which finds no literal and fails.
Result<Expr> parse_stable(IterImpl& cursor) {
  std::optional<Group> group = token::parse_optional_paren(cursor);
  if (!group) return Expr::Stable();
  // The group is kept alongside its cursor, since `release::parse` needs it to place an error.
  IterImpl inner = iter::over(*group);
  Result<cobaltfence::Release> release = release::parse(*group, inner);
  if (!release) return std::move(release).error();
  if (Result<void> end = finish_group(inner); !end) return std::move(end).error();
  return Expr::Release(release.value());
}

Result<Expr> parse_nightly(IterImpl& cursor) {
  std::optional<Group> group = token::parse_optional_paren(cursor);
  if (!group) return Expr::Nightly();
  IterImpl inner = iter::over(*group);
  Result<cobaltfence::Date> date = date::parse(*group, inner);
  if (!date) return std::move(date).error();
  if (Result<void> end = finish_group(inner); !end) return std::move(end).error();
  return Expr::Date(date.value());
}

// The part that `since` and `before` share. Unlike for `stable` and `nightly`, the parentheses are
// mandatory.
Result<Bound> parse_bound_group(const Ident& keyword, IterImpl& cursor) {
  Result<Group> group = token::parse_paren(keyword, cursor);
  if (!group) return std::move(group).error();
  IterImpl inner = iter::over(group.value());
  Result<Bound> bound = bound::parse(group.value(), inner);
  if (!bound) return bound;
  if (Result<void> end = finish_group(inner); !end) return std::move(end).error();
  return bound;
}

Result<Expr> parse_since(const Ident& keyword, IterImpl& cursor) {
  Result<Bound> bound = parse_bound_group(keyword, cursor);
  if (!bound) return std::move(bound).error();
  return Expr::Since(bound.value());
}

Result<Expr> parse_before(const Ident& keyword, IterImpl& cursor) {
  Result<Bound> bound = parse_bound_group(keyword, cursor);
  if (!bound) return std::move(bound).error();
  return Expr::Before(bound.value());
}

// The selectors that do not nest; the keyword error for an identifier that is no keyword.
[[gnu::noinline]] Result<Expr> parse_flat(const Ident& keyword, IterImpl& cursor) {
  const std::string_view text = keyword.to_string();
  if (text == "stable") return parse_stable(cursor);
  if (text == "beta") return Expr::Beta();
  if (text == "nightly") return parse_nightly(cursor);
  if (text == "since") return parse_since(keyword, cursor);
  if (text == "before") return parse_before(keyword, cursor);
  // `not`, `any` and `all` do not get here, as `parse_at` has already taken them.
  return keyword_error(keyword.span());
}

// A cursor over the group of a not/any/all, unless the group would pass the nesting cap.
[[gnu::noinline]] Result<IterImpl> open_nested(const Ident& keyword, IterImpl& cursor,
                                               std::size_t depth) {
  Result<Group> group = token::parse_paren(keyword, cursor);
  if (!group) return std::move(group).error();
  // The outermost group arrives with depth 0, so the 256th is opened at depth 255 and the 257th is
  // refused at depth 256. The test follows `parse_paren` because the error needs the group's span.
  if (depth >= kMaxDepth) return Error::new_(group.value().span(), "selector is nested too deeply");
  return iter::new_(std::move(group).value().take_stream());
}

// Runs once the child is read: `not(stable,)` passes, while `not(stable, beta)` fails on the
// leftover `beta`.
[[gnu::noinline]] Result<Expr> finish_not(IterImpl& inner, Expr child) {
  if (Result<void> end = finish_group(inner); !end) return std::move(end).error();
  return Expr::Not(std::move(child));
}

Result<Expr> parse_not(const Ident& keyword, IterImpl& cursor, std::size_t depth) {
  Result<IterImpl> inner = open_nested(keyword, cursor, depth);
  if (!inner) return std::move(inner).error();
  // For an empty `not()` this finds no token and returns the keyword error.
  Result<Expr> child = parse_at(inner.value(), depth + 1);
  if (!child) return child;
  return finish_not(inner.value(), std::move(child).value());
}

// Reads selectors until the cursor is empty. In `stable, beta,` the last comma is consumed and the
// loop condition then ends the list; an empty list is valid, but a lone comma is read as a
// selector and fails.
Result<std::vector<Expr>> parse_comma_separated(IterImpl& cursor, std::size_t depth) {
  std::vector<Expr> list;
  while (cursor.peek() != nullptr) {
    Result<Expr> e = parse_at(cursor, depth);
    if (!e) return std::move(e).error();
    list.push_back(std::move(e).value());
    // Without this exit the last selector would need a comma after it.
    if (cursor.peek() == nullptr) break;
    if (Result<void> comma = token::parse_punct(cursor, ','); !comma) {
      return std::move(comma).error();
    }
  }
  return list;
}

// No `finish_group` is needed, as the list reader succeeds only when the group is used up.
Result<Expr> parse_any(const Ident& keyword, IterImpl& cursor, std::size_t depth) {
  Result<IterImpl> inner = open_nested(keyword, cursor, depth);
  if (!inner) return std::move(inner).error();
  Result<std::vector<Expr>> list = parse_comma_separated(inner.value(), depth + 1);
  if (!list) return std::move(list).error();
  return Expr::Any(std::move(list).value());
}

Result<Expr> parse_all(const Ident& keyword, IterImpl& cursor, std::size_t depth) {
  Result<IterImpl> inner = open_nested(keyword, cursor, depth);
  if (!inner) return std::move(inner).error();
  Result<std::vector<Expr>> list = parse_comma_separated(inner.value(), depth + 1);
  if (!list) return std::move(list).error();
  return Expr::All(std::move(list).value());
}

Result<Expr> parse_at(IterImpl& cursor, std::size_t depth) {
  std::optional<TokenTree> token = cursor.next();
  // With no token left there is no span to point at, so the error falls back to the call site.
  if (!token) return keyword_error(Span::call_site());
  // `keyword` points into `token`, which must therefore outlive the parser called below.
  const Ident* keyword = token->ident();
  if (keyword == nullptr) return keyword_error(token->span());
  const std::string_view text = keyword->to_string();
  if (text == "not") return parse_not(*keyword, cursor, depth);
  if (text == "any") return parse_any(*keyword, cursor, depth);
  if (text == "all") return parse_all(*keyword, cursor, depth);
  return parse_flat(*keyword, cursor);
}

}  // namespace

// Undelimited groups are flattened by the cursor and do not add to the depth.
Result<Expr> parse(IterImpl& cursor) {
  return parse_at(cursor, 0);
}

}  // namespace expr

}  // namespace cobaltfence
