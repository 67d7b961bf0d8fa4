// Tokens left over after a complete selector or argument.

#[cobaltfence::beta(1.34)]
fn beta_takes_nothing() {}

#[cobaltfence::attr(stable, const, inline)]
fn after_const() {}

// Arguments are read in full even where the selector does not hold.
#[cobaltfence::attr(not(all()), const, inline)]
fn after_const_not_holding() {}

fn main() {
    let _ = cobaltfence::cfg!(stable stable);
    let _ = cobaltfence::cfg!(stable(1.34,,));
    let _ = cobaltfence::cfg!(stable(1.34 beta));
    let _ = cobaltfence::cfg!(not(stable, beta));
    let _ = cobaltfence::cfg!(not(beta(1.34)));
    let _ = cobaltfence::cfg!(since(1.34, 1.35));
}
