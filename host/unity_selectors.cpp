// A translation unit of the core (see toolchain/units.rs): the selector parser, and the bounds
// and versions it reads and compares.
#include "../src/bound.cpp"
#include "../src/expr.cpp"
#include "../src/version.cpp"
