// A translation unit of the core (see toolchain/units.rs): the macros' entry and expansion,
// attributes, const insertion, errors and token readers.
#include "../src/attr.cpp"
#include "../src/constfn.cpp"
#include "../src/error.cpp"
#include "../src/expand.cpp"
#include "../src/lib.cpp"
#include "../src/token.cpp"
