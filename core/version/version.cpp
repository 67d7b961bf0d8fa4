// The order of a compiler version against a since/before bound.
#include "version/version.hpp"

namespace cobaltfence {

int partial_cmp(const Version& v, const Bound& b) {
  if (b.kind() == Bound::Kind::Stable) {
    // (minor, patch) as one number, in the same order.
    const Release& r = b.release();
    const std::uint32_t x = std::uint32_t{v.minor} << 16 | v.patch;
    const std::uint32_t y = std::uint32_t{r.minor} << 16 | (r.has_patch ? r.patch : 0u);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // A nightly bound. Channels are made only by their four makers, so Dev is the one left.
  const Channel::Kind channel = v.channel.kind();
  if (channel == Channel::Kind::Stable || channel == Channel::Kind::Beta) return -1;
  if (channel == Channel::Kind::Nightly) return cmp(v.channel.date(), b.date());
  return 1;
}

}  // namespace cobaltfence
