// The order of a compiler version against a since/before bound.
#include "version/version.hpp"

namespace cobaltfence {

namespace {
constexpr int three_way(unsigned a, unsigned b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}
}  // namespace

int partial_cmp(const Version& v, const Bound& b) {
  if (b.kind() == Bound::Kind::Stable) {
    const Release& r = b.release();
    if (v.minor != r.minor) return three_way(v.minor, r.minor);
    return three_way(v.patch, r.has_patch ? r.patch : 0);
  }
  // A nightly bound. Channels are made only by their four makers, so Dev is the one left.
  const Channel::Kind channel = v.channel.kind();
  if (channel == Channel::Kind::Stable || channel == Channel::Kind::Beta) return -1;
  if (channel == Channel::Kind::Nightly) return cmp(v.channel.date(), b.date());
  return 1;
}

}  // namespace cobaltfence
