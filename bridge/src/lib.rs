//! The binding of cobaltfence's C++ core to `proc_macro`, for the `cobaltfence` crate alone: it
//! turns tokens into the bytes of the core's C entry (core/abi/cobaltfence_abi.h) and back. It is
//! a crate of its own so that cargo compiles it while the core's C++ compiles; its API is not
//! meant for anything else and follows `cobaltfence` version for version.
//!
//! One macro call keeps, until it returns, a table of the trees it showed the core, and hands the
//! core indices into it: tree t's span is span t + 1, group t's contents are stream t + 2, so
//! neither is asked of the compiler before the core needs it. The core asks for the top-level
//! trees of a stream only when it looks at them; what it returns unchanged comes back as an index,
//! and the original tree or stream is reused, so the item under a gate is never rebuilt.
//!
//! This crate is compiled without optimisation in a dev build of its users, and every call into
//! `proc_macro` is a round trip into the compiler: the hot paths below read and write whole runs
//! of bytes, check a length once per operation, and call `proc_macro` as little as they can. It is
//! also compiled on every clean build, so it is written for the compiler's work: four kinds of
//! `Vec`, no iterator adapters, no closure but the one `catch_unwind` takes, no `?`, and bytes
//! read by index after a length check rather than matched as slice patterns.
#![allow(unsafe_code)]

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::c_void;
use std::fmt;
use std::mem;
use std::panic::{self, AssertUnwindSafe};
use std::ptr;
use std::slice;
use std::str::{self, FromStr};

#[repr(C)]
pub struct Bytes {
    ptr: *const u8,
    len: usize,
}

/// What the core is handed to fetch trees with.
#[repr(C)]
pub struct Host {
    ctx: *mut c_void,
    fetch: unsafe extern "C" fn(ctx: *mut c_void, stream: u32, out: *mut Bytes) -> i32,
    /// The answer for the argument stream, made before the call; a null `ptr` when it was not.
    args_answer: Bytes,
    fetch_shape: unsafe extern "C" fn(ctx: *mut c_void, stream: u32, out: *mut Bytes) -> i32,
}

/// A result buffer of the core's.
#[repr(C)]
pub struct Buffer {
    ptr: *mut u8,
    len: usize,
}

/// The core's C entry. The `cobaltfence` crate declares its functions and hands them over (see
/// `Entry::new`): its build script compiles the core, and the core's archive must follow, on the
/// linker's line, objects that name its functions.
pub struct Entry {
    expand: ExpandFn,
    free: FreeFn,
}

/// `cobaltfence_v1_expand` of the C entry.
pub type ExpandFn = unsafe extern "C" fn(
    macro_index: u32,
    host: *const Host,
    args: u32,
    args_empty: u8,
    item: u32,
    item_empty: u8,
    out: *mut Buffer,
) -> i32;

/// `cobaltfence_v1_free` of the C entry.
pub type FreeFn = unsafe extern "C" fn(buffer: Buffer);

impl Entry {
    /// # Safety
    ///
    /// `expand` and `free` are `cobaltfence_v1_expand` and `cobaltfence_v1_free` of a core built
    /// from the header this crate mirrors (core/abi/cobaltfence_abi.h of the same release):
    /// `expand` calls them as the header specifies.
    pub const unsafe fn new(expand: ExpandFn, free: FreeFn) -> Entry {
        Entry { expand, free }
    }
}

// The structs above cross as they are; the core checks the same sizes and alignments.
const _: () = assert!(mem::size_of::<Bytes>() == 2 * mem::size_of::<usize>());
const _: () = assert!(mem::align_of::<Bytes>() == mem::align_of::<usize>());
const _: () = assert!(mem::size_of::<Buffer>() == 2 * mem::size_of::<usize>());
const _: () = assert!(mem::align_of::<Buffer>() == mem::align_of::<usize>());
const _: () = assert!(mem::size_of::<Host>() == 5 * mem::size_of::<usize>());
const _: () = assert!(mem::align_of::<Host>() == mem::align_of::<usize>());

// The C header's enums, by its names without the COBALTFENCE_V1_ prefix (the statuses with a
// STATUS_ one); tests/abi.rs checks that the values agree.
const STATUS_OK: i32 = 0;
const STATUS_INTERNAL_ERROR: i32 = 1;
const STATUS_OUT_OF_MEMORY: i32 = 2;
const STATUS_MALFORMED: i32 = 3;

const FETCH_GROUP: u8 = 0;
const FETCH_IDENT: u8 = 1;
const FETCH_PUNCT: u8 = 2;
const FETCH_LITERAL: u8 = 3;

const PARENTHESIS: u8 = 0;
const BRACE: u8 = 1;
const BRACKET: u8 = 2;
const NO_DELIMITER: u8 = 3;

const ALONE: u8 = 0;
const JOINT: u8 = 1;

const OP_TREE_REF: u8 = 0;
const OP_STREAM_REF: u8 = 1;
const OP_IDENT: u8 = 2;
const OP_PUNCT: u8 = 3;
const OP_LITERAL: u8 = 4;
const OP_STRING: u8 = 5;
const OP_GROUP_OPEN: u8 = 6;
const OP_GROUP_CLOSE: u8 = 7;
const OP_STREAM_COPY: u8 = 8;
const OP_TREE_MOVE: u8 = 9;

/// The macros, numbered as the C entry numbers them.
pub enum Macro {
    Stable = 0,
    Beta = 1,
    Nightly = 2,
    Since = 3,
    Before = 4,
    Not = 5,
    Any = 6,
    All = 7,
    Attr = 8,
    Cfg = 9,
    Nested = 10,
}

const ARGS: u32 = 0;
const ITEM: u32 = 1;

/// Runs one macro call in the core. `item` is unused for `Macro::Cfg`, whose input is `args`.
pub fn expand(entry: &Entry, which: Macro, args: TokenStream, item: TokenStream) -> TokenStream {
    let call_site = Span::call_site();
    let mut call = Call {
        call_site,
        last_handle: 0,
        last_span: call_site,
        trees: Vec::with_capacity(16),
        args: Some(args),
        item: Some(item),
        keep_item: !matches!(which, Macro::Nested),
        answers: Vec::with_capacity(4),
        wire: [0; WIRE],
        wire_used: 0,
        cur: Level {
            delimiter: Delimiter::None,
            span: 0,
            stream: None,
            trees: Vec::new(),
        },
        open: Vec::new(),
    };
    // Every macro reads its arguments, so their trees are taken now and the answer goes with the
    // call: that tells whether there are any without asking the compiler, and spares the core a
    // fetch. It fetches the item only if it needs to know what is in it.
    let mut args_answer = Bytes {
        ptr: ptr::null(),
        len: 0,
    };
    let mut args_empty = 0;
    if call.answer(ARGS, false, &mut args_answer) {
        // The arguments are the first stream answered: their trees are all the trees so far.
        args_empty = call.trees.is_empty() as u8;
    }
    let host = Host {
        ctx: &mut call as *mut Call as *mut c_void,
        fetch,
        args_answer,
        fetch_shape,
    };
    let mut out = Buffer {
        ptr: ptr::null_mut(),
        len: 0,
    };
    // SAFETY: `entry.expand` is the core's (the contract of `Entry::new`); `host` and `out` outlive
    // the call; `call` is reached only through `host.ctx` until it returns (by `fetch`, on this
    // thread); every fetch answer, `host.args_answer` among them, stays in `call.wire` or
    // `call.answers`, so its bytes stay valid for the whole call as the header asks.
    let status =
        unsafe { (entry.expand)(which as u32, &host, ARGS, args_empty, ITEM, 0, &mut out) };
    let result = CoreBuffer(out, entry.free);
    match status {
        STATUS_OK => {
            let stream = call.decode(result.bytes());
            call.release();
            stream
        }
        STATUS_OUT_OF_MEMORY => panic!("memory allocation failed"),
        STATUS_MALFORMED => panic!("internal error: malformed bytes at the C entry"),
        STATUS_INTERNAL_ERROR => internal_error(),
        // A status this binding does not know is a fault of the core as well.
        _ => internal_error(),
    }
}

fn internal_error() -> ! {
    panic!("internal error: entered unreachable code")
}

/// The result buffer, given back to the core's allocator when dropped (also while unwinding).
struct CoreBuffer(Buffer, FreeFn);

impl CoreBuffer {
    fn bytes(&self) -> &[u8] {
        if self.0.ptr.is_null() || self.0.len == 0 {
            &[]
        } else {
            // SAFETY: on success the core hands over `len` initialized bytes at `ptr`, which stay
            // untouched until the entry's `free`.
            unsafe { slice::from_raw_parts(self.0.ptr, self.0.len) }
        }
    }
}

impl Drop for CoreBuffer {
    fn drop(&mut self) {
        let buffer = Buffer {
            ptr: self.0.ptr,
            len: self.0.len,
        };
        // SAFETY: the buffer came from the core (or is null, which the core accepts) and is freed
        // once, by the core's own `free` (the contract of `Entry::new`).
        unsafe { (self.1)(buffer) }
    }
}

/// The fetch callback. Never unwinds into C++: a panic becomes a refusal, which the core answers
/// with `STATUS_MALFORMED`, a fault of this binding.
extern "C" fn fetch(ctx: *mut c_void, stream: u32, out: *mut Bytes) -> i32 {
    answer_into(ctx, stream, false, out)
}

/// The callback that answers without the texts of identifiers and literals.
extern "C" fn fetch_shape(ctx: *mut c_void, stream: u32, out: *mut Bytes) -> i32 {
    answer_into(ctx, stream, true, out)
}

fn answer_into(ctx: *mut c_void, stream: u32, shape: bool, out: *mut Bytes) -> i32 {
    let mut bytes = Bytes {
        ptr: ptr::null(),
        len: 0,
    };
    let answered = panic::catch_unwind(AssertUnwindSafe(|| {
        // SAFETY: `ctx` is the `Call` of the running `expand`, borrowed by nothing else meanwhile.
        let call = unsafe { &mut *(ctx as *mut Call) };
        call.answer(stream, shape, &mut bytes)
    }));
    match answered {
        Ok(true) if !out.is_null() => {
            // SAFETY: `out` points to the core's answer slot for this fetch.
            unsafe { *out = bytes };
            0
        }
        _ => 1,
    }
}

struct Call {
    call_site: Span,
    /// The span handle asked for last and its span: a made token often shares its span with the
    /// one before it.
    last_handle: u32,
    last_span: Span,
    trees: Vec<TokenTree>,
    /// Taken by the first fetch of the stream, or by the result's last reference to it.
    args: Option<TokenStream>,
    item: Option<TokenStream>,
    /// Whether a fetch of the item keeps the compiler's stream to send back whole: what every macro
    /// but `nested` mostly does with its item. `nested` rewrites what it reads, and the copy would
    /// cost each of its calls a round trip into the compiler.
    keep_item: bool,
    answers: Vec<Answer>,
    /// Where the answers are written, one after the other, as long as they fit; an answer that
    /// does not goes to a `Vec` of its own.
    wire: [u8; WIRE],
    wire_used: usize,
    /// The result being built: the stream of the innermost group open, and those around it.
    cur: Level,
    open: Vec<Level>,
}

const WIRE: usize = 1024;

/// A fetched stream: its answer, kept for the whole call, and the trees it numbered.
struct Answer {
    stream: u32,
    /// Answered without the texts of identifiers and literals.
    shape: bool,
    first: usize,
    end: usize,
    /// The bytes: in `Call::wire`, or in `_spilled`.
    ptr: *const u8,
    len: usize,
    _spilled: Vec<u8>,
}

/// The u32 at `b[at..at + 4]`, little-endian; the caller has checked the length. Inlined even
/// without optimisation: it reads every handle of a result.
#[inline(always)]
fn u32_at(b: &[u8], at: usize) -> u32 {
    (b[at] as u32) | (b[at + 1] as u32) << 8 | (b[at + 2] as u32) << 16 | (b[at + 3] as u32) << 24
}

const BLOCK: usize = 256;

/// A fetch answer being written. Bytes are copied into `block` an operation at a time, and move to
/// `done` a block at a time if the answer outgrows it: growing a `Vec` a few bytes at a time costs
/// hundreds of instructions per call without optimisation. `block` holds at least `BLOCK` bytes.
struct AnswerWriter<'a> {
    done: Vec<u8>,
    block: &'a mut [u8],
    n: usize,
}

impl AnswerWriter<'_> {
    /// Appends `bytes`, at most `BLOCK` of them.
    #[inline(always)]
    fn put(&mut self, bytes: &[u8]) {
        if self.block.len() - self.n < bytes.len() {
            self.flush();
        }
        let n = self.n;
        self.block[n..n + bytes.len()].copy_from_slice(bytes);
        self.n = n + bytes.len();
    }

    fn flush(&mut self) {
        self.done.extend_from_slice(&self.block[..self.n]);
        self.n = 0;
    }

    /// Appends tree `t`'s entry, without an identifier's or a literal's text when `shape`; false
    /// when a text cannot be written. Inlined even without optimisation: it runs once for every
    /// tree the core is shown.
    #[inline(always)]
    fn tree(&mut self, t: u32, tree: &TokenTree, shape: bool) -> bool {
        let h = t.to_le_bytes();
        let text: &dyn fmt::Display = match tree {
            TokenTree::Group(group) => {
                let delimiter = match group.delimiter() {
                    Delimiter::Parenthesis => PARENTHESIS,
                    Delimiter::Brace => BRACE,
                    Delimiter::Bracket => BRACKET,
                    Delimiter::None => NO_DELIMITER,
                };
                self.put(&[FETCH_GROUP, h[0], h[1], h[2], h[3], delimiter]);
                return true;
            }
            TokenTree::Punct(punct) => {
                let c = (punct.as_char() as u32).to_le_bytes();
                let spacing = match punct.spacing() {
                    Spacing::Joint => JOINT,
                    Spacing::Alone => ALONE,
                };
                let entry = [
                    FETCH_PUNCT,
                    h[0],
                    h[1],
                    h[2],
                    h[3],
                    c[0],
                    c[1],
                    c[2],
                    c[3],
                    spacing,
                ];
                self.put(&entry);
                return true;
            }
            TokenTree::Ident(ident) => {
                self.put(&[FETCH_IDENT, h[0], h[1], h[2], h[3], 0, 0, 0, 0]);
                ident
            }
            TokenTree::Literal(literal) => {
                self.put(&[FETCH_LITERAL, h[0], h[1], h[2], h[3], 0, 0, 0, 0]);
                literal
            }
        };
        shape || self.text(text)
    }

    /// Prints `text` after the four bytes just written for its length, and writes the length there.
    fn text(&mut self, text: &dyn fmt::Display) -> bool {
        let flushed = self.done.len();
        let start = self.n;
        match fmt::write(self, format_args!("{}", text)) {
            Ok(()) => {}
            Err(_) => return false,
        }
        let len = if self.done.len() == flushed {
            self.n - start
        } else {
            self.done.len() + self.n - flushed - start
        };
        if len > u32::MAX as usize {
            return false;
        }
        let len = (len as u32).to_le_bytes();
        if self.done.len() == flushed {
            // The usual case: the text and its length are still in the block.
            self.block[start - 4..start].copy_from_slice(&len);
        } else {
            self.done[flushed + start - 4..flushed + start].copy_from_slice(&len);
        }
        true
    }
}

impl fmt::Write for AnswerWriter<'_> {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        let b = s.as_bytes();
        if self.block.len() - self.n < b.len() {
            self.flush();
            if b.len() > self.block.len() {
                self.done.extend_from_slice(b);
                return Ok(());
            }
        }
        let n = self.n;
        self.block[n..n + b.len()].copy_from_slice(b);
        self.n = n + b.len();
        Ok(())
    }
}

impl Call {
    /// Encodes the top-level trees of stream `handle` into `out`, without the texts of identifiers
    /// and literals when `shape`; false for an unknown handle. A stream is taken from the compiler
    /// side once; asked again, it gets the same bytes and the same tree handles. The core never
    /// asks with texts for a stream it walked without them (it reads no text of those trees), so
    /// that is refused rather than answered twice.
    fn answer(&mut self, handle: u32, shape: bool, out: &mut Bytes) -> bool {
        let mut k = 0;
        while k < self.answers.len() {
            let a = &self.answers[k];
            if a.stream == handle {
                if a.shape && !shape {
                    return false;
                }
                out.ptr = a.ptr;
                out.len = a.len;
                return true;
            }
            k += 1;
        }
        let taken = match handle {
            ARGS => self.args.take(),
            // The item stays: sent back whole, it goes as the compiler's own stream (below).
            ITEM if self.keep_item => self.item.clone(),
            ITEM => self.item.take(),
            _ => {
                let t = (handle - 2) as usize;
                if t >= self.trees.len() {
                    return false;
                }
                match &self.trees[t] {
                    TokenTree::Group(group) => Some(group.stream()),
                    _ => return false,
                }
            }
        };
        let stream = match taken {
            Some(stream) => stream,
            None => return false,
        };
        let first = self.trees.len();
        // Straight into the shared space while a block's worth is left there, else through a
        // block on the stack.
        let mut spare: [u8; BLOCK];
        let in_wire = WIRE - self.wire_used >= BLOCK;
        let mut w = AnswerWriter {
            done: Vec::new(),
            block: if in_wire {
                &mut self.wire[self.wire_used..]
            } else {
                spare = [0; BLOCK];
                &mut spare
            },
            n: 0,
        };
        for tree in stream {
            // The last two values are kept free: u32::MAX means "no handle" to the core, and a
            // group's stream handle is its tree handle + 2.
            let t = self.trees.len();
            if t >= (u32::MAX - 1) as usize {
                return false;
            }
            if !w.tree(t as u32, &tree, shape) {
                return false;
            }
            self.trees.push(tree);
        }
        let (ptr, len) = if in_wire && w.done.is_empty() {
            self.wire_used += w.n;
            (w.block.as_ptr(), w.n)
        } else {
            w.flush();
            (w.done.as_ptr(), w.done.len())
        };
        self.answers.push(Answer {
            stream: handle,
            shape,
            first,
            end: self.trees.len(),
            ptr,
            len,
            _spilled: w.done,
        });
        out.ptr = ptr;
        out.len = len;
        true
    }

    /// Lets go of the compiler's tokens still in the tables without dropping them one by one: each
    /// drop is a round trip into the compiler, which frees every handle of the call when the macro
    /// returns anyway. Only handles are let go: a token owns no memory on this side of the bridge.
    fn release(&mut self) {
        // SAFETY: a length of zero exposes no uninitialised element; the trees are leaked, which
        // runs no destructor and is always sound.
        unsafe { self.trees.set_len(0) };
        mem::forget(self.args.take());
        mem::forget(self.item.take());
    }

    /// Builds the result stream. Groups are assembled on an explicit stack, so nesting depth
    /// costs heap, not stack; an unknown handle or a malformed operation is an internal error.
    fn decode(&mut self, b: &[u8]) -> TokenStream {
        if b.is_empty() {
            // A gate that does not hold: nothing to build.
            return TokenStream::new();
        }
        // The top level is the one that holds many trees (those of an item, say): room for as
        // many as its operations can add, up to a few, so that it rarely grows. Every operation
        // that adds a tree takes at least five bytes.
        if b.len() >= 40 {
            self.cur.trees = Vec::with_capacity(if b.len() < 80 { b.len() / 5 } else { 16 });
        }
        let mut at = 0;
        while at < b.len() {
            at = self.op(b, at);
        }
        if !self.open.is_empty() {
            internal_error();
        }
        self.cur.concat(None)
    }

    /// Applies the operation at `b[at]`, whose fixed fields are checked for length at once, so
    /// that nothing is read past the end; returns where the next one starts. Inlined even without
    /// optimisation: it runs once for every tree of the result.
    #[inline(always)]
    fn op(&mut self, b: &[u8], at: usize) -> usize {
        let op = b[at];
        let fixed = match op {
            OP_TREE_REF | OP_TREE_MOVE | OP_STREAM_REF | OP_STREAM_COPY => 5,
            OP_IDENT | OP_LITERAL | OP_STRING => 9,
            OP_PUNCT => 10,
            OP_GROUP_OPEN => 6,
            OP_GROUP_CLOSE => 1,
            // An unknown operation.
            _ => internal_error(),
        };
        // One cut short.
        if b.len() - at < fixed {
            internal_error();
        }
        let mut next = at + fixed;
        // The span the tree is given; 0 keeps the one it has (the call site's for a made tree).
        let mut span = 0;
        let mut tree = match op {
            OP_TREE_REF | OP_TREE_MOVE => {
                let t = u32_at(b, at + 1) as usize;
                if t >= self.trees.len() {
                    internal_error();
                }
                if op == OP_TREE_REF {
                    self.trees[t].clone()
                } else {
                    // The core's last use of this tree: it is moved out, saving a copy of a group
                    // (a round trip); what is left in its place is never read.
                    let gone = TokenTree::Punct(Punct::new('.', Spacing::Alone));
                    mem::replace(&mut self.trees[t], gone)
                }
            }
            OP_STREAM_REF | OP_STREAM_COPY => {
                self.stream_ref(u32_at(b, at + 1), op == OP_STREAM_REF);
                return next;
            }
            OP_GROUP_OPEN => {
                let delimiter = match b[at + 1] {
                    PARENTHESIS => Delimiter::Parenthesis,
                    BRACE => Delimiter::Brace,
                    BRACKET => Delimiter::Bracket,
                    NO_DELIMITER => Delimiter::None,
                    _ => internal_error(),
                };
                let inner = Level {
                    delimiter,
                    span: u32_at(b, at + 2),
                    stream: None,
                    trees: Vec::new(),
                };
                self.open.push(mem::replace(&mut self.cur, inner));
                return next;
            }
            OP_GROUP_CLOSE => {
                let parent = match self.open.pop() {
                    Some(parent) => parent,
                    None => internal_error(),
                };
                let mut inner = mem::replace(&mut self.cur, parent);
                span = inner.span;
                TokenTree::Group(Group::new(inner.delimiter, inner.concat(None)))
            }
            OP_PUNCT => {
                let spacing = match b[at + 9] {
                    ALONE => Spacing::Alone,
                    JOINT => Spacing::Joint,
                    _ => internal_error(),
                };
                // The characters `Punct::new` accepts, all ASCII.
                let ch = match u32_at(b, at + 5) {
                    c @ 0..=0x7F => c as u8 as char,
                    _ => internal_error(),
                };
                match ch {
                    '=' | '<' | '>' | '!' | '~' | '+' | '-' | '*' | '/' | '%' | '^' | '&' | '|'
                    | '@' | '.' | ',' | ';' | ':' | '#' | '$' | '?' | '\'' => {}
                    _ => internal_error(),
                }
                span = u32_at(b, at + 1);
                TokenTree::Punct(Punct::new(ch, spacing))
            }
            _ => {
                // An identifier, a literal or a string: a span, then a text.
                let len = u32_at(b, at + 5) as usize;
                if b.len() - next < len {
                    internal_error();
                }
                let mut start = next;
                next += len;
                // `r#name` is made raw, from the name after the prefix.
                let raw = op == OP_IDENT && len > 2 && b[start] == b'r' && b[start + 1] == b'#';
                if raw {
                    start += 2;
                }
                let text = match str::from_utf8(&b[start..next]) {
                    Ok(text) => text,
                    Err(_) => internal_error(),
                };
                if op == OP_IDENT {
                    // An identifier is made with its span.
                    let span = self.span(u32_at(b, at + 1));
                    if raw {
                        TokenTree::Ident(Ident::new_raw(text, span))
                    } else {
                        TokenTree::Ident(Ident::new(text, span))
                    }
                } else if op == OP_LITERAL {
                    span = u32_at(b, at + 1);
                    match Literal::from_str(text) {
                        Ok(literal) => TokenTree::Literal(literal),
                        Err(_) => internal_error(),
                    }
                } else {
                    span = u32_at(b, at + 1);
                    TokenTree::Literal(Literal::string(text))
                }
            }
        };
        if span != 0 {
            tree.set_span(self.span(span));
        }
        self.cur.trees.push(tree);
        next
    }

    /// The span of span handle `handle`: the call site, or the span of tree `handle - 1`.
    fn span(&mut self, handle: u32) -> Span {
        if handle == self.last_handle {
            return self.last_span;
        }
        if handle == 0 {
            return self.call_site;
        }
        let t = (handle - 1) as usize;
        if t >= self.trees.len() {
            internal_error();
        }
        let span = self.trees[t].span();
        self.last_handle = handle;
        self.last_span = span;
        span
    }

    /// Appends every top-level tree of stream `handle` to the stream being built: the item as the
    /// compiler's stream itself, fetched or not, so that an item the core only looked at comes
    /// back as written (a `///` comment stays one); any other the fetched trees again if the core
    /// fetched it, else the compiler's stream itself. A stream is moved out at its last reference.
    fn stream_ref(&mut self, handle: u32, last: bool) {
        if handle == ITEM && self.item.is_some() {
            let stream = if last {
                self.item.take()
            } else {
                self.item.clone()
            };
            let spliced = self.cur.concat(stream);
            self.cur.stream = Some(spliced);
            return;
        }
        let mut k = 0;
        while k < self.answers.len() {
            if self.answers[k].stream == handle {
                let (mut t, end) = (self.answers[k].first, self.answers[k].end);
                self.cur.trees.reserve(end - t);
                while t < end {
                    let tree = self.trees[t].clone();
                    self.cur.trees.push(tree);
                    t += 1;
                }
                return;
            }
            k += 1;
        }
        let stream = match handle {
            ARGS | ITEM => {
                let slot = if handle == ARGS {
                    &mut self.args
                } else {
                    &mut self.item
                };
                if last {
                    slot.take()
                } else {
                    slot.clone()
                }
            }
            _ => {
                let t = (handle - 2) as usize;
                if t >= self.trees.len() {
                    internal_error();
                }
                match &self.trees[t] {
                    TokenTree::Group(group) => Some(group.stream()),
                    _ => internal_error(),
                }
            }
        };
        match stream {
            Some(stream) => {
                let spliced = self.cur.concat(Some(stream));
                self.cur.stream = Some(spliced);
            }
            None => internal_error(),
        }
    }
}

/// One stream being assembled: the streams spliced in so far, concatenated by the compiler
/// without visiting their trees, then the single trees after them.
struct Level {
    delimiter: Delimiter,
    span: u32,
    stream: Option<TokenStream>,
    trees: Vec<TokenTree>,
}

impl Level {
    /// Takes out what the level holds, with `tail` after it, as one stream.
    fn concat(&mut self, tail: Option<TokenStream>) -> TokenStream {
        let mut s = match self.stream.take() {
            Some(s) => s,
            None if self.trees.is_empty() => match tail {
                Some(tail) => return tail,
                None => return TokenStream::new(),
            },
            None => TokenStream::new(),
        };
        if !self.trees.is_empty() {
            s.extend(mem::take(&mut self.trees));
        }
        if let Some(tail) = tail {
            s.extend(Some(tail));
        }
        s
    }
}
