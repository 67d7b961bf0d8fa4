// A translation unit of the core (see toolchain/units.rs): the C entry and the wire protocol.
#include "../host/abi.cpp"
