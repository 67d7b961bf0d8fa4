// The crate's one translation unit: the whole C++ core and its C entry, compiled by build.rs.
//
// Every .cpp of src/ and host/ is included here (build.rs checks that none is missing). Names at
// namespace scope, anonymous namespaces included, must therefore be unique across those files.
#include "../src/attr.cpp"
#include "../src/bound.cpp"
#include "../src/constfn.cpp"
#include "../src/date.cpp"
#include "../src/error.cpp"
#include "../src/expand.cpp"
#include "../src/expr.cpp"
#include "../src/iter.cpp"
#include "../src/lib.cpp"
#include "../src/release.cpp"
#include "../src/time.cpp"
#include "../src/token.cpp"
#include "../src/version.cpp"
#include "../host/tokens.cpp"
#include "../host/abi.cpp"
