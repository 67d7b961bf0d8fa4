// A translation unit of the core (see toolchain/units.rs): the cursor over token streams, and deep
// copies and drops of them.
#include "../host/deep.cpp"
#include "../src/iter.cpp"
