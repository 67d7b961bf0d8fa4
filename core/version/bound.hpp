// The argument of since(...) and before(...): a release number or a nightly date.
#ifndef COBALTFENCE_BOUND_HPP
#define COBALTFENCE_BOUND_HPP

#include "version/date.hpp"
#include "version/release.hpp"

namespace cobaltfence {

class Bound {
 public:
  enum class Kind : std::uint8_t { Stable, Nightly };
  // Release 1.0, so that an Expr or a Bound can be declared before a reader fills it in.
  constexpr Bound() = default;
  static constexpr Bound Stable(Release r) {
    Bound b;
    b.release_ = r;
    return b;
  }
  static constexpr Bound Nightly(Date d) {
    Bound b;
    b.kind_ = Kind::Nightly;
    b.date_ = d;
    return b;
  }

  constexpr Kind kind() const { return kind_; }
  constexpr const Release& release() const { return release_; }  // Kind::Stable only
  constexpr const Date& date() const { return date_; }           // Kind::Nightly only

 private:
  Kind kind_ = Kind::Stable;
  Release release_;
  Date date_;
};

namespace bound {
// What a reader of a bound takes: a release only (release::parse), a date only (date::parse), or
// either, as parse decides.
enum class Accept : std::uint8_t { Release, Date, Either };
// The bound `accept` allows, with the messages of its reader.
bool read(Ctx& cx, const TokenTree& group, IterImpl& cursor, Accept accept, Bound* out);

// A digit-led literal with a `.` is a release, one without is a date; anything else fails with
// "expected rustc release number like 1.85, or nightly date like <today>" and consumes nothing.
// (Inline: the selector parser reads bounds through read.)
inline bool parse(Ctx& cx, const TokenTree& group, IterImpl& cursor, Bound* out) {
  return read(cx, group, cursor, Accept::Either, out);
}
}  // namespace bound

}  // namespace cobaltfence

#endif  // COBALTFENCE_BOUND_HPP
