// Newer std APIs in every position a gate inside `nested` can take, each behind that gate. This
// crate is checked by stable's clippy only, where every gate here holds.
//
// Not here: the type of a function or closure parameter, and a generic parameter's default type.
// Clippy checks them as part of the signature, which an attribute on the parameter does not
// reach, so a kept gate there does not quiet it (the docs say so, and how to go around it).

#[cobaltfence::nested]
pub struct Named {
    pub a: u8,
    #[cobaltfence::since(1.80)]
    pub lazy: std::sync::LazyLock<u8>,
}

#[cobaltfence::nested]
pub struct Tuple(pub u8, #[cobaltfence::since(1.79)] pub std::num::NonZero<u32>);

#[cobaltfence::nested]
pub enum Variant {
    Plain,
    #[cobaltfence::since(1.80)]
    Lazy(std::sync::LazyLock<u8>),
}

fn consume(_: u32) {}

pub struct Pair {
    pub a: u32,
    pub b: u32,
    pub c: char,
}

#[cobaltfence::nested]
pub fn body(x: Option<i32>, v: &Variant, p: &Pair) -> u32 {
    #[cobaltfence::since(1.70)]
    let _a = x.is_some_and(|v| v > 0);
    #[cobaltfence::since(1.73)]
    consume(4u32.div_ceil(2));
    #[cobaltfence::since(1.73)]
    fn item() -> u32 {
        5u32.div_ceil(2)
    }
    let _array = [1, #[cobaltfence::since(1.73)] 7u32.div_ceil(2)];
    let _tuple = (1, #[cobaltfence::since(1.73)] 9u32.div_ceil(2));
    let _call = core::cmp::max(1, #[cobaltfence::since(1.73)] 3u32.div_ceil(2));
    let _literal = Pair {
        a: 1,
        #[cobaltfence::since(1.73)]
        b: 11u32.div_ceil(2),
        c: 'x',
    };
    // Clippy does not look into patterns: no warning here either way.
    if let Pair {
        a: 0,
        #[cobaltfence::since(1.83)]
        c: char::MIN,
        ..
    } = p
    {
        return 0;
    }
    match v {
        Variant::Plain => item(),
        #[cobaltfence::since(1.80)]
        Variant::Lazy(l) => u32::from(*std::sync::LazyLock::force(l)),
    }
}
