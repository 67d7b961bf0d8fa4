//! Keep or drop code according to the version of the compiler that compiles it.
//!
//! A version is a channel (stable, beta, nightly, or a locally built dev compiler), a release
//! 1.minor.patch, and for a nightly its date. It is read once, when this crate is built (from
//! `rustc -vV`); the macros never ask the compiler at expansion time and add nothing at run time.
//!
//! # Which macro to use
//!
//! - To keep an item only on some compilers, put one of the eight gating attributes on it:
//!   [`stable`], [`beta`], [`nightly`], [`since`], [`before`], [`not`], [`any`], [`all`]. When
//!   the condition holds the item is kept as written; otherwise it is removed, as `#[cfg]` would.
//!   Pair two gates with opposite conditions to give each compiler its own version of an item.
//! - To decide inside an expression, use [`cfg!`]: `cobaltfence::cfg!(since(1.80))` becomes
//!   the literal `true` or `false`, so both branches must compile on every compiler.
//! - To add attributes or `const` only on some compilers, use [`attr`]: the item is always kept,
//!   and `#[attr(<selector>, <attributes>)]` applies the attributes when the selector holds,
//!   while `#[attr(<selector>, const)]` makes a function `const` when it holds.
//! - To gate something smaller than an item (a field, a variant, a match arm, a statement, a
//!   parameter, an element), put [`nested`] on the item around it and the gates inside: see
//!   [Gating fields, variants, arms and statements](#gating-fields-variants-arms-and-statements).
//!
//! ```
//! // Both versions of `greeting` are in the source; exactly one is compiled.
//! #[cobaltfence::since(1.63)]
//! fn greeting() -> &'static str {
//!     "new compilers"
//! }
//! #[cobaltfence::before(1.63)]
//! fn greeting() -> &'static str {
//!     "old compilers"
//! }
//!
//! // `cfg!` in an expression: every compiler this crate supports is 1.63 or later.
//! assert!(cobaltfence::cfg!(since(1.63)));
//! assert_eq!(greeting(), "new compilers");
//!
//! // `attr` with attributes: `Debug` is derived only where the selector holds (here: always).
//! #[cobaltfence::attr(any(stable, beta, nightly), derive(Debug, PartialEq))]
//! struct Point(i32, i32);
//! assert_eq!(format!("{:?}", Point(1, 2)), "Point(1, 2)");
//!
//! // `attr` with `const`: `answer` is a `const fn` on 1.63 and later, so it works in a constant.
//! #[cobaltfence::attr(since(1.63), const)]
//! fn answer() -> u32 {
//!     42
//! }
//! const ANSWER: u32 = answer();
//! assert_eq!(ANSWER, 42);
//! ```
//!
//! # Gating fields, variants, arms and statements
//!
//! The compiler runs attribute macros on items only. [`nested`] goes on an item and rewrites the
//! gates (and [`attr`]) written anywhere inside it into `#[cfg]` forms, which the compiler
//! accepts wherever `#[cfg]` is allowed: named and tuple fields, enum variants, match arms, `let`
//! and expression statements, items in a block, fields of struct literals and patterns, function
//! and closure parameters, generic parameters, array and tuple elements, call arguments. What a
//! gate drops is removed before names are resolved, so it may name things that do not exist on
//! the compiler at hand.
//!
//! ```
//! /// Only exists on compilers older than 1.63 (none of those can build this crate).
//! #[cobaltfence::before(1.63)]
//! struct OldOnly;
//!
//! #[cobaltfence::nested]
//! #[derive(Debug, Default)]
//! struct Settings {
//!     name: &'static str,
//!     #[cobaltfence::before(1.63)]
//!     old: OldOnly,
//! }
//!
//! #[cobaltfence::nested]
//! enum Shape {
//!     Circle(u32),
//!     #[cobaltfence::since(1.63)]
//!     Square(u32),
//!     #[cobaltfence::before(1.63)]
//!     Blob(OldOnly),
//! }
//!
//! #[cobaltfence::nested]
//! fn area(shape: &Shape) -> u32 {
//!     match shape {
//!         Shape::Circle(r) => 3 * r * r,
//!         #[cobaltfence::since(1.63)]
//!         Shape::Square(a) => a * a,
//!         #[cobaltfence::before(1.63)]
//!         Shape::Blob(_) => 0,
//!     }
//! }
//!
//! #[cobaltfence::nested]
//! fn steps() -> u32 {
//!     let mut n = 1;
//!     #[cobaltfence::since(1.63)]
//!     let step = 10;
//!     #[cobaltfence::before(1.63)]
//!     let step = 100;
//!     // An assignment takes no attribute; a block around it does.
//!     #[cobaltfence::since(1.63)]
//!     {
//!         n += step;
//!     }
//!     n
//! }
//!
//! // `Debug` and `Default` see only the field that is kept.
//! assert_eq!(format!("{:?}", Settings::default()), r#"Settings { name: "" }"#);
//! assert_eq!(area(&Shape::Square(4)) + area(&Shape::Circle(1)), 19);
//! assert_eq!(steps(), 11);
//! ```
//!
//! A kept gate becomes `#[allow(clippy::incompatible_msrv)]`, a dropped one `#[cfg(any())]`, and
//! `#[attr(<selector>, <attributes>)]` becomes `#[cfg_attr(all(), <attributes>)]` (behind the
//! allow) or nothing; `#[attr(<selector>, const)]` is left for [`attr`] itself. Other attributes
//! and all other tokens come back as written; the item itself gets no attribute, so clippy still
//! checks all that no gate covers.
//!
//! - **Put `nested` above the derives.** The compiler runs a `#[derive]` written above
//!   `#[cobaltfence::nested]` first, on the item as written, so that derive would see the fields
//!   that `nested` then drops (and stumble over the gates on them).
//! - **Where `#[cfg]` is not allowed, neither is a gate.** An assignment or compound assignment
//!   statement (`n += 1;`), an expression in the middle of an operator, or an argument of
//!   `format!`, `println!` and the other formatting macros takes no attribute; the compiler's
//!   error points at the gate. Put the code in a block and gate the block: `#[since(1.80)] { n +=
//!   1; }`.
//! - **A file module (`mod x;`) takes no gate.** The compiler does not hand an attribute macro a
//!   module whose contents are in another file ("file modules in proc macro input are
//!   unstable"), so neither a gate nor `nested` can stand on it. Gate the items in that file, or
//!   set a `cfg` for the module from a build script with [`cfg!`] (the README shows how).
//! - **Clippy and parameters.** A kept gate quiets `clippy::incompatible_msrv` for what it stands
//!   on, except the type of a function or closure parameter and a generic parameter's default:
//!   clippy checks those as part of the signature, which an attribute on the parameter does not
//!   reach. Name the newer type through an alias behind an item gate
//!   (`#[cobaltfence::since(1.80)] type Lazy = std::sync::LazyLock<u8>;`) and use the alias there.
//! - **A `#[derive]` above `nested` is not detected.** The item `nested` receives then carries no
//!   trace of it; what the user sees is the derive's own errors about the dropped fields.
//!
//! # Selectors
//!
//! Every macro takes a condition written in the same small language:
//!
//! | Selector | Holds when the compiler is |
//! |---|---|
//! | `stable` | a stable release |
//! | `stable(1.34)`, `stable(1.34.2)` | stable 1.34 (any patch), stable 1.34.2 exactly |
//! | `beta` | a beta |
//! | `nightly` | a nightly, or a locally built dev compiler |
//! | `nightly(2025-01-01)` | the nightly of that date |
//! | `since(1.34)`, `since(1.34.2)` | release 1.34.0 (1.34.2) or later, on any channel |
//! | `since(2025-01-01)` | a nightly of that date or later, or a dev compiler |
//! | `before(...)` | exactly when `since(...)` with the same argument does not hold |
//! | `not(s)`, `any(s, ...)`, `all(s, ...)` | negation, at least one, every one |
//!
//! A release bound looks only at the numbers: `since(1.80)` holds on a beta or a nightly 1.80.0
//! as on stable 1.80.0. A date bound never holds on stable or beta: `since(2025-01-01)` asks for a
//! nightly (or dev) compiler, and `before(2025-01-01)` holds on every stable and beta one.
//! `any()` is false and `all()` is true. A malformed selector is reported at the offending
//! tokens as a compile error, whatever the compiler.
//!
//! # What a nightly's date means
//!
//! A nightly's date is the date in its toolchain's name: `nightly-2025-01-01` is the nightly of
//! 2025-01-01. That is one day after the `commit-date` that `rustc -vV` prints for it (the
//! nightly is built from the previous day's last commit). A nightly that does not print a commit
//! date counts as a dev compiler: `nightly` holds for it, `nightly(<date>)` does not, and every
//! `since(<date>)` does.
//!
//! # Clippy and newer APIs
//!
//! An item kept by a gating macro (or by `attr` when its selector holds) comes back behind
//! `#[allow(clippy::incompatible_msrv)]`: calling an API newer than the crate's `rust-version` is
//! the point of a gate, so clippy is not asked to warn about it there.

// The unsafe code is in the bridge crate, but for the one promise below that the C entry handed
// to it is the core's.
#![deny(unsafe_code)]

use cobaltfence_bridge::{Buffer, Entry, Host, Macro};
use proc_macro::TokenStream;

// The core's C entry (core/abi/cobaltfence_abi.h), compiled by the build script. Named here, in
// the crate whose objects the linker sees before the core's archive, and handed to the bridge.
extern "C" {
    fn cobaltfence_v1_expand(
        macro_index: u32,
        host: *const Host,
        args: u32,
        args_empty: u8,
        item: u32,
        item_empty: u8,
        out: *mut Buffer,
    ) -> i32;
    fn cobaltfence_v1_free(buffer: Buffer);
}

// SAFETY: the two functions are the C entry of the core that the build script compiled from the
// header in this package, the one the bridge of the same release mirrors.
#[allow(unsafe_code)]
const ENTRY: Entry = unsafe { Entry::new(cobaltfence_v1_expand, cobaltfence_v1_free) };

fn expand(which: Macro, args: TokenStream, item: TokenStream) -> TokenStream {
    cobaltfence_bridge::expand(&ENTRY, which, args, item)
}

/// Keeps the item on a stable compiler, or on one stable release.
///
/// `#[stable]` keeps the item on any stable release; `#[stable(1.34)]` on stable 1.34 with any
/// patch number; `#[stable(1.34.2)]` on stable 1.34.2 only. On other compilers the item is
/// removed. The argument is a release number `1.minor` or `1.minor.patch`.
///
/// ```
/// #[cobaltfence::stable]
/// fn channel() -> &'static str {
///     "stable"
/// }
/// #[cobaltfence::not(stable)]
/// fn channel() -> &'static str {
///     "beta, nightly or dev"
/// }
///
/// let expected = if cobaltfence::cfg!(stable) { "stable" } else { "beta, nightly or dev" };
/// assert_eq!(channel(), expected);
/// ```
#[proc_macro_attribute]
pub fn stable(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Stable, args, item)
}

/// Keeps the item on a beta compiler; it takes no arguments.
///
/// ```
/// #[cobaltfence::beta]
/// const ON_BETA: bool = true;
/// #[cobaltfence::not(beta)]
/// const ON_BETA: bool = false;
///
/// assert_eq!(ON_BETA, cobaltfence::cfg!(beta));
/// ```
#[proc_macro_attribute]
pub fn beta(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Beta, args, item)
}

/// Keeps the item on a nightly (or dev) compiler, or on the nightly of one date.
///
/// `#[nightly]` keeps the item on every nightly and on locally built dev compilers;
/// `#[nightly(2025-01-01)]` only on the nightly of that date, the date in its toolchain's name
/// (`nightly-2025-01-01`). On other compilers the item is removed.
///
/// ```
/// #[cobaltfence::nightly]
/// fn unstable_features() -> bool {
///     true
/// }
/// #[cobaltfence::not(nightly)]
/// fn unstable_features() -> bool {
///     false
/// }
///
/// assert_eq!(unstable_features(), cobaltfence::cfg!(nightly));
/// assert!(!cobaltfence::cfg!(all(nightly, stable)));
/// ```
#[proc_macro_attribute]
pub fn nightly(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Nightly, args, item)
}

/// Keeps the item on a compiler of this release or later, or on a nightly of this date or later.
///
/// `#[since(1.34)]` holds from release 1.34.0 on, on every channel (a beta or nightly 1.34.0
/// counts); `#[since(1.34.2)]` from 1.34.2 on. `#[since(2025-01-01)]` holds on the nightlies of
/// that date and later and on dev compilers, never on stable or beta. The argument is required.
///
/// ```
/// #[cobaltfence::since(1.63)]
/// fn supported() -> bool {
///     true
/// }
///
/// // This crate needs 1.63, so on every compiler that can use it the function exists.
/// assert!(supported());
/// ```
#[proc_macro_attribute]
pub fn since(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Since, args, item)
}

/// Keeps the item on a compiler older than this release, or on a nightly before this date.
///
/// `#[before(b)]` holds exactly when `#[since(b)]` does not: `#[before(1.34)]` up to 1.33.x,
/// `#[before(2025-01-01)]` on every stable and beta compiler and on the nightlies before that
/// date. The argument is required.
///
/// ```
/// #[cobaltfence::before(1.63)]
/// compile_error!("never compiled: every compiler that can build this crate is 1.63 or later");
///
/// #[cobaltfence::before(1.63)]
/// const OLD: bool = true;
/// #[cobaltfence::since(1.63)]
/// const OLD: bool = false;
///
/// fn main() {
///     assert!(!OLD);
/// }
/// ```
#[proc_macro_attribute]
pub fn before(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Before, args, item)
}

/// Keeps the item when the selector in its argument does not hold.
///
/// The argument is one selector: `#[not(nightly)]`, `#[not(since(1.80))]`.
///
/// ```
/// #[cobaltfence::not(any(stable, beta, nightly))]
/// compile_error!("never compiled: every compiler is stable, beta, nightly or dev");
///
/// #[cobaltfence::not(before(1.63))]
/// fn kept() {}
///
/// fn main() {
///     kept();
/// }
/// ```
#[proc_macro_attribute]
pub fn not(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Not, args, item)
}

/// Keeps the item when at least one of the selectors in its argument holds.
///
/// The argument is a comma-separated list of selectors: `#[any(beta, nightly)]`.
///
/// ```
/// #[cobaltfence::any(stable, beta, nightly)]
/// fn everywhere() {}
/// everywhere();
///
/// #[cobaltfence::any(stable, beta)]
/// const RELEASED: bool = true;
/// #[cobaltfence::nightly]
/// const RELEASED: bool = false;
/// assert_eq!(RELEASED, !cobaltfence::cfg!(nightly));
/// ```
#[proc_macro_attribute]
pub fn any(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Any, args, item)
}

/// Keeps the item when every selector in its argument holds.
///
/// The argument is a comma-separated list of selectors: `#[all(since(1.70), before(1.80))]`
/// keeps the item on the releases 1.70 to 1.79.
///
/// ```
/// #[cobaltfence::all(since(1.63), not(before(1.63)))]
/// fn kept() {}
///
/// #[cobaltfence::all(stable, beta)]
/// compile_error!("never compiled: no compiler is both stable and beta");
///
/// fn main() {
///     kept();
/// }
/// ```
#[proc_macro_attribute]
pub fn all(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::All, args, item)
}

/// Applies attributes to the item, or makes a function `const`, when a selector holds.
///
/// `#[attr(<selector>, <attributes>)]` applies the comma-separated attributes when the selector
/// holds; `#[attr(<selector>, const)]` turns the function it is on into a `const fn` when the
/// selector holds (on an item that is not a function that is an error). When the selector does
/// not hold the item is kept unchanged. The selector is any selector of the crate's language.
///
/// ```
/// #[cobaltfence::attr(since(1.63), derive(Clone, Copy, Debug), repr(C))]
/// struct Pair(u8, u8);
/// let p = Pair(1, 2);
/// let q = p;
/// assert_eq!(format!("{:?} {:?}", p, q), "Pair(1, 2) Pair(1, 2)");
///
/// // Needs a newer compiler to be `const`; a plain function elsewhere.
/// #[cobaltfence::attr(since(1.63), const)]
/// pub unsafe fn first(bytes: &[u8; 2]) -> u8 {
///     bytes[0]
/// }
/// const FIRST: u8 = unsafe { first(&[7, 8]) };
/// assert_eq!(FIRST, 7);
///
/// // Not applied: the selector does not hold, and the item stays as written.
/// #[cobaltfence::attr(all(stable, beta), deprecated)]
/// fn plain() {}
/// plain();
/// ```
#[proc_macro_attribute]
pub fn attr(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Attr, args, item)
}

/// Whether a selector holds for the compiler: expands to `true` or `false`.
///
/// The input is one selector, the same language as the attributes: `cfg!(nightly)`,
/// `cfg!(any(since(1.80), nightly))`. Both branches of an `if` on it are still compiled, so use
/// a gating attribute when one side needs a newer compiler.
///
/// ```
/// assert!(cobaltfence::cfg!(any(stable, beta, nightly)));
/// assert!(!cobaltfence::cfg!(all(stable, nightly)));
/// assert!(cobaltfence::cfg!(all()));
/// assert_eq!(cobaltfence::cfg!(since(2025-01-01)), cobaltfence::cfg!(not(before(2025-01-01))));
///
/// const NEW_ENOUGH: bool = cobaltfence::cfg!(since(1.63));
/// assert!(NEW_ENOUGH);
/// ```
#[proc_macro]
pub fn cfg(input: TokenStream) -> TokenStream {
    expand(Macro::Cfg, input, TokenStream::new())
}

/// Evaluates the gates written inside the item, at any depth: on fields, variants, match arms,
/// statements, parameters and elements, wherever `#[cfg]` is allowed.
///
/// It takes no arguments. Inside the item, `#[cobaltfence::<gate>(...)]` (or
/// `#[::cobaltfence::<gate>(...)]`) for any of the eight gates becomes
/// `#[allow(clippy::incompatible_msrv)]` when its selector holds and `#[cfg(any())]` when it does
/// not, so the compiler removes what it stands on as `#[cfg]` does; `#[cobaltfence::attr(<selector>,
/// <attributes>)]` applies the attributes when the selector holds and is removed when not, and
/// `#[cobaltfence::attr(<selector>, const)]` is left for [`attr`] to expand on its function. A
/// `#[cobaltfence::nested]` inside is removed: what it stands on has been rewritten already. A
/// malformed selector is reported at its tokens, and the rest of the item still compiles, without
/// that attribute. Put it above any `#[derive]`, so that the derive sees only what is kept. See
/// [Gating fields, variants, arms and statements](crate#gating-fields-variants-arms-and-statements).
///
/// ```
/// #[cobaltfence::nested]
/// #[derive(Debug)]
/// enum Event {
///     Start,
///     #[cobaltfence::since(1.63)]
///     Pause { at: u64 },
///     #[cobaltfence::all(stable, beta)]
///     Never(NoSuchType),
/// }
///
/// #[cobaltfence::nested]
/// fn describe(e: &Event) -> String {
///     #[cobaltfence::attr(since(1.63), allow(unused_variables))]
///     let unused = 0;
///     match e {
///         Event::Start => "start".to_string(),
///         #[cobaltfence::since(1.63)]
///         Event::Pause { at } => format!("pause at {}", at),
///     }
/// }
///
/// assert_eq!(describe(&Event::Pause { at: 3 }), "pause at 3");
/// assert_eq!(format!("{:?}", Event::Start), "Start");
/// ```
#[proc_macro_attribute]
pub fn nested(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Nested, args, item)
}

// The carriers of stale-gate reports in positions where a gate cannot tell a module from an `impl`,
// a trait or an extern block: the core writes `::<the crate's name for cobaltfence>::__stale_…!{}`
// after what the gate stands on, every token at the selector, and the compiler warns there with
// the note. They expand to nothing and are not part of the crate's API.

/// Not part of the API: the carrier of a stale gate's warning.
#[doc(hidden)]
#[deprecated(
    note = "the selector holds on every compiler this crate admits: the gate can go (see \
            cobaltfence's README, stale gates)"
)]
#[proc_macro]
pub fn __stale_always(_: TokenStream) -> TokenStream {
    TokenStream::new()
}

/// Not part of the API: the carrier of a stale gate's warning.
#[doc(hidden)]
#[deprecated(
    note = "the selector holds on no compiler this crate admits: what it gates is never compiled \
            or applied (see cobaltfence's README, stale gates)"
)]
#[proc_macro]
pub fn __stale_never(_: TokenStream) -> TokenStream {
    TokenStream::new()
}
