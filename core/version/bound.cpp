// Reading the argument of since(...) and before(...): a release number or a nightly date.
#include "version/bound.hpp"

#include "tokens/iter.hpp"

namespace cobaltfence::bound {

bool read(Ctx& cx, const TokenTree& group, IterImpl& cursor, Accept accept, Bound* out) {
  if (accept == Accept::Either) {
    // The first literal alone decides: with a point it is a release, without one a date.
    const TokenTree* next = iter::peek(cx, cursor);
    const char first = next != nullptr && next->kind == TreeKind::Literal && !next->text.empty()
                           ? next->text.front()
                           : '\0';
    if (first < '0' || first > '9') {
      return fail_with_today(cx, group,
                             "expected rustc release number like 1.85, or nightly date like ");
    }
    accept = next->text.find('.') != StrRef::npos ? Accept::Release : Accept::Date;
  }
  if (accept == Accept::Release) {
    Release r;
    const bool read = release::parse(cx, group, cursor, &r);
    *out = Bound::Stable(r);
    return read;
  }
  Date d;
  const bool read = date::parse(cx, group, cursor, &d);
  *out = Bound::Nightly(d);
  return read;
}

}  // namespace cobaltfence::bound
