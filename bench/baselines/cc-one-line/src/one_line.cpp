// Gives a build one trivial C-linkage function to compile, without any headers.
extern "C" int bench_one_line() { return 1; }
