// A translation unit of the core (see toolchain/units.rs): the C entry and the results it encodes.
#include "../host/abi.cpp"
