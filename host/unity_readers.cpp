// A translation unit of the core (see toolchain/units.rs): const insertion, errors, token readers,
// dates and today's date.
#include "../src/constfn.cpp"
#include "../src/date.cpp"
#include "../src/error.cpp"
#include "../src/time.cpp"
#include "../src/token.cpp"
