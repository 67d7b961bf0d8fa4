// The crate of tests/stale.rs: a gate in each position, built under several rust-versions and
// under several names for the dependency (the test writes each gate's path with the name the
// manifest gives it). A line that ends in `// warns<how>: <end>` must get exactly one warning, at
// the selector; every other line none. <how> is made of:
//   ` from 1.N`      only under a rust-version of 1.N or later (else under every one, and without
//                    one, where the floor of 1.63 decides);
//   ` whatever`      the answer is the same on every compiler ("holds on every compiler: <end>");
//   ` by macro`      the carrier is the use of the hidden macro, <end> being `always` or `never`;
//   ` by macro without rust-version`
//                    the hidden macro where no rust-version is declared (`nested` then reads its
//                    item by shape alone, not knowing where a carrier could stand beside it).
// Other warnings' notes are the selector quoted, "holds on every compiler that rust-version 1.70
// admits" (or "on no compiler", or "that cobaltfence supports (1.63 and later)") and <end>.
#![allow(dead_code, unused_macros)]

// Item gates: a function's body carries the warning, in a module, a block, an impl or a trait.
#[cobaltfence::since(1.60)] // warns: the gate can go
pub fn always() -> u8 {
    1
}

#[cobaltfence::any(since(1.60), nightly)] // warns: the gate can go
pub fn always_any() {}

pub fn in_a_block() {
    #[cobaltfence::since(1.60)] // warns: the gate can go
    fn inner() {}
    #[cobaltfence::before(1.50)] // warns: the item is never compiled
    struct Never;
    #[cobaltfence::before(1.60)] // warns by macro: never
    fn dropped_inner() {}
    #[cobaltfence::since(1.60)] // warns: the gate can go
    static IN_BLOCK: u8 = 1;
    #[cobaltfence::before(1.60)] // warns: the item is never compiled
    union InBlock {
        a: u8,
    }
    #[cobaltfence::since(1.60)] // warns by macro: always
    const IN_BLOCK_CONST: u8 = 1;
}

pub struct S;

impl S {
    #[cobaltfence::since(1.60)] // warns: the gate can go
    pub fn method(&self) {}
    #[cobaltfence::before(1.60)] // warns by macro: never
    pub fn gone(&self) {}
    #[cobaltfence::since(1.60)] // warns by macro: always
    pub const ASSOCIATED: u8 = 1;
}

pub trait T {
    #[cobaltfence::since(1.60)] // warns: the gate can go
    fn provided(&self) {}
    #[cobaltfence::since(1.60)] // warns by macro: always
    fn required(&self);
    #[cobaltfence::before(1.60)] // warns by macro: never
    fn dropped_provided(&self) {}
    #[cobaltfence::since(1.60)] // warns by macro: always
    type Assoc;
}

impl T for S {
    #[cobaltfence::since(1.60)] // warns: the gate can go
    fn provided(&self) {}
    #[cobaltfence::since(1.60)] // warns: the gate can go
    fn required(&self) {}
    #[cobaltfence::before(1.60)] // warns by macro: never
    fn dropped_provided(&self) {}
    #[cobaltfence::since(1.60)] // warns by macro: always
    type Assoc = u8;
}

// Items that only a module or a block holds carry it beside them, kept or dropped.
#[cobaltfence::since(1.60)] // warns: the gate can go
pub struct Kept;

#[cobaltfence::before(1.60)] // warns: the item is never compiled
pub enum Dropped {}

#[cobaltfence::all(before(1.60), since(2025-01-01))] // warns: the item is never compiled
impl S {}

#[cobaltfence::since(1.60)] // warns: the gate can go
pub trait KeptTrait {}

#[cobaltfence::since(1.60)] // warns: the gate can go
pub mod kept_module {}

#[cobaltfence::since(1.60)] // warns: the gate can go
pub use std::fmt::Write as _;

#[cobaltfence::since(1.60)] // warns: the gate can go
extern crate core as kept_core;

#[cobaltfence::before(1.60)] // warns: the item is never compiled
extern "C" {}

#[cobaltfence::since(1.60)] // warns: the gate can go
macro_rules! kept_macro {
    () => {};
}

#[cobaltfence::since(1.60)] // warns: the gate can go
pub static ST: u8 = 1;

#[cobaltfence::before(1.60)] // warns: the item is never compiled
pub union U {
    a: u8,
}

// Everywhere else, the hidden macro: a dropped function, constants, type aliases, extern-block
// items, a macro's use.
#[cobaltfence::before(1.60)] // warns by macro: never
pub fn dropped() {}

#[cobaltfence::since(1.60)] // warns by macro: always
pub const C: u8 = 1;

#[cobaltfence::since(1.60)] // warns by macro: always
pub type Alias = u8;

#[cobaltfence::before(1.50)] // warns by macro: never
pub type NeverAlias = u8;

extern "C" {
    #[cobaltfence::since(1.60)] // warns by macro: always
    fn abs(x: i32) -> i32;
    #[cobaltfence::before(1.60)] // warns by macro: never
    static errno: i32;
}

macro_rules! items {
    () => {
        pub struct FromMacro;
    };
}
#[cobaltfence::since(1.60)] // warns by macro: always
items!();

// A macro's use that a declarative macro passes whole (`$i:item`): the warning stands where the
// gate is written.
macro_rules! gated_item {
    ($i:item) => {
        #[cobaltfence::since(1.60)] // warns by macro: always
        $i
    };
}
mod passed_whole {
    gated_item!(
        items!();
    );
}

// Live gates: nothing to report under 1.70.
#[cobaltfence::since(1.80)] // warns from 1.80: the gate can go
pub fn live_since() {}

#[cobaltfence::before(1.80)] // warns from 1.80: the item is never compiled
pub struct LiveBefore;

#[cobaltfence::stable(1.70)] // warns from 1.80 by macro: never
pub fn only_on_stable_1_70() {}

#[cobaltfence::before(2100-01-01)]
pub struct LiveDate;

// Selectors that hold on every compiler or on none, whatever the rust-version.
#[cobaltfence::any(stable, not(stable))] // warns whatever: the gate can go
pub fn every_channel() {}

#[cobaltfence::all(stable, beta)] // warns whatever: the item is never compiled
pub struct NoChannel;

#[cobaltfence::not(any())] // warns whatever: the gate can go
pub struct NotNothing;

#[cobaltfence::any(before(2025-03-01), since(2025-03-01))] // warns whatever: the gate can go
pub enum EveryDate {}

#[cobaltfence::all(stable, since(2025-03-01))] // warns whatever by macro: never
pub fn stable_nightly_date() {}

#[cobaltfence::since(1.0)] // warns whatever: the gate can go
pub struct SinceOne;

// Stacked gates: a gate that keeps its item reads the gates below it by shape alone, so it reports
// through the macro.
#[cobaltfence::before(2100-01-01)] // warns by macro: never
#[cobaltfence::since(2100-01-01)]
pub struct NeverTogether;

// Together on none from 1.65 on, not from 1.63: nothing without a rust-version.
#[cobaltfence::any(before(1.65), since(1.90))] // warns from 1.70 by macro: never
#[cobaltfence::before(1.85)]
pub struct NeverTogetherFrom1_70;

// A gate below that holds on no compiler says so itself.
#[cobaltfence::before(2100-01-01)]
#[cobaltfence::before(1.60)] // warns: the item is never compiled
pub struct OwnReport;

// Stacked gates that can hold together: nothing.
#[cobaltfence::before(2100-01-01)]
#[cobaltfence::nightly]
pub struct LiveTogether;

// attr, with its own words.
#[cobaltfence::attr(since(1.60), derive(Debug))] // warns: the attribute is always applied
pub struct Debugged;

#[cobaltfence::attr(before(1.60), inline)] // warns: the attribute is never applied
pub fn not_inlined() {}

#[cobaltfence::attr(since(1.60), const)] // warns: `const` is always inserted
pub fn made_const() -> u8 {
    2
}

#[cobaltfence::attr(before(1.60), const)] // warns: `const` is never inserted
pub fn never_const() -> u8 {
    3
}

// Inside nested: beside the item nested stands on, or in its body, under a rust-version.
#[cobaltfence::nested]
#[derive(Debug)]
pub struct Fields {
    a: u8,
    #[cobaltfence::since(1.60)] // warns by macro without rust-version: what the gate stands on is always kept
    b: u8,
    #[cobaltfence::before(1.60)] // warns by macro without rust-version: what the gate stands on is never compiled
    c: u8,
    #[cobaltfence::since(1.80)] // warns from 1.80: what the gate stands on is always kept
    d: u8,
}

#[cobaltfence::nested]
pub enum Variants {
    A,
    #[cobaltfence::since(1.60)] // warns by macro without rust-version: what the gate stands on is always kept
    B,
    #[cobaltfence::before(1.60)] // warns by macro without rust-version: what the gate stands on is never compiled
    C,
}

#[cobaltfence::nested]
pub fn statements() -> u8 {
    #![allow(unused_mut)]
    #[cobaltfence::since(1.60)] // warns by macro without rust-version: what the gate stands on is always kept
    let mut x = 1;
    #[cobaltfence::attr(since(1.60), allow(unused_assignments))] // warns by macro without rust-version: the attribute is always applied
    let y = 2;
    x + y
}

#[cobaltfence::nested]
pub fn arms(x: u8) -> u8 {
    match x {
        #[cobaltfence::before(1.60)] // warns by macro without rust-version: what the gate stands on is never compiled
        0 => 1,
        #[cobaltfence::since(1.60)] // warns by macro without rust-version: what the gate stands on is always kept
        1 => 2,
        _ => 3,
    }
}

#[cobaltfence::nested]
impl S {
    #[cobaltfence::before(1.60)] // warns by macro without rust-version: what the gate stands on is never compiled
    fn gone_too(&self) {}
    #[::cobaltfence::attr(since(1.60), const)] // warns: `const` is always inserted
    fn const_in_nested(&self) -> u8 {
        4
    }
}

// Silenced: by `allow(deprecated)` on the item (alone or in a list), on the item nested stands
// on, on the impl, on a module.
#[allow(deprecated)]
#[cobaltfence::since(1.60)]
pub fn quiet_fn() {}

#[allow(deprecated)]
#[cobaltfence::before(1.60)]
pub struct QuietStruct;

#[allow(deprecated)]
#[cobaltfence::before(1.60)]
pub fn quiet_dropped() {}

#[allow(dead_code, deprecated)]
#[cobaltfence::since(1.60)]
pub const QUIET_CONST: u8 = 1;

#[allow(deprecated)]
#[cobaltfence::nested]
pub struct QuietFields {
    #[cobaltfence::since(1.60)]
    a: u8,
}

#[allow(deprecated)]
#[cobaltfence::nested]
pub fn quiet_statements() {
    #[cobaltfence::since(1.60)]
    let _x = 1;
}

#[allow(deprecated)]
impl S {
    #[cobaltfence::before(1.60)]
    pub fn quiet_gone(&self) {}
    #[cobaltfence::since(1.60)]
    pub const QUIET_ASSOCIATED: u8 = 1;
}

#[allow(deprecated)]
mod quiet {
    #[cobaltfence::since(1.60)]
    pub fn f() {}
    #[cobaltfence::before(1.60)]
    pub struct Gone;
    #[cobaltfence::before(1.60)]
    pub fn dropped() {}
    #[cobaltfence::since(1.60)]
    pub type Alias = u8;
    #[cobaltfence::nested]
    pub struct G {
        #[cobaltfence::before(1.60)]
        a: u8,
    }
}
