// The argument of `since`, `before`, `not`, `any` and `all` must be in parentheses.

#[cobaltfence::not(all[])]
fn brackets() {}

fn main() {
    let _ = cobaltfence::cfg!(before[1.34]);
    let _ = cobaltfence::cfg!(since 1.34);
    let _ = cobaltfence::cfg!(any{stable});
}
