//! Identity attribute macro, built after a build script that read `rustc -vV`.

use proc_macro::TokenStream;

/// What the build script read; the release decides nothing here.
const _RELEASE: &str = env!("BENCH_RUSTC_RELEASE");

#[proc_macro_attribute]
pub fn since(_args: TokenStream, item: TokenStream) -> TokenStream {
    item
}
