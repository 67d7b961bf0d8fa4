// Reading the argument of since(...) and before(...): a release number or a nightly date.
#include "version/bound.hpp"

#include "tokens/iter.hpp"
#include "version/time.hpp"

namespace cobaltfence::bound {

Result<Bound> parse(const Group& group, IterImpl& cursor) {
  const TokenTree* next = cursor.peek();
  const Literal* lit = next != nullptr ? next->literal() : nullptr;
  if (lit != nullptr) {
    const Str& text = lit->to_string();
    if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
      // The first literal alone decides: with a point it is a release, without one a date.
      if (text.find('.') != Str::npos) {
        Result<Release> r = release::parse(group, cursor);
        if (!r) return move(r).error();
        return Bound::Stable(r.value());
      }
      Result<Date> d = date::parse(group, cursor);
      if (!d) return move(d).error();
      return Bound::Nightly(d.value());
    }
  }
  return Error::group(group, "expected rustc release number like 1.85, or nightly date like " +
                                 to_string(time::today()));
}

}  // namespace cobaltfence::bound
