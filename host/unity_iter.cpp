// A translation unit of the core (see toolchain/units.rs): the cursor over token streams, deep
// copies and drops of streams, and the releases and versions that selectors compare.
#include "../host/deep.cpp"
#include "../src/iter.cpp"
#include "../src/release.cpp"
#include "../src/version.cpp"
