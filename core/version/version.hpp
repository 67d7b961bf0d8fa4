// Compiler versions, their channel, and their order against since/before bounds.
//
//   Version v{99, 1, Channel::Stable()};
//   ge(v, Bound::Stable(Release{34, false, 0}))  // true: 1.99.1 against 1.34, no patch written
#ifndef COBALTFENCE_VERSION_HPP
#define COBALTFENCE_VERSION_HPP

#include <cstdint>

#include "version/bound.hpp"
#include "version/date.hpp"

namespace cobaltfence {

class Channel {
 public:
  enum class Kind : std::uint8_t { Stable, Beta, Nightly, Dev };
  static constexpr Channel Stable() { return Channel(Kind::Stable, Date{}); }
  static constexpr Channel Beta() { return Channel(Kind::Beta, Date{}); }
  static constexpr Channel Nightly(Date d) { return Channel(Kind::Nightly, d); }
  static constexpr Channel Dev() { return Channel(Kind::Dev, Date{}); }

  constexpr Kind kind() const { return kind_; }
  constexpr const Date& date() const { return date_; }  // Kind::Nightly only

  // Same variant, and for nightlies the same date.
  constexpr bool operator==(const Channel& o) const {
    return kind_ == o.kind_ && (kind_ != Kind::Nightly || date_ == o.date_);
  }
  constexpr bool operator!=(const Channel& o) const { return !(*this == o); }

 private:
  constexpr Channel(Kind k, Date d) : kind_(k), date_(d) {}
  Kind kind_;
  Date date_;
};

struct Version {
  std::uint16_t minor = 0;
  std::uint16_t patch = 0;
  Channel channel = Channel::Stable();
};

// Against a release bound: (minor, patch) pairs, a missing patch counting as 0, channel ignored.
// Against a date bound: stable and beta are below, dev above, a nightly compares its date.
// Negative, zero or positive; every pair has an order.
int partial_cmp(const Version& v, const Bound& b);
inline bool ge(const Version& v, const Bound& b) {
  return partial_cmp(v, b) >= 0;
}
inline bool lt(const Version& v, const Bound& b) {
  return partial_cmp(v, b) < 0;
}

}  // namespace cobaltfence

#endif  // COBALTFENCE_VERSION_HPP
