//! The eight gating attributes through the real compiler: which items are kept and dropped on the
//! toolchain under test, and that a kept item reaches the compiler exactly as written.
//!
//! Gated items come in pairs with the same name under complementary selectors. If both were kept
//! the crate would not compile (a duplicate definition), nor if both were dropped (a missing one);
//! the test then checks that the one kept is the one the compiler's version calls for.

// Gates here stand for every release, and many hold on every compiler the crate's rust-version
// (1.63) admits, or on none: each would warn at its selector. What such warnings say, and where,
// is checked in tests/stale.rs.
#![allow(deprecated)]

mod support;

macro_rules! pair {
    ($name:ident, $($release:tt)+) => {
        #[cobaltfence::since($($release)+)]
        fn $name() -> bool {
            true
        }
        #[cobaltfence::before($($release)+)]
        fn $name() -> bool {
            false
        }
    };
}

pair!(since_1_0, 1.0);
pair!(since_1_63, 1.63);
pair!(since_1_63_1, 1.63.1);
pair!(since_1_64, 1.64);
pair!(since_1_80, 1.80);
pair!(since_1_95, 1.95);
pair!(since_1_97, 1.97);
pair!(since_1_200, 1.200);

#[cobaltfence::stable]
const CHANNEL: &str = "stable";
#[cobaltfence::beta]
const CHANNEL: &str = "beta";
#[cobaltfence::nightly]
const CHANNEL: &str = "nightly";

#[cobaltfence::since(2020-01-01)]
const SINCE_2020: bool = true;
#[cobaltfence::before(2020-01-01)]
const SINCE_2020: bool = false;

#[cobaltfence::not(nightly)]
const NOT_NIGHTLY: bool = true;
#[cobaltfence::nightly()]
const NOT_NIGHTLY: bool = false;

#[cobaltfence::any(beta, nightly)]
const PRERELEASE: bool = true;
#[cobaltfence::all(not(beta), not(nightly))]
const PRERELEASE: bool = false;

#[cobaltfence::stable(1.63)]
const IS_1_63: bool = true;
#[cobaltfence::not(stable(1.63))]
const IS_1_63: bool = false;

#[test]
fn release_bounds_keep_one_of_each_pair() {
    let c = support::compiler();
    let got = [
        since_1_0(),
        since_1_63(),
        since_1_63_1(),
        since_1_64(),
        since_1_80(),
        since_1_95(),
        since_1_97(),
        since_1_200(),
    ];
    let want = [
        true,
        c.since_release(63, None),
        c.since_release(63, Some(1)),
        c.since_release(64, None),
        c.since_release(80, None),
        c.since_release(95, None),
        c.since_release(97, None),
        false,
    ];
    assert_eq!(got, want, "on {}", c.verbose);
}

#[test]
fn channel_selectors_keep_one_of_each_pair() {
    let c = support::compiler();
    let channel = if c.is_stable() {
        "stable"
    } else if c.is_beta() {
        "beta"
    } else {
        "nightly"
    };
    assert_eq!(CHANNEL, channel, "on {}", c.verbose);
    assert_eq!(SINCE_2020, c.since_date(support::Date::new(2020, 1, 1)));
    assert_eq!(NOT_NIGHTLY, !c.is_nightly());
    assert_eq!(PRERELEASE, c.is_beta() || c.is_nightly());
    assert_eq!(IS_1_63, c.is_stable_release(63, None));
}

// Gates on every kind of item that takes an attribute macro. Each is used below, so a gate that
// dropped it, or mangled it, fails the build.
mod kinds {
    #[cobaltfence::since(1.0)]
    pub struct Point<T: Copy> {
        pub x: T,
        pub y: T,
    }

    #[cobaltfence::since(1.0)]
    impl<T> Point<T>
    where
        T: Copy + std::ops::Add<Output = T>,
    {
        pub fn sum(&self) -> T {
            self.x + self.y
        }

        #[cobaltfence::since(1.0)]
        pub fn swapped(&self) -> Self {
            Point {
                x: self.y,
                y: self.x,
            }
        }

        #[cobaltfence::before(1.0)]
        pub fn swapped(&self) -> Self {
            unreachable!()
        }
    }

    #[cobaltfence::any(stable, beta, nightly)]
    pub enum Shape {
        Dot,
        Line(u8),
    }

    #[cobaltfence::since(1.0)]
    pub trait Named {
        #[cobaltfence::since(1.0)]
        const NAME: &'static str;

        #[cobaltfence::since(1.0)]
        fn name(&self) -> &'static str {
            Self::NAME
        }
    }

    #[cobaltfence::since(1.0)]
    impl Named for Shape {
        const NAME: &'static str = "shape";
    }

    #[cobaltfence::since(1.0)]
    pub type Pair = (u8, u8);

    #[cobaltfence::since(1.0)]
    pub static GREETING: &str = "hello";

    #[cobaltfence::since(1.0)]
    pub mod inner {
        #[cobaltfence::since(1.0)]
        pub fn three() -> u8 {
            3
        }
    }

    #[cobaltfence::since(1.0)]
    pub use self::inner::three as drei;

    #[cobaltfence::since(1.0)]
    macro_rules! twice {
        ($e:expr) => {
            $e * 2
        };
    }

    pub fn twice_three() -> u8 {
        twice!(inner::three())
    }

    #[cobaltfence::since(1.0)]
    extern "C" {
        pub fn abs(x: i32) -> i32;
    }

    #[cobaltfence::since(1.0)]
    pub union Bits {
        pub word: u32,
        pub bytes: [u8; 4],
    }
}

#[test]
fn every_kind_of_item_is_kept_whole() {
    use kinds::*;
    let p = Point { x: 2u32, y: 5 };
    assert_eq!((p.sum(), p.swapped().x), (7, 5));
    assert_eq!(Shape::Dot.name(), "shape");
    assert!(matches!(Shape::Line(1), Shape::Line(1)));
    let pair: Pair = (1, 2);
    assert_eq!(pair.1, 2);
    assert_eq!(GREETING, "hello");
    assert_eq!((inner::three(), drei(), twice_three()), (3, 3, 6));
    assert_eq!(unsafe { abs(-4) }, 4);
    let bits = Bits { word: 0x0102_0304 };
    assert_eq!(unsafe { bits.bytes }, 0x0102_0304u32.to_ne_bytes());
}

// The kept item's tokens keep their own spans: `line!` and `column!` inside it name the place in
// this file, and a doc comment, a raw identifier and further attributes survive.
/// Documented.
#[cobaltfence::since(1.0)]
#[must_use]
#[derive(Debug, Clone, Copy, PartialEq, Default)]
struct r#Where(u32, u32);

#[cobaltfence::since(1.0)]
fn here() -> r#Where {
    r#Where(line!(), column!())
}
const HERE: r#Where = r#Where(line!() - 2, 22);

#[cobaltfence::since(1.0)]
#[allow(clippy::needless_lifetimes)] // a lifetime written out, for the gate to pass on
fn generic<'a, T: ?Sized + AsRef<str>, const N: usize>(text: &'a T) -> [&'a str; N] {
    [text.as_ref(); N]
}

#[cobaltfence::since(1.0)]
fn escapes() -> (&'static str, &'static [u8], char, &'static str) {
    (
        "tab\t\"quote\" \u{1F600}",
        b"\x00\xff",
        '\'',
        r#"raw "string""#,
    )
}

#[cobaltfence::since(1.0)]
fn longest<'a>(words: &[&'a str]) -> &'a str {
    let mut best: &'a str = "";
    'words: for word in words {
        if word.len() <= best.len() {
            continue 'words;
        }
        best = word;
    }
    best
}

#[test]
fn kept_items_compile_exactly_as_written() {
    assert_eq!(here(), HERE);
    assert_eq!(format!("{:?}", r#Where::default()), "Where(0, 0)");
    assert_eq!(generic::<_, 2>("ab"), ["ab", "ab"]);
    assert_eq!(longest(&["a", "abc", "ab"]), "abc");
    assert_eq!(
        escapes(),
        (
            "tab\t\"quote\" \u{1F600}",
            &b"\x00\xff"[..],
            '\'',
            "raw \"string\""
        )
    );
}

// A gate inside a gate: the outer one keeps the item with the inner attribute still on it, which
// then decides on its own.
#[cobaltfence::since(1.0)]
#[cobaltfence::before(1.0)]
fn stacked() -> u8 {
    1
}

#[cobaltfence::since(1.0)]
#[cobaltfence::since(1.0)]
fn stacked() -> u8 {
    2
}

// Items inside a function body, and gates written by a declarative macro (whose fragments reach
// the attribute wrapped in groups without delimiters).
macro_rules! gated_by {
    ($bound:expr, $value:expr) => {
        #[cobaltfence::since($bound)]
        fn gated() -> u8 {
            $value
        }
        #[cobaltfence::before($bound)]
        fn gated() -> u8 {
            0
        }
    };
}

#[test]
fn gates_nest_and_work_inside_functions() {
    assert_eq!(stacked(), 2);

    #[cobaltfence::not(any())]
    fn local() -> u8 {
        4
    }
    assert_eq!(local(), 4);

    let c = support::compiler();
    {
        gated_by!(1.63, 5);
        assert_eq!(gated(), if c.since_release(63, None) { 5 } else { 0 });
    }
    {
        gated_by!(2020 - 01 - 01, 6);
        assert_eq!(
            gated(),
            if c.since_date(support::Date::new(2020, 1, 1)) {
                6
            } else {
                0
            }
        );
    }
}

// A deeply nested item passes through unopened.
#[cobaltfence::since(1.0)]
#[rustfmt::skip]
#[allow(unused_parens, clippy::double_parens)] // hundreds of parentheses, on purpose
fn deep() -> u32 {
    ((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))
}

#[test]
fn a_deep_item_is_kept() {
    assert_eq!(deep(), 1);
}
