//! `cobaltfence::attr` through the real compiler: attributes applied only where the selector holds,
//! and `const` inserted into a function's signature, checked by using what was (or was not) made.

// Gates here stand for every release, and many hold on every compiler the crate's rust-version
// (1.63) admits, or on none: each would warn at its selector. What such warnings say, and where,
// is checked in tests/stale.rs.
#![allow(deprecated)]

mod support;

// Attributes that the test then relies on: the derives must be there for this to compile.
#[cobaltfence::attr(any(stable, beta, nightly), derive(Debug, Clone, PartialEq))]
struct Meters(u32);

#[cobaltfence::attr(all(), derive(Clone, Copy), repr(u8))]
enum Level {
    Low = 1,
    High = 200,
}

#[test]
fn attributes_apply_where_the_selector_holds() {
    let m = Meters(3);
    assert_eq!(format!("{:?}", m.clone()), "Meters(3)");
    assert!(m == Meters(3));
    let level = Level::High;
    let copy = level;
    assert_eq!((level as u8, copy as u8, Level::Low as u8), (200, 200, 1));
    assert_eq!(std::mem::size_of::<Level>(), 1);
}

// `cfg(any())` removes the item it lands on, so where a selector holds its function disappears
// and the twin under the opposite selector, left untouched, is the one defined.
macro_rules! removed_where {
    ($name:ident, $release:tt) => {
        #[cobaltfence::attr(since($release), cfg(any()))]
        fn $name() -> bool {
            false
        }
        #[cobaltfence::attr(before($release), cfg(any()))]
        fn $name() -> bool {
            true
        }
    };
}

removed_where!(since_1_63, 1.63);
removed_where!(since_1_80, 1.80);
removed_where!(since_1_97, 1.97);

#[cobaltfence::attr(nightly, cfg(any()))]
const NIGHTLY: bool = false;
#[cobaltfence::attr(not(nightly), cfg(any()))]
const NIGHTLY: bool = true;

#[test]
fn the_selector_follows_the_compiler() {
    let c = support::compiler();
    assert_eq!(
        [since_1_63(), since_1_80(), since_1_97(), NIGHTLY],
        [
            c.since_release(63, None),
            c.since_release(80, None),
            c.since_release(97, None),
            c.is_nightly(),
        ],
        "on {}",
        c.verbose
    );
}

// Where the selector does not hold, nothing is applied: `cfg(any())` would remove these, and
// `const` would not compile on a function that grows a Vec or on a struct.
#[cobaltfence::attr(not(all()), cfg(any()))]
fn untouched() -> u8 {
    7
}

#[cobaltfence::attr(not(all()), const)]
#[allow(clippy::vec_init_then_push)] // a body no const fn may have, on purpose
fn grows() -> Vec<u8> {
    let mut v = Vec::new();
    v.push(1);
    v
}

#[cobaltfence::attr(not(all()), const)]
struct NotAFunction;

#[test]
fn nothing_is_applied_where_the_selector_fails() {
    assert_eq!(untouched(), 7);
    assert_eq!(grows(), [1]);
    let _ = NotAFunction;
}

// `const` lands in front of the qualifiers; the functions are then used where only a const fn may
// be called.
#[cobaltfence::attr(any(stable, beta, nightly), const)]
fn square(x: u32) -> u32 {
    x * x
}

#[cobaltfence::attr(all(), const)]
#[inline]
pub(crate) unsafe fn unchecked_half(x: u32) -> u32 {
    x / 2
}

#[cobaltfence::attr(all(), const)]
#[allow(clippy::missing_safety_doc)] // unsafe only to show where `const` goes
/// Documented, and the doc comment stays in front of `const`.
pub unsafe extern "C" fn c_abi(x: u32) -> u32 {
    x + 1
}

#[cobaltfence::attr(all(), const)]
extern "C" fn plain_c_abi() -> u32 {
    5
}

impl Meters {
    #[cobaltfence::attr(all(), const)]
    pub fn new(value: u32) -> Self {
        Meters(value)
    }
}

// The const form combined with a gate: where `since(1.63)` holds, the function must be const.
#[cobaltfence::attr(since(1.63), const)]
fn doubled(x: u32) -> u32 {
    x * 2
}
#[cobaltfence::since(1.63)]
const DOUBLED: Option<u32> = Some(doubled(21));
#[cobaltfence::before(1.63)]
const DOUBLED: Option<u32> = None;

const NINE: u32 = square(3);
const HALF: u32 = unsafe { unchecked_half(10) };
const C_ABI: u32 = unsafe { c_abi(1) };
const PLAIN_C_ABI: u32 = plain_c_abi();
const METERS: Meters = Meters::new(8);

#[test]
fn const_is_inserted_into_the_signature() {
    let four = [0u8; square(2) as usize];
    assert_eq!(
        (NINE, HALF, C_ABI, PLAIN_C_ABI, METERS.0, four.len()),
        (9, 5, 2, 5, 8, 4)
    );
    let c = support::compiler();
    assert_eq!(DOUBLED.is_some(), c.since_release(63, None));
    assert_eq!(doubled(4), 8);
}

// A selector handed in by a declarative macro arrives wrapped in a group without delimiters.
macro_rules! attr_where {
    ($selector:meta, $item:item) => {
        #[cobaltfence::attr($selector, derive(Debug))]
        $item
    };
}

attr_where!(all(not(beta), any()), struct Plain;);
attr_where!(any(stable, beta, nightly), struct Shown;);

#[test]
fn selectors_from_declarative_macros() {
    assert_eq!(format!("{:?}", Shown), "Shown");
    let _ = Plain;
}
