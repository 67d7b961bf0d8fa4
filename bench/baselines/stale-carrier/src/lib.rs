//! A plain-Rust `before` that produces what cobaltfence produces for a stale gate on an item it
//! drops, in a crate that names cobaltfence `cf`: the use of the hidden deprecated macro,
//! `:: cf :: __stale_never ! {}`, every token at the span of the selector's first token. It reads
//! its arguments as the same-output macros do and decides nothing: the name `cf` is written in
//! rather than read from the user's manifest, so what cobaltfence costs beyond this is its own.
//!
//! Like cobaltfence, it looks at the item's outer attributes, since an `#[allow(deprecated)]` there
//! leaves the carrier out (the compiler ignores an attribute on a macro's use): any macro with this
//! output must read that much of the item.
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

/// Whether one of the item's outer attributes is `allow(..., deprecated, ...)`.
fn allows_deprecated(item: TokenStream) -> bool {
    let mut pound = false;
    for tree in item {
        match tree {
            TokenTree::Punct(p) if p.as_char() == '#' => pound = true,
            TokenTree::Group(g) if pound && g.delimiter() == Delimiter::Bracket => {
                let mut inner = g.stream().into_iter();
                let allow = matches!(inner.next(), Some(TokenTree::Ident(i)) if i.to_string() == "allow");
                if let (true, Some(TokenTree::Group(lints))) = (allow, inner.next()) {
                    let found = lints.stream().into_iter().any(
                        |t| matches!(t, TokenTree::Ident(i) if i.to_string() == "deprecated"),
                    );
                    if found {
                        return true;
                    }
                }
                pound = false;
            }
            _ => return false,
        }
    }
    false
}

#[proc_macro_attribute]
pub fn before(args: TokenStream, item: TokenStream) -> TokenStream {
    let first = args.clone().into_iter().next().map(|tree| tree.span());
    read(args);
    if allows_deprecated(item) {
        return TokenStream::new();
    }
    carrier(first.unwrap_or_else(Span::call_site))
}

#[proc_macro]
#[deprecated(note = "holds on no compiler this crate admits: the item is never compiled")]
#[doc(hidden)]
pub fn __stale_never(_: TokenStream) -> TokenStream {
    TokenStream::new()
}
