// `attr` needs something to apply after the comma.

#[cobaltfence::attr(stable,)]
fn nothing_after_comma() {}

#[cobaltfence::attr(not(all()),)]
fn nothing_after_comma_not_holding() {}

fn main() {}
