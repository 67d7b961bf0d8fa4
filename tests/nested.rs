//! The nested macro through the real compiler: a gate in every position that takes `#[cfg]`,
//! kept and dropped, on the toolchain under test.
//!
//! In each position one gate always holds (`since(1.0)`), one never does (`before(1.0)`), and
//! where the output shows it one depends on the compiler (`since(1.80)`). What a dropped gate
//! stands on names `Missing`, which does not exist: if it were kept, the crate would not compile.
//! What a kept one stands on is counted by the test.

// Gates here stand for every release, and many hold on every compiler the crate's rust-version
// (1.63) admits, or on none: each would warn at its selector. What such warnings say, and where,
// is checked in tests/stale.rs.
#![allow(dead_code, deprecated)]

mod support;

fn since_1_80() -> bool {
    support::compiler().since_release(80, None)
}

/// Neither `Default` nor `Clone`: a derive that saw a field of this type would not compile.
#[derive(Debug)]
struct NoDefault;

#[cobaltfence::nested]
#[derive(Debug, Default, Clone)]
struct Named {
    a: u8,
    #[cobaltfence::since(1.0)]
    b: u8,
    #[cobaltfence::before(1.0)]
    c: Missing,
    #[::cobaltfence::before(1.0)]
    no_default: NoDefault,
    #[cobaltfence::since(1.80)]
    d: u8,
}

#[cobaltfence::nested]
#[derive(Debug, Default)]
struct Tuple(
    u8,
    #[cobaltfence::since(1.0)] u16,
    #[cobaltfence::before(1.0)] Missing,
    #[cobaltfence::since(1.80)] u32,
);

#[cobaltfence::nested]
#[derive(Debug)]
enum Variant {
    A,
    #[cobaltfence::since(1.0)]
    B(u8),
    #[cobaltfence::before(1.0)]
    C(Missing),
    #[cobaltfence::since(1.80)]
    D,
}

#[cobaltfence::nested]
fn arm(v: &Variant) -> &'static str {
    match v {
        Variant::A => "a",
        #[cobaltfence::since(1.0)]
        Variant::B(_) => "b",
        #[cobaltfence::before(1.0)]
        Variant::C(_) => "c",
        #[cobaltfence::since(1.80)]
        Variant::D => "d",
    }
}

#[cobaltfence::nested]
union Bits {
    word: u32,
    #[cobaltfence::since(1.0)]
    bytes: [u8; 4],
    #[cobaltfence::before(1.0)]
    missing: Missing,
}

#[test]
fn fields_and_variants() {
    let named = Named::default();
    let debug = format!("{:?}", named.clone());
    if since_1_80() {
        assert_eq!(debug, "Named { a: 0, b: 0, d: 0 }");
        assert_eq!(format!("{:?}", Tuple::default()), "Tuple(0, 0, 0)");
    } else {
        assert_eq!(debug, "Named { a: 0, b: 0 }");
        assert_eq!(format!("{:?}", Tuple::default()), "Tuple(0, 0)");
    }
    assert_eq!(arm(&Variant::A), "a");
    assert_eq!(arm(&Variant::B(1)), "b");
    assert_eq!(format!("{:?}", Variant::B(2)), "B(2)");
    let bits = Bits { word: 0x0102_0304 };
    // SAFETY: every bit pattern is a valid `[u8; 4]`.
    assert_eq!(unsafe { bits.bytes }, 0x0102_0304u32.to_ne_bytes());
}

#[cobaltfence::nested]
fn statements() -> Vec<&'static str> {
    let mut v = Vec::new();
    #[cobaltfence::since(1.0)]
    let x = "let";
    #[cobaltfence::before(1.0)]
    let x = missing();
    v.push(x);
    #[cobaltfence::since(1.0)]
    v.push("expression");
    #[cobaltfence::before(1.0)]
    v.push(missing());
    #[cobaltfence::since(1.0)]
    fn item() -> &'static str {
        "item"
    }
    #[cobaltfence::before(1.0)]
    fn item() -> Missing {}
    v.push(item());
    #[cobaltfence::since(1.0)]
    {
        v.push("block");
    }
    #[cobaltfence::before(1.0)]
    {
        v.push(missing());
    }
    #[cobaltfence::since(1.80)]
    v.push("1.80");
    v
}

#[test]
fn statements_and_items_in_a_block() {
    let mut want = vec!["let", "expression", "item", "block"];
    if since_1_80() {
        want.push("1.80");
    }
    assert_eq!(statements(), want);
}

fn add(a: u8, b: u8) -> u8 {
    a + b
}

#[cobaltfence::nested]
fn params<#[cobaltfence::since(1.0)] T: Default, #[cobaltfence::before(1.0)] U: Missing>(
    a: u8,
    #[cobaltfence::since(1.0)] b: u8,
    #[cobaltfence::before(1.0)] c: Missing,
) -> (T, u8) {
    (T::default(), a + b)
}

#[cobaltfence::nested]
fn expressions() -> (u8, u8, [u8; 2], (u8, &'static str), u8, u8) {
    let n = Named {
        a: 1,
        #[cobaltfence::since(1.0)]
        b: 2,
        #[cobaltfence::before(1.0)]
        c: missing(),
        #[cobaltfence::since(1.80)]
        d: 3,
    };
    let Named {
        a,
        #[cobaltfence::since(1.0)]
        b,
        #[cobaltfence::before(1.0)]
        c,
        ..
    } = n;
    let array = [
        1,
        #[cobaltfence::since(1.0)]
        2,
        #[cobaltfence::before(1.0)]
        missing(),
    ];
    let tuple = (
        1,
        #[cobaltfence::since(1.0)]
        "two",
        #[cobaltfence::before(1.0)]
        missing(),
    );
    let call = add(
        1,
        #[cobaltfence::since(1.0)]
        2,
        #[cobaltfence::before(1.0)]
        missing(),
    );
    let closure =
        |x: u8, #[cobaltfence::since(1.0)] y: u8, #[cobaltfence::before(1.0)] z: Missing| x * y;
    (a, b, array, tuple, call, closure(2, 3))
}

#[test]
fn parameters_and_elements() {
    assert_eq!(params::<u8>(1, 2), (0, 3));
    assert_eq!(expressions(), (1, 2, [1, 2], (1, "two"), 3, 6));
}

#[cobaltfence::nested]
mod deeper {
    macro_rules! pick {
        () => {{
            #[cobaltfence::since(1.0)]
            let v = 1;
            #[cobaltfence::before(1.0)]
            let v = missing();
            v
        }};
    }

    pub trait Speak {
        #[cobaltfence::since(1.0)]
        fn speak(&self) -> u8 {
            pick!()
        }
        #[cobaltfence::before(1.0)]
        fn speak(&self) -> Missing;
    }

    pub struct S;
    impl Speak for S {}

    impl S {
        #[cobaltfence::attr(since(1.0), const)]
        pub fn three() -> u8 {
            3
        }
        pub fn in_closure_and_macro(&self) -> Vec<u8> {
            let f = || {
                let mut v = vec![
                    self.speak(),
                    #[cobaltfence::before(1.0)]
                    missing(),
                    #[cobaltfence::since(1.0)]
                    2,
                ];
                #[cobaltfence::since(1.0)]
                v.push(Self::three());
                v
            };
            f()
        }
    }

    // Harmless: everything inside was rewritten by the outer one.
    #[cobaltfence::nested]
    pub fn inner() -> u8 {
        #[cobaltfence::before(1.0)]
        let n = missing();
        #[cobaltfence::since(1.0)]
        let n = 4;
        n
    }

    pub static TABLE: [u8; 2] = [
        1,
        #[cobaltfence::since(1.0)]
        2,
        #[cobaltfence::before(1.0)]
        3,
    ];

    #[cobaltfence::nested]
    #[derive(Default)]
    pub struct WithDefault {
        pub kept: u8,
        #[cobaltfence::before(1.0)]
        pub dropped: super::NoDefault,
    }
}

// Made const by the attr macro, which ran on the function after nested.
const THREE: u8 = deeper::S::three();

#[test]
fn every_depth() {
    use deeper::Speak;
    assert_eq!(deeper::S.speak(), 1);
    assert_eq!(deeper::S.in_closure_and_macro(), vec![1, 2, 3]);
    assert_eq!(deeper::inner(), 4);
    assert_eq!(deeper::TABLE, [1, 2]);
    assert_eq!(THREE, 3);
    assert_eq!(deeper::WithDefault::default().kept, 0);
}

#[cobaltfence::nested]
fn with_attr() -> (u8, u8) {
    let mut n = 0;
    // Applied: `cfg(any())` drops the statement.
    #[cobaltfence::attr(since(1.0), cfg(any()))]
    {
        n += 1;
    }
    // Not applied: the statement stays.
    #[cobaltfence::attr(before(1.0), cfg(any()))]
    {
        n += 10;
    }
    // Applied, several at once.
    #[cobaltfence::attr(since(1.0), allow(unused_variables), allow(unused_mut))]
    let mut unused = 0;
    #[cobaltfence::attr(since(1.80), cfg(any()))]
    let m = 1;
    #[cobaltfence::attr(before(1.80), cfg(any()))]
    let m = 2;
    (n, m)
}

#[test]
fn attr_inside() {
    assert_eq!(with_attr(), (10, if since_1_80() { 2 } else { 1 }));
}
