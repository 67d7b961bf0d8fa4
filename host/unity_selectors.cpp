// A translation unit of the core (see toolchain/units.rs): the selector parser and the bounds it
// reads.
#include "../src/bound.cpp"
#include "../src/expr.cpp"
