// A translation unit of the core (see toolchain/units.rs): the cursor over token streams.
#include "../src/iter.cpp"
