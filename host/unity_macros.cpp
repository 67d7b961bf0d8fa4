// A translation unit of the core (see toolchain/units.rs): the macros' entry and expansion, and
// the attr macro's arguments.
#include "../src/attr.cpp"
#include "../src/expand.cpp"
#include "../src/lib.cpp"
