// One of the core's two translation units, compiled by build.rs at -O1: what every call runs most
// of, the C entry, the token model and the cursor.
//
// build.rs checks that each .cpp of src/ and host/ is included by exactly one of the two. Names at
// namespace scope, anonymous namespaces included, must be unique across the files of one unit.
#include "../host/abi.cpp"
#include "../host/tokens.cpp"
#include "../src/iter.cpp"
