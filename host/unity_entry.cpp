// A translation unit of the core (see toolchain/units.rs): the C entry and the token streams.
#include "../host/abi.cpp"
#include "../host/tokens.cpp"
