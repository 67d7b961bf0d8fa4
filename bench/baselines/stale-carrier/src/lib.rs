//! A plain-Rust `before` that produces what cobaltfence produces for a stale gate on an item it
//! drops, in a crate that names cobaltfence `cf`: the use of the hidden deprecated macro,
//! `:: cf :: __stale_never ! {}`, every token at the span of the selector's first token. It reads
//! its arguments as the same-output macros do and decides nothing: the name `cf` is written in
//! rather than read from the user's manifest, so what cobaltfence costs beyond this is its own.
//!
//! `__stale_never` is this crate's own twin of cobaltfence's, so that both crates compile the same
//! tokens and rustc reports each use the same way.

use proc_macro::{Delimiter, Group, Ident, Punct, Spacing, Span, TokenStream, TokenTree};
use std::hint::black_box;

/// Looks at every token of `stream`, groups included, the way a selector parser would.
fn read(stream: TokenStream) {
    let mut pending = vec![stream];
    while let Some(stream) = pending.pop() {
        for tree in stream {
            match tree {
                TokenTree::Group(group) => pending.push(group.stream()),
                TokenTree::Ident(ident) => {
                    black_box(ident.to_string());
                }
                TokenTree::Punct(punct) => {
                    black_box(punct.as_char());
                }
                TokenTree::Literal(literal) => {
                    black_box(literal.to_string());
                }
            }
        }
    }
}

fn punct_at(ch: char, spacing: Spacing, span: Span) -> TokenTree {
    let mut punct = Punct::new(ch, spacing);
    punct.set_span(span);
    TokenTree::Punct(punct)
}

/// `:: cf :: __stale_never ! {}` at `span`.
fn carrier(span: Span) -> TokenStream {
    let mut braces = Group::new(Delimiter::Brace, TokenStream::new());
    braces.set_span(span);
    vec![
        punct_at(':', Spacing::Joint, span),
        punct_at(':', Spacing::Alone, span),
        TokenTree::Ident(Ident::new("cf", span)),
        punct_at(':', Spacing::Joint, span),
        punct_at(':', Spacing::Alone, span),
        TokenTree::Ident(Ident::new("__stale_never", span)),
        punct_at('!', Spacing::Alone, span),
        TokenTree::Group(braces),
    ]
    .into_iter()
    .collect()
}

#[proc_macro_attribute]
pub fn before(args: TokenStream, _item: TokenStream) -> TokenStream {
    let first = args.clone().into_iter().next().map(|tree| tree.span());
    read(args);
    carrier(first.unwrap_or_else(Span::call_site))
}

#[proc_macro]
#[deprecated(note = "holds on no compiler this crate admits: the item is never compiled")]
#[doc(hidden)]
pub fn __stale_never(_: TokenStream) -> TokenStream {
    TokenStream::new()
}
