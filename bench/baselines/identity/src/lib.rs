//! Identity attribute macro: returns the item untouched without looking at it or at the arguments.
//! Exported under the gating names so that a generated crate reads the same with either crate.

use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn since(_args: TokenStream, item: TokenStream) -> TokenStream {
    item
}

#[proc_macro_attribute]
pub fn before(_args: TokenStream, item: TokenStream) -> TokenStream {
    item
}

#[proc_macro_attribute]
pub fn nested(_args: TokenStream, item: TokenStream) -> TokenStream {
    item
}
