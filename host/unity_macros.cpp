// A translation unit of the core (see toolchain/units.rs): the macros' entry and expansion, the
// attr macro's arguments, and releases.
#include "../src/attr.cpp"
#include "../src/expand.cpp"
#include "../src/lib.cpp"
#include "../src/release.cpp"
