// The order of a compiler version against a since/before bound.
#include "version/version.hpp"

namespace cobaltfence {

namespace {
constexpr int three_way(unsigned a, unsigned b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}
}  // namespace

int partial_cmp(const Version& v, const Bound& b) {
  switch (b.kind()) {
    case Bound::Kind::Stable: {
      const Release& r = b.release();
      if (v.minor != r.minor) return three_way(v.minor, r.minor);
      return three_way(v.patch, r.patch.value_or(0));
    }
    case Bound::Kind::Nightly:
      switch (v.channel.kind()) {
        case Channel::Kind::Stable:
        case Channel::Kind::Beta:
          return -1;
        case Channel::Kind::Nightly:
          return cmp(v.channel.date(), b.date());
        case Channel::Kind::Dev:
          return 1;
      }
      break;
  }
  unreachable();
}

}  // namespace cobaltfence
