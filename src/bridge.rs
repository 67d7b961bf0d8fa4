// Tokens to and from the C entry of the C++ core (core/abi/cobaltfence_abi.h); all `unsafe` is here.
//
// One macro call keeps, until it returns, a table of the trees it showed the core, and hands the
// core indices into it: tree t's span is span t + 1, group t's contents are stream t + 2, so
// neither is asked of the compiler before the core needs it. The core asks for the top-level trees
// of a stream only when it looks at them; what it returns unchanged comes back as an index, and
// the original tree or stream is reused, so the item under a gate is never rebuilt.
//
// This crate is compiled without optimisation in a dev build of its users, and every call into
// `proc_macro` is a round trip into the compiler: the hot paths below read and write whole runs of
// bytes, check a length once per operation, and call `proc_macro` as little as they can.
#![allow(unsafe_code)]

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::c_void;
use std::fmt;
use std::iter;
use std::mem;
use std::panic::{self, AssertUnwindSafe};
use std::ptr;
use std::slice;

#[repr(C)]
struct Bytes {
    ptr: *const u8,
    len: usize,
}

#[repr(C)]
struct Host {
    ctx: *mut c_void,
    fetch: unsafe extern "C" fn(ctx: *mut c_void, stream: u32, out: *mut Bytes) -> i32,
    /// The answer for the argument stream, made before the call; a null `ptr` when it was not.
    args_answer: Bytes,
    fetch_shape: unsafe extern "C" fn(ctx: *mut c_void, stream: u32, out: *mut Bytes) -> i32,
}

#[repr(C)]
struct Buffer {
    ptr: *mut u8,
    len: usize,
}

extern "C" {
    fn cobaltfence_v1_expand(
        macro_index: u32,
        host: *const Host,
        args: u32,
        args_empty: u8,
        item: u32,
        item_empty: u8,
        out: *mut Buffer,
    ) -> i32;
    fn cobaltfence_v1_free(buffer: Buffer);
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
#[derive(Clone, Copy)]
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
pub fn expand(which: Macro, args: TokenStream, item: TokenStream) -> TokenStream {
    let call_site = Span::call_site();
    let mut call = Call {
        call_site,
        last_span: (0, call_site),
        trees: Vec::with_capacity(16),
        args: Some(args),
        item: Some(item),
        answers: Vec::with_capacity(4),
        wire: [0; WIRE],
        wire_used: 0,
    };
    // Every macro reads its arguments, so their trees are taken now and the answer goes with the
    // call: that tells whether there are any without asking the compiler, and spares the core a
    // fetch. It fetches the item only if it needs to know what is in it.
    let args_answer = call.answer(ARGS, false);
    // The arguments are the first stream answered: their trees are all the trees so far.
    let args_empty = args_answer.is_some() && call.trees.is_empty();
    let host = Host {
        ctx: &mut call as *mut Call as *mut c_void,
        fetch,
        args_answer: args_answer.unwrap_or(Bytes {
            ptr: ptr::null(),
            len: 0,
        }),
        fetch_shape,
    };
    let mut out = Buffer {
        ptr: ptr::null_mut(),
        len: 0,
    };
    // SAFETY: `host` and `out` outlive the call; `call` is reached only through `host.ctx` until it
    // returns (by `fetch`, on this thread); every fetch answer, `host.args_answer` among them,
    // stays in `call.answers`, so its bytes stay valid for the whole call as the header asks.
    let status = unsafe {
        cobaltfence_v1_expand(
            which as u32,
            &host,
            ARGS,
            args_empty as u8,
            ITEM,
            0,
            &mut out,
        )
    };
    let result = CoreBuffer(out);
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
struct CoreBuffer(Buffer);

impl CoreBuffer {
    fn bytes(&self) -> &[u8] {
        if self.0.ptr.is_null() || self.0.len == 0 {
            &[]
        } else {
            // SAFETY: on success the core hands over `len` initialized bytes at `ptr`, which stay
            // untouched until `cobaltfence_v1_free`.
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
        // once.
        unsafe { cobaltfence_v1_free(buffer) }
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
    let answered = panic::catch_unwind(AssertUnwindSafe(|| {
        // SAFETY: `ctx` is the `Call` of the running `expand`, borrowed by nothing else meanwhile.
        let call = unsafe { &mut *(ctx as *mut Call) };
        call.answer(stream, shape)
    }));
    match answered {
        Ok(Some(bytes)) if !out.is_null() => {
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
    last_span: (u32, Span),
    trees: Vec<TokenTree>,
    /// Taken by the first fetch of the stream, or by the result's last reference to it.
    args: Option<TokenStream>,
    item: Option<TokenStream>,
    answers: Vec<Answer>,
    /// Where the answers are written, one after the other, as long as they fit; an answer that
    /// does not goes to a `Vec` of its own.
    wire: [u8; WIRE],
    wire_used: usize,
}

const WIRE: usize = 1024;

/// A fetched stream: where its answer is, kept for the whole call, and the trees it numbered.
struct Answer {
    stream: u32,
    /// Answered without the texts of identifiers and literals.
    shape: bool,
    first: usize,
    end: usize,
    /// `wire[at..at + len]`, unless it is in `spilled`.
    at: usize,
    len: usize,
    spilled: Vec<u8>,
}

/// `v` as four little-endian bytes.
macro_rules! le32 {
    ($v:expr) => {{
        let v: u32 = $v;
        [v as u8, (v >> 8) as u8, (v >> 16) as u8, (v >> 24) as u8]
    }};
}

/// The u32 of four little-endian bytes.
macro_rules! le {
    ($b0:expr, $b1:expr, $b2:expr, $b3:expr) => {
        ($b0 as u32) | ($b1 as u32) << 8 | ($b2 as u32) << 16 | ($b3 as u32) << 24
    };
}

const BLOCK: usize = 256;

/// A fetch answer being written. Bytes are copied into `block` an operation at a time, and move to
/// `done` a block at a time if the answer outgrows it: growing a `Vec` a few bytes at a time costs
/// hundreds of instructions per call without optimisation. `block` holds at least `BLOCK` bytes.
struct AnswerWriter<'a> {
    done: Vec<u8>,
    block: &'a mut [u8],
    cap: usize,
    n: usize,
}

impl AnswerWriter<'_> {
    /// Appends `bytes`, at most `BLOCK` of them.
    #[inline(always)]
    fn put(&mut self, bytes: &[u8]) {
        if self.cap - self.n < bytes.len() {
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

    /// Appends tree `t`'s entry, without an identifier's or a literal's text when `shape`.
    /// Inlined even without optimisation: it runs once for every tree the core is shown.
    #[inline(always)]
    fn tree(&mut self, t: u32, tree: &TokenTree, shape: bool) -> Option<()> {
        let h = le32!(t);
        match tree {
            TokenTree::Group(group) => {
                let delimiter = match group.delimiter() {
                    Delimiter::Parenthesis => PARENTHESIS,
                    Delimiter::Brace => BRACE,
                    Delimiter::Bracket => BRACKET,
                    Delimiter::None => NO_DELIMITER,
                };
                self.put(&[FETCH_GROUP, h[0], h[1], h[2], h[3], delimiter]);
            }
            TokenTree::Ident(ident) => {
                self.put(&[FETCH_IDENT, h[0], h[1], h[2], h[3], 0, 0, 0, 0]);
                if !shape {
                    self.text(format_args!("{}", ident))?;
                }
            }
            TokenTree::Punct(punct) => {
                let c = le32!(punct.as_char() as u32);
                let spacing = if punct.spacing() == Spacing::Joint {
                    JOINT
                } else {
                    ALONE
                };
                self.put(&[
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
                ]);
            }
            TokenTree::Literal(literal) => {
                self.put(&[FETCH_LITERAL, h[0], h[1], h[2], h[3], 0, 0, 0, 0]);
                if !shape {
                    self.text(format_args!("{}", literal))?;
                }
            }
        }
        Some(())
    }

    /// Prints `text` after the four bytes just written for its length, and writes the length there.
    fn text(&mut self, text: fmt::Arguments) -> Option<()> {
        let flushed = self.done.len();
        let start = self.n;
        if fmt::write(self, text).is_err() {
            return None;
        }
        let len = if self.done.len() == flushed {
            self.n - start
        } else {
            self.done.len() + self.n - flushed - start
        };
        if len > u32::MAX as usize {
            return None;
        }
        let len = le32!(len as u32);
        if self.done.len() == flushed {
            // The usual case: the text and its length are still in the block.
            self.block[start - 4..start].copy_from_slice(&len);
        } else {
            self.done[flushed + start - 4..flushed + start].copy_from_slice(&len);
        }
        Some(())
    }
}

impl fmt::Write for AnswerWriter<'_> {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        let b = s.as_bytes();
        if self.cap - self.n < b.len() {
            self.flush();
            if b.len() > self.cap {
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
    /// Encodes the top-level trees of stream `handle`, without the texts of identifiers and
    /// literals when `shape`; `None` for an unknown handle. A stream is taken from the compiler
    /// side once; asked again, it gets the same tree handles, and the same bytes unless it was
    /// answered without texts and now is asked with them.
    fn answer(&mut self, handle: u32, shape: bool) -> Option<Bytes> {
        let mut k = 0;
        while k < self.answers.len() {
            if self.answers[k].stream == handle {
                if self.answers[k].shape && !shape {
                    return self.reanswer(k);
                }
                return Some(self.bytes_of(k));
            }
            k += 1;
        }
        let stream = match handle {
            ARGS => self.args.take()?,
            ITEM => self.item.take()?,
            _ => match self.trees.get((handle - 2) as usize)? {
                TokenTree::Group(group) => group.stream(),
                _ => return None,
            },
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
            cap: 0,
            n: 0,
        };
        w.cap = w.block.len();
        for tree in stream {
            // The last two values are kept free: u32::MAX means "no handle" to the core, and a
            // group's stream handle is its tree handle + 2.
            let t = self.trees.len();
            if t >= (u32::MAX - 1) as usize {
                return None;
            }
            w.tree(t as u32, &tree, shape)?;
            self.trees.push(tree);
        }
        let (at, len, spilled) = if !w.done.is_empty() {
            w.flush();
            (0, 0, w.done)
        } else if in_wire {
            let at = self.wire_used;
            self.wire_used += w.n;
            (at, w.n, Vec::new())
        } else {
            (0, 0, w.block[..w.n].to_vec())
        };
        self.answers.push(Answer {
            stream: handle,
            shape,
            first,
            end: self.trees.len(),
            at,
            len,
            spilled,
        });
        Some(self.bytes_of(self.answers.len() - 1))
    }

    /// Answer `k`, given without texts, again with them: the same trees, the same handles. It goes
    /// in front of the first, so that every later fetch of the stream gets these bytes; the first
    /// stays, as the core may read it until the call returns.
    fn reanswer(&mut self, k: usize) -> Option<Bytes> {
        let (first, end) = (self.answers[k].first, self.answers[k].end);
        let mut block = [0; BLOCK];
        let mut w = AnswerWriter {
            done: Vec::new(),
            block: &mut block,
            cap: BLOCK,
            n: 0,
        };
        for t in first..end {
            w.tree(t as u32, &self.trees[t], false)?;
        }
        w.flush();
        let again = Answer {
            stream: self.answers[k].stream,
            shape: false,
            first,
            end,
            at: 0,
            len: 0,
            spilled: w.done,
        };
        self.answers.insert(k, again);
        Some(self.bytes_of(k))
    }

    /// Where answer `k` is, for the core to read until the next fetch or the end of the call.
    fn bytes_of(&self, k: usize) -> Bytes {
        let a = &self.answers[k];
        let bytes = if a.spilled.is_empty() {
            &self.wire[a.at..a.at + a.len]
        } else {
            &a.spilled[..]
        };
        Bytes {
            ptr: bytes.as_ptr(),
            len: bytes.len(),
        }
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
    /// Each operation is matched as a slice pattern, one length check for all its fixed fields,
    /// so nothing is read past the end.
    fn decode(&mut self, b: &[u8]) -> TokenStream {
        if b.is_empty() {
            // A gate that does not hold: nothing to build.
            return TokenStream::new();
        }
        let mut rest = b;
        let mut open: Vec<Level> = Vec::new();
        // The top level is the one that holds many trees (those of an item, say): room for as
        // many as its operations can add, up to a few, so that it rarely grows. Every operation
        // that adds a tree takes at least five bytes.
        let mut cur = Level::new(Delimiter::None, 0);
        if b.len() >= 40 {
            cur.trees = Vec::with_capacity(if b.len() < 80 { b.len() / 5 } else { 16 });
        }
        loop {
            match *rest {
                [] => break,
                [OP_TREE_REF, t0, t1, t2, t3, ref tail @ ..] => {
                    rest = tail;
                    let t = le!(t0, t1, t2, t3) as usize;
                    if t >= self.trees.len() {
                        internal_error();
                    }
                    cur.trees.push(self.trees[t].clone());
                }
                [OP_TREE_MOVE, t0, t1, t2, t3, ref tail @ ..] => {
                    rest = tail;
                    let t = le!(t0, t1, t2, t3) as usize;
                    if t >= self.trees.len() {
                        internal_error();
                    }
                    // The core's last use of this tree: it is moved out, saving a copy of a group
                    // (a round trip); what is left in its place is never read.
                    let gone = TokenTree::Punct(Punct::new('.', Spacing::Alone));
                    cur.trees.push(mem::replace(&mut self.trees[t], gone));
                }
                [op @ (OP_STREAM_REF | OP_STREAM_COPY), h0, h1, h2, h3, ref tail @ ..] => {
                    rest = tail;
                    self.stream_ref(le!(h0, h1, h2, h3), op == OP_STREAM_REF, &mut cur);
                }
                [OP_IDENT, s0, s1, s2, s3, l0, l1, l2, l3, ref tail @ ..] => {
                    let (text, tail) = text_at(tail, le!(l0, l1, l2, l3));
                    rest = tail;
                    let span = self.span(le!(s0, s1, s2, s3));
                    let ident = match *text.as_bytes() {
                        [b'r', b'#', _, ..] => Ident::new_raw(&text[2..], span),
                        _ => Ident::new(text, span),
                    };
                    cur.trees.push(TokenTree::Ident(ident));
                }
                [op @ (OP_LITERAL | OP_STRING), s0, s1, s2, s3, l0, l1, l2, l3, ref tail @ ..] => {
                    let (text, tail) = text_at(tail, le!(l0, l1, l2, l3));
                    rest = tail;
                    let mut literal = if op == OP_LITERAL {
                        match text.parse::<Literal>() {
                            Ok(literal) => literal,
                            Err(_) => internal_error(),
                        }
                    } else {
                        Literal::string(text)
                    };
                    // Both come with the call site's span.
                    let span = le!(s0, s1, s2, s3);
                    if span != 0 {
                        literal.set_span(self.span(span));
                    }
                    cur.trees.push(TokenTree::Literal(literal));
                }
                [OP_PUNCT, s0, s1, s2, s3, c0, c1, c2, c3, spacing, ref tail @ ..] => {
                    rest = tail;
                    let spacing = match spacing {
                        ALONE => Spacing::Alone,
                        JOINT => Spacing::Joint,
                        _ => internal_error(),
                    };
                    // The characters `Punct::new` accepts, all ASCII.
                    let ch = match le!(c0, c1, c2, c3) {
                        c @ 0..=0x7F => c as u8 as char,
                        _ => internal_error(),
                    };
                    match ch {
                        '=' | '<' | '>' | '!' | '~' | '+' | '-' | '*' | '/' | '%' | '^' | '&'
                        | '|' | '@' | '.' | ',' | ';' | ':' | '#' | '$' | '?' | '\'' => {}
                        _ => internal_error(),
                    }
                    let mut punct = Punct::new(ch, spacing);
                    // `Punct::new` gives the call site's span.
                    let span = le!(s0, s1, s2, s3);
                    if span != 0 {
                        punct.set_span(self.span(span));
                    }
                    cur.trees.push(TokenTree::Punct(punct));
                }
                [OP_GROUP_OPEN, delimiter, s0, s1, s2, s3, ref tail @ ..] => {
                    rest = tail;
                    let delimiter = match delimiter {
                        PARENTHESIS => Delimiter::Parenthesis,
                        BRACE => Delimiter::Brace,
                        BRACKET => Delimiter::Bracket,
                        NO_DELIMITER => Delimiter::None,
                        _ => internal_error(),
                    };
                    let span = le!(s0, s1, s2, s3);
                    open.push(mem::replace(&mut cur, Level::new(delimiter, span)));
                }
                [OP_GROUP_CLOSE, ref tail @ ..] => {
                    rest = tail;
                    let parent = match open.pop() {
                        Some(parent) => parent,
                        None => internal_error(),
                    };
                    let inner = mem::replace(&mut cur, parent);
                    let span = inner.span;
                    let mut group = Group::new(inner.delimiter, inner.finish());
                    // `Group::new` gives the call site's span.
                    if span != 0 {
                        group.set_span(self.span(span));
                    }
                    cur.trees.push(TokenTree::Group(group));
                }
                // An unknown operation, or one cut short.
                _ => internal_error(),
            }
        }
        if !open.is_empty() {
            internal_error();
        }
        cur.finish()
    }

    /// The span of span handle `handle`: the call site, or the span of tree `handle - 1`.
    fn span(&mut self, handle: u32) -> Span {
        if handle == self.last_span.0 {
            return self.last_span.1;
        }
        if handle == 0 {
            return self.call_site;
        }
        let t = (handle - 1) as usize;
        if t >= self.trees.len() {
            internal_error();
        }
        let span = self.trees[t].span();
        self.last_span = (handle, span);
        span
    }

    /// Appends every top-level tree of stream `handle` to `level`: the fetched trees again if the
    /// core fetched it, else the compiler's stream itself, moved out at its last reference.
    fn stream_ref(&mut self, handle: u32, last: bool, level: &mut Level) {
        let mut k = 0;
        while k < self.answers.len() {
            if self.answers[k].stream == handle {
                let (first, end) = (self.answers[k].first, self.answers[k].end);
                level.trees.extend_from_slice(&self.trees[first..end]);
                return;
            }
            k += 1;
        }
        let slot = match handle {
            ARGS => &mut self.args,
            ITEM => &mut self.item,
            _ => {
                let t = (handle - 2) as usize;
                if t >= self.trees.len() {
                    internal_error();
                }
                match &self.trees[t] {
                    TokenTree::Group(group) => level.splice(group.stream()),
                    _ => internal_error(),
                }
                return;
            }
        };
        let stream = if last { slot.take() } else { slot.clone() };
        match stream {
            Some(stream) => level.splice(stream),
            None => internal_error(),
        }
    }
}

/// The UTF-8 text of `len` bytes at the front of `bytes`, and what follows it.
fn text_at(bytes: &[u8], len: u32) -> (&str, &[u8]) {
    let len = len as usize;
    if len > bytes.len() {
        internal_error();
    }
    match std::str::from_utf8(&bytes[..len]) {
        Ok(text) => (text, &bytes[len..]),
        Err(_) => internal_error(),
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
    fn new(delimiter: Delimiter, span: u32) -> Level {
        Level {
            delimiter,
            span,
            stream: None,
            trees: Vec::new(),
        }
    }

    fn splice(&mut self, stream: TokenStream) {
        let spliced = match self.stream.take() {
            None if self.trees.is_empty() => stream,
            None => {
                let mut s = TokenStream::new();
                s.extend(mem::take(&mut self.trees));
                s.extend(iter::once(stream));
                s
            }
            Some(mut s) => {
                if !self.trees.is_empty() {
                    s.extend(mem::take(&mut self.trees));
                }
                s.extend(iter::once(stream));
                s
            }
        };
        self.stream = Some(spliced);
    }

    fn finish(self) -> TokenStream {
        match self.stream {
            None if self.trees.is_empty() => TokenStream::new(),
            None => {
                let mut s = TokenStream::new();
                s.extend(self.trees);
                s
            }
            Some(mut s) => {
                if !self.trees.is_empty() {
                    s.extend(self.trees);
                }
                s
            }
        }
    }
}
