// A translation unit of the core (see toolchain/units.rs): the token model and the cursor.
#include "../host/tokens.cpp"
#include "../src/iter.cpp"
