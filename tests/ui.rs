//! Compile-fail cases: every message of the library, each at its tokens, and nothing else.
//!
//! The expected output follows one compiler's diagnostic format, so the cases run on the stable
//! channel only (COBALTFENCE_UI=1 or 0 forces them on or off; the scripts set it per toolchain).
//! trybuild builds the cases as the package `cobaltfence-tests`, which fixes the example date
//! in two messages at 2025-02-25.

mod support;

fn enabled() -> bool {
    match std::env::var("COBALTFENCE_UI").as_ref().map(String::as_str) {
        Ok("1") => true,
        Ok("0") => false,
        _ => support::compiler().is_stable(),
    }
}

#[test]
fn ui() {
    if !enabled() {
        eprintln!("compile-fail cases skipped on this toolchain");
        return;
    }
    let cases = trybuild::TestCases::new();
    cases.compile_fail("tests/ui/*.rs");
}
