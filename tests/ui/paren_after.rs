// `since`, `before`, `not`, `any` and `all` need a parenthesised argument.

#[cobaltfence::since]
fn since_bare() {}

#[cobaltfence::before()]
fn before_empty() {}

#[cobaltfence::not]
fn not_bare() {}

#[cobaltfence::any()]
fn any_empty() {}

#[cobaltfence::all()]
fn all_empty() {}

fn main() {
    let _ = cobaltfence::cfg!(since);
    let _ = cobaltfence::cfg!(any(stable, all));
}
