// A translation unit of the core (see toolchain/units.rs): the macros' entry and expansion, and
// the attr macro's arguments, and the nested macro's walk.
#include "../src/attr.cpp"
#include "../src/expand.cpp"
#include "../src/lib.cpp"
#include "../src/nested.cpp"
