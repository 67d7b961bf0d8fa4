// One of the core's two translation units, compiled by build.rs: selector parser and macros.
//
// build.rs checks that each .cpp of src/ and host/ is included by exactly one of the two. Names at
// namespace scope, anonymous namespaces included, must be unique across the files of one unit.
#include "../src/attr.cpp"
#include "../src/expand.cpp"
#include "../src/expr.cpp"
#include "../src/lib.cpp"
