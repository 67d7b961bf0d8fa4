// The same code as positions.rs without the gates, for the check to see clippy warn in each
// position.

pub struct Named {
    pub a: u8,
    pub lazy: std::sync::LazyLock<u8>,
}

pub struct Tuple(pub u8, pub std::num::NonZero<u32>);

pub enum Variant {
    Plain,
    Lazy(std::sync::LazyLock<u8>),
}

fn consume(_: u32) {}

pub struct Pair {
    pub a: u32,
    pub b: u32,
    pub c: char,
}

pub fn body(x: Option<i32>, v: &Variant, p: &Pair) -> u32 {
    let _a = x.is_some_and(|v| v > 0);
    consume(4u32.div_ceil(2));
    fn item() -> u32 {
        5u32.div_ceil(2)
    }
    let _array = [1, 7u32.div_ceil(2)];
    let _tuple = (1, 9u32.div_ceil(2));
    let _call = core::cmp::max(1, 3u32.div_ceil(2));
    let _literal = Pair {
        a: 1,
        b: 11u32.div_ceil(2),
        c: 'x',
    };
    // Clippy does not look into patterns: no warning here either way.
    if let Pair {
        a: 0,
        c: char::MIN,
        ..
    } = p
    {
        return 0;
    }
    match v {
        Variant::Plain => item(),
        Variant::Lazy(l) => u32::from(*std::sync::LazyLock::force(l)),
    }
}
