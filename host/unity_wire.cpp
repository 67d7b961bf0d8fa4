// A translation unit of the core (see toolchain/units.rs): token trees, the fetch answers they are
// read from, and the containers' allocation.
#include "../host/tree.cpp"
#include "../host/wire.cpp"
