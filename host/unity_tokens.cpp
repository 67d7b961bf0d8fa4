// A translation unit of the core (see toolchain/units.rs): token streams.
#include "../host/tokens.cpp"
