// A selector must start with one of the eight keywords.

#[cobaltfence::not(foo)]
fn not_a_keyword() {}

#[cobaltfence::attr()]
fn empty_attr() {}

#[cobaltfence::attr(1.34, inline)]
fn literal_first() {}

fn main() {
    let _ = cobaltfence::cfg!();
    let _ = cobaltfence::cfg!(Stable);
    let _ = cobaltfence::cfg!(r#stable);
    let _ = cobaltfence::cfg!(1.34);
    let _ = cobaltfence::cfg!((stable));
    let _ = cobaltfence::cfg!(not());
    let _ = cobaltfence::cfg!(any(,));
    let _ = cobaltfence::cfg!(any(stable,,beta));
}
