// Selectors in a list, and the selector and the attributes of `attr`, are separated by commas.

#[cobaltfence::attr(stable)]
fn no_attributes() {}

#[cobaltfence::attr(stable inline)]
fn no_comma() {}

#[cobaltfence::attr(all(); inline)]
fn semicolon() {}

fn main() {
    let _ = cobaltfence::cfg!(any(stable beta));
    let _ = cobaltfence::cfg!(all(beta(1.34)));
}
