// `since` and `before` take a release number or a nightly date.

#[cobaltfence::before(latest)]
fn identifier() {}

fn main() {
    let _ = cobaltfence::cfg!(since());
    let _ = cobaltfence::cfg!(since(-1));
    let _ = cobaltfence::cfg!(since("1.34"));
    let _ = cobaltfence::cfg!(since(x, y));
}
