// One of the core's two translation units, compiled by build.rs at -Og: the selector parser and
// readers, the macros, const insertion, versions, dates and errors.
//
// build.rs checks that each .cpp of src/ and host/ is included by exactly one of the two. Names at
// namespace scope, anonymous namespaces included, must be unique across the files of one unit.
#include "../src/attr.cpp"
#include "../src/bound.cpp"
#include "../src/constfn.cpp"
#include "../src/date.cpp"
#include "../src/error.cpp"
#include "../src/expand.cpp"
#include "../src/expr.cpp"
#include "../src/lib.cpp"
#include "../src/release.cpp"
#include "../src/time.cpp"
#include "../src/token.cpp"
#include "../src/version.cpp"
