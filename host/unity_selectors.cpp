// A translation unit of the core (see toolchain/units.rs): the selector parser and what it reads
// and compares, releases, bounds, versions, dates and times.
#include "../src/bound.cpp"
#include "../src/date.cpp"
#include "../src/expr.cpp"
#include "../src/release.cpp"
#include "../src/time.cpp"
#include "../src/version.cpp"
