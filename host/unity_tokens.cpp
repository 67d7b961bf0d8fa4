// A translation unit of the core (see toolchain/units.rs): the token model.
#include "../host/tokens.cpp"
