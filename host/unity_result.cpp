// A translation unit of the core (see toolchain/units.rs): the encoding of results.
#include "../host/result.cpp"
