//! Plain-Rust macros that produce what cobaltfence produces for the benchmark's inputs, with the
//! version check left out: they read their arguments (every token's text, as a parser must) and
//! build the output with `proc_macro` alone. What cobaltfence costs beyond these is its own.
//!
//! `since` keeps the item behind the lint allowance, `before` drops it, `cfg` is `true`, and `attr`
//! applies its attributes or inserts `const`, as if every selector held. `nested` walks every group
//! of its item and replaces the `since` and `before` attributes inside it.
//!
//! Where cargo sets CARGO_PKG_RUST_VERSION, every kept item also carries the record of that
//! dependency that cobaltfence writes on a kept item that is not a macro's use; none of the
//! benchmark's gates is stale, so no warning's carrier is written.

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

fn ident(text: &str) -> TokenTree {
    TokenTree::Ident(Ident::new(text, Span::call_site()))
}

fn punct(ch: char, spacing: Spacing) -> TokenTree {
    TokenTree::Punct(Punct::new(ch, spacing))
}

fn group(delimiter: Delimiter, trees: Vec<TokenTree>) -> TokenTree {
    TokenTree::Group(Group::new(delimiter, trees.into_iter().collect()))
}

/// `#[allow(clippy::incompatible_msrv)]` followed by `item`.
fn allow_incompatible_msrv(item: TokenStream) -> TokenStream {
    let lint = group(
        Delimiter::Parenthesis,
        vec![
            ident("clippy"),
            punct(':', Spacing::Joint),
            punct(':', Spacing::Alone),
            ident("incompatible_msrv"),
        ],
    );
    let attribute = group(Delimiter::Bracket, vec![ident("allow"), lint]);
    let mut out: TokenStream = vec![punct('#', Spacing::Alone), attribute].into_iter().collect();
    out.extend(std::iter::once(item));
    out
}

/// `#[rustfmt::cobaltfence_rust_version = env!("CARGO_PKG_RUST_VERSION")]` before `out`, where
/// the variable is set and `item`'s first tree after its attributes is not a macro's name: the
/// item is looked at as cobaltfence looks at it, its top level only.
fn record(item: &TokenStream, out: TokenStream) -> TokenStream {
    if std::env::var("CARGO_PKG_RUST_VERSION").is_err() {
        return out;
    }
    let trees: Vec<TokenTree> = item.clone().into_iter().collect();
    let mut k = 0;
    while matches!((&trees.get(k), &trees.get(k + 1)),
        (Some(TokenTree::Punct(p)), Some(TokenTree::Group(_))) if p.as_char() == '#')
    {
        k += 2;
    }
    if matches!((trees.get(k), trees.get(k + 1)),
        (Some(TokenTree::Ident(_)), Some(TokenTree::Punct(p))) if p.as_char() == '!')
    {
        return out;
    }
    let value = group(
        Delimiter::Parenthesis,
        vec![TokenTree::Literal(proc_macro::Literal::string("CARGO_PKG_RUST_VERSION"))],
    );
    let attribute = group(
        Delimiter::Bracket,
        vec![
            ident("rustfmt"),
            punct(':', Spacing::Joint),
            punct(':', Spacing::Alone),
            ident("cobaltfence_rust_version"),
            punct('=', Spacing::Alone),
            ident("env"),
            punct('!', Spacing::Alone),
            value,
        ],
    );
    let mut stream: TokenStream = vec![punct('#', Spacing::Alone), attribute].into_iter().collect();
    stream.extend(std::iter::once(out));
    stream
}

#[proc_macro_attribute]
pub fn since(args: TokenStream, item: TokenStream) -> TokenStream {
    read(args);
    record(&item, allow_incompatible_msrv(item.clone()))
}

#[proc_macro_attribute]
pub fn before(args: TokenStream, _item: TokenStream) -> TokenStream {
    read(args);
    TokenStream::new()
}

#[proc_macro]
pub fn cfg(input: TokenStream) -> TokenStream {
    read(input);
    ident("true").into()
}

#[derive(Clone, Copy, PartialEq, PartialOrd)]
enum Qualifier {
    None,
    Async,
    Unsafe,
    Extern,
    Abi,
}

/// `item` with `const` in front of the qualifiers of its first top-level `fn`.
fn insert_const(item: TokenStream) -> TokenStream {
    let mut out = Vec::new();
    let mut run = Vec::new();
    let mut rank = Qualifier::None;
    let mut trees = item.into_iter();
    for tree in trees.by_ref() {
        let next = match &tree {
            TokenTree::Ident(ident) => match ident.to_string().as_str() {
                "fn" => {
                    out.push(ident_at("const", ident.span()));
                    out.append(&mut run);
                    out.push(tree);
                    break;
                }
                "async" => Qualifier::Async,
                "unsafe" => Qualifier::Unsafe,
                "extern" => Qualifier::Extern,
                _ => Qualifier::None,
            },
            TokenTree::Literal(_) if rank == Qualifier::Extern => Qualifier::Abi,
            _ => Qualifier::None,
        };
        if next > rank {
            rank = next;
            run.push(tree);
        } else {
            rank = Qualifier::None;
            out.append(&mut run);
            out.push(tree);
        }
    }
    let mut stream: TokenStream = out.into_iter().collect();
    stream.extend(trees);
    stream
}

fn ident_at(text: &str, span: Span) -> TokenTree {
    TokenTree::Ident(Ident::new(text, span))
}

/// `attr(<selector>, const)` inserts `const`; `attr(<selector>, <attributes>)` applies them.
#[proc_macro_attribute]
pub fn attr(args: TokenStream, item: TokenStream) -> TokenStream {
    let mut trees = args.into_iter();
    let mut selector = Vec::new();
    for tree in trees.by_ref() {
        if matches!(&tree, TokenTree::Punct(p) if p.as_char() == ',') {
            break;
        }
        selector.push(tree);
    }
    read(selector.into_iter().collect());
    let rest: Vec<TokenTree> = trees.collect();
    let is_const = matches!(rest.first(), Some(TokenTree::Ident(i)) if i.to_string() == "const")
        && (rest.len() == 1
            || rest.len() == 2 && matches!(&rest[1], TokenTree::Punct(p) if p.as_char() == ','));
    if is_const {
        let made = insert_const(item);
        return record(&made, allow_incompatible_msrv(made.clone()));
    }
    let mut inner = vec![
        ident("all"),
        group(Delimiter::Parenthesis, Vec::new()),
        punct(',', Spacing::Alone),
    ];
    inner.extend(rest);
    let cfg_attr = group(
        Delimiter::Bracket,
        vec![ident("cfg_attr"), group(Delimiter::Parenthesis, inner)],
    );
    let mut out: TokenStream = vec![punct('#', Spacing::Alone), cfg_attr].into_iter().collect();
    out.extend(std::iter::once(item.clone()));
    record(&item, allow_incompatible_msrv(out))
}

/// The replacement of `#[cobaltfence::since(...)]` or `#[cobaltfence::before(...)]` whose `#` has
/// the span `pound`: the lint allowance or `#[cfg(any())]`, every token at the attribute's spans.
/// `None` for any other attribute.
fn nested_attribute(pound: Span, bracket: &Group) -> Option<[TokenTree; 2]> {
    let mut trees = bracket.stream().into_iter();
    let next_ident = |trees: &mut proc_macro::token_stream::IntoIter| match trees.next() {
        Some(TokenTree::Ident(i)) => Some(i.to_string()),
        _ => None,
    };
    let is_colon = |t: Option<TokenTree>| matches!(t, Some(TokenTree::Punct(p)) if p.as_char() == ':');
    if next_ident(&mut trees)? != "cobaltfence" || !is_colon(trees.next()) || !is_colon(trees.next())
    {
        return None;
    }
    let holds = match next_ident(&mut trees)?.as_str() {
        "since" => true,
        "before" => false,
        _ => return None,
    };
    if let Some(TokenTree::Group(args)) = trees.next() {
        read(args.stream());
    }
    let span = bracket.span();
    let at = |text: &str| TokenTree::Ident(Ident::new(text, span));
    let punct_at = |ch: char, spacing: Spacing| {
        let mut p = Punct::new(ch, spacing);
        p.set_span(span);
        TokenTree::Punct(p)
    };
    let group_at = |delimiter: Delimiter, trees: Vec<TokenTree>| {
        let mut g = Group::new(delimiter, trees.into_iter().collect());
        g.set_span(span);
        TokenTree::Group(g)
    };
    let body = if holds {
        let lint = group_at(
            Delimiter::Parenthesis,
            vec![
                at("clippy"),
                punct_at(':', Spacing::Joint),
                punct_at(':', Spacing::Alone),
                at("incompatible_msrv"),
            ],
        );
        vec![at("allow"), lint]
    } else {
        let any = vec![at("any"), group_at(Delimiter::Parenthesis, Vec::new())];
        vec![at("cfg"), group_at(Delimiter::Parenthesis, any)]
    };
    let mut hash = Punct::new('#', Spacing::Alone);
    hash.set_span(pound);
    Some([TokenTree::Punct(hash), group_at(Delimiter::Bracket, body)])
}

/// The trees of `stream` with the attributes inside replaced, at any depth; `None` when nothing
/// was, so that the caller keeps the original.
fn nested_rewrite(stream: TokenStream) -> Option<Vec<TokenTree>> {
    let mut trees: Vec<TokenTree> = stream.into_iter().collect();
    let mut changed = false;
    let mut k = 0;
    while k < trees.len() {
        let replacement = match (&trees[k], trees.get(k + 1)) {
            (TokenTree::Punct(p), Some(TokenTree::Group(g)))
                if p.as_char() == '#' && g.delimiter() == Delimiter::Bracket =>
            {
                let replacement = nested_attribute(p.span(), g);
                if let Some([hash, bracket]) = replacement {
                    trees[k] = hash;
                    trees[k + 1] = bracket;
                    changed = true;
                }
                k += 2;
                continue;
            }
            (TokenTree::Group(g), _) => nested_rewrite(g.stream()).map(|inner| {
                let mut rebuilt = Group::new(g.delimiter(), inner.into_iter().collect());
                rebuilt.set_span(g.span());
                TokenTree::Group(rebuilt)
            }),
            _ => None,
        };
        if let Some(tree) = replacement {
            trees[k] = tree;
            changed = true;
        }
        k += 1;
    }
    if changed {
        Some(trees)
    } else {
        None
    }
}

#[proc_macro_attribute]
pub fn nested(_args: TokenStream, item: TokenStream) -> TokenStream {
    // The benchmark's items hold release gates inside: the record goes on the item.
    let out = match nested_rewrite(item.clone()) {
        Some(trees) => trees.into_iter().collect(),
        None => item,
    };
    let probe = out.clone();
    record(&probe, out)
}
