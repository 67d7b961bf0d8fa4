// Compiles the crate's one line of C++.
fn main() {
    println!("cargo:rerun-if-changed=src/one_line.cpp");
    cc::Build::new().cpp(true).file("src/one_line.cpp").compile("bench_one_line");
}
