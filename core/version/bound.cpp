// Reading the argument of since(...) and before(...): a release number or a nightly date.
#include "version/bound.hpp"

#include "tokens/iter.hpp"
#include "version/time.hpp"

namespace cobaltfence::bound {

bool parse(Ctx& cx, const TokenTree& group, IterImpl& cursor, Bound* out) {
  const TokenTree* next = iter::peek(cx, cursor);
  if (next != nullptr && next->kind == TreeKind::Literal) {
    const StrRef text = next->text;
    if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
      // The first literal alone decides: with a point it is a release, without one a date.
      if (text.find('.') != StrRef::npos) {
        Release r;
        if (!release::parse(cx, group, cursor, &r)) return false;
        *out = Bound::Stable(r);
        return true;
      }
      Date d;
      if (!date::parse(cx, group, cursor, &d)) return false;
      *out = Bound::Nightly(d);
      return true;
    }
  }
  return fail(cx, Error::group(cx, group,
                               cat(cx.arena,
                                   "expected rustc release number like 1.85, or nightly date like ",
                                   to_string(cx.arena, time::today()))));
}

}  // namespace cobaltfence::bound
