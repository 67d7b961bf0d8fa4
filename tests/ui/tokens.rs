// Every kind of token where a selector or a version is expected: each gives one message at that
// token, whatever its kind.

#[cobaltfence::since('a)]
fn lifetime() {}

fn main() {
    let _ = cobaltfence::cfg!('x');
    let _ = cobaltfence::cfg!(b"stable");
    let _ = cobaltfence::cfg!(r#"stable"#);
    let _ = cobaltfence::cfg!(-);
    let _ = cobaltfence::cfg!(stable!);
    let _ = cobaltfence::cfg!(any(stable; beta));
    let _ = cobaltfence::cfg!(since(b'1'));
    let _ = cobaltfence::cfg!(since(+1.34));
    let _ = cobaltfence::cfg!(since(1e3));
    let _ = cobaltfence::cfg!(since(1.34u8));
    let _ = cobaltfence::cfg!(stable(1.34 . 2 . 3));
    let _ = cobaltfence::cfg!(nightly(2025-01-01-01));
    let _ = cobaltfence::cfg!(nightly('2'-1-1));
}
