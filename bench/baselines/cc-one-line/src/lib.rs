//! Identity attribute macro that calls into its one line of C++, so that the C++ is linked in.

use proc_macro::TokenStream;

extern "C" {
    fn bench_one_line() -> i32;
}

#[proc_macro_attribute]
pub fn since(_args: TokenStream, item: TokenStream) -> TokenStream {
    // SAFETY: a C function without arguments or state.
    let one = unsafe { bench_one_line() };
    assert_eq!(one, 1);
    item
}
