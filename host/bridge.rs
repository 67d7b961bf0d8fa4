// Tokens to and from the C entry of the C++ core (host/cobaltfence_abi.h); all `unsafe` is here.
//
// One macro call keeps, until it returns, a table of spans, of the trees it showed the core and of
// the streams it can show it, and hands the core indices into them. The core asks for the
// top-level trees of a stream only when it looks at them; what it returns unchanged comes back as
// an index, and the original tree or stream is reused, so the item under a gate is never rebuilt.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::c_void;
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

const STATUS_OK: i32 = 0;
const STATUS_OUT_OF_MEMORY: i32 = 2;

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
}

const ARGS: u32 = 0;
const ITEM: u32 = 1;

/// Runs one macro call in the core. `item` is unused for `Macro::Cfg`, whose input is `args`.
pub fn expand(which: Macro, args: TokenStream, item: TokenStream) -> TokenStream {
    let args_empty = args.is_empty();
    let item_empty = item.is_empty();
    let mut call = Call {
        spans: vec![Span::call_site()],
        trees: Vec::new(),
        streams: vec![args, item],
        answers: Vec::new(),
    };
    let host = Host {
        ctx: &mut call as *mut Call as *mut c_void,
        fetch,
    };
    let mut out = Buffer {
        ptr: ptr::null_mut(),
        len: 0,
    };
    // SAFETY: `host` and `out` outlive the call; `call` is reached only through `host.ctx` until it
    // returns (by `fetch`, on this thread); every fetch answer stays in `call.answers`, so its bytes
    // stay valid for the whole call as the header asks.
    let status = unsafe {
        cobaltfence_v1_expand(
            which as u32,
            &host,
            ARGS,
            args_empty as u8,
            ITEM,
            item_empty as u8,
            &mut out,
        )
    };
    let result = CoreBuffer(out);
    match status {
        STATUS_OK => call.decode(result.bytes()),
        STATUS_OUT_OF_MEMORY => panic!("memory allocation failed"),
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

/// The fetch callback. Never unwinds into C++: a panic becomes a refusal, which the core reports
/// as an internal error.
extern "C" fn fetch(ctx: *mut c_void, stream: u32, out: *mut Bytes) -> i32 {
    let answered = panic::catch_unwind(AssertUnwindSafe(|| {
        // SAFETY: `ctx` is the `Call` of the running `expand`, borrowed by nothing else meanwhile.
        let call = unsafe { &mut *(ctx as *mut Call) };
        call.answer(stream)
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
    spans: Vec<Span>,
    trees: Vec<TokenTree>,
    streams: Vec<TokenStream>,
    answers: Vec<Vec<u8>>,
}

impl Call {
    /// Encodes the top-level trees of stream `handle`; `None` for an unknown handle.
    fn answer(&mut self, handle: u32) -> Option<Bytes> {
        let stream = self.streams.get(handle as usize)?.clone();
        let mut buf = Vec::new();
        for tree in stream {
            let tree_handle = handle_for(self.trees.len())?;
            let span_handle = handle_for(self.spans.len())?;
            self.spans.push(tree.span());
            match &tree {
                TokenTree::Group(group) => {
                    let inner = group.stream();
                    let empty = inner.is_empty();
                    let stream_handle = handle_for(self.streams.len())?;
                    self.streams.push(inner);
                    buf.push(0);
                    put_u32(&mut buf, tree_handle);
                    put_u32(&mut buf, span_handle);
                    buf.push(match group.delimiter() {
                        Delimiter::Parenthesis => 0,
                        Delimiter::Brace => 1,
                        Delimiter::Bracket => 2,
                        Delimiter::None => 3,
                    });
                    put_u32(&mut buf, stream_handle);
                    buf.push(empty as u8);
                }
                TokenTree::Ident(ident) => {
                    buf.push(1);
                    put_u32(&mut buf, tree_handle);
                    put_u32(&mut buf, span_handle);
                    put_text(&mut buf, &ident.to_string())?;
                }
                TokenTree::Punct(punct) => {
                    buf.push(2);
                    put_u32(&mut buf, tree_handle);
                    put_u32(&mut buf, span_handle);
                    put_u32(&mut buf, punct.as_char() as u32);
                    buf.push((punct.spacing() == Spacing::Joint) as u8);
                }
                TokenTree::Literal(literal) => {
                    buf.push(3);
                    put_u32(&mut buf, tree_handle);
                    put_u32(&mut buf, span_handle);
                    put_text(&mut buf, &literal.to_string())?;
                }
            }
            self.trees.push(tree);
        }
        self.answers.push(buf);
        let bytes = self.answers.last()?;
        Some(Bytes {
            ptr: bytes.as_ptr(),
            len: bytes.len(),
        })
    }

    /// Builds the result stream. Groups are assembled on an explicit stack, so nesting depth
    /// costs heap, not stack; an unknown handle or a malformed operation is an internal error.
    fn decode(&self, bytes: &[u8]) -> TokenStream {
        let mut r = Reader { bytes, pos: 0 };
        let mut open: Vec<(Delimiter, Span, Builder)> = Vec::new();
        let mut top = Builder::default();
        while !r.at_end() {
            let current = match open.last_mut() {
                Some((_, _, builder)) => builder,
                None => &mut top,
            };
            match r.u8() {
                0 => current.tree(self.tree(r.u32())),
                1 => current.stream(self.stream(r.u32())),
                2 => {
                    let span = self.span(r.u32());
                    let text = r.text();
                    let ident = match text.strip_prefix("r#") {
                        Some(raw) => Ident::new_raw(raw, span),
                        None => Ident::new(text, span),
                    };
                    current.tree(TokenTree::Ident(ident));
                }
                3 => {
                    let span = self.span(r.u32());
                    let ch = char::from_u32(r.u32()).unwrap_or_else(|| internal_error());
                    let spacing = match r.u8() {
                        0 => Spacing::Alone,
                        1 => Spacing::Joint,
                        _ => internal_error(),
                    };
                    if !is_punct_char(ch) {
                        internal_error();
                    }
                    let mut punct = Punct::new(ch, spacing);
                    punct.set_span(span);
                    current.tree(TokenTree::Punct(punct));
                }
                4 => {
                    let span = self.span(r.u32());
                    let mut literal = r
                        .text()
                        .parse::<Literal>()
                        .unwrap_or_else(|_| internal_error());
                    literal.set_span(span);
                    current.tree(TokenTree::Literal(literal));
                }
                5 => {
                    let span = self.span(r.u32());
                    let mut literal = Literal::string(r.text());
                    literal.set_span(span);
                    current.tree(TokenTree::Literal(literal));
                }
                6 => {
                    let delimiter = match r.u8() {
                        0 => Delimiter::Parenthesis,
                        1 => Delimiter::Brace,
                        2 => Delimiter::Bracket,
                        3 => Delimiter::None,
                        _ => internal_error(),
                    };
                    let span = self.span(r.u32());
                    open.push((delimiter, span, Builder::default()));
                }
                7 => {
                    let (delimiter, span, builder) = open.pop().unwrap_or_else(|| internal_error());
                    let mut group = Group::new(delimiter, builder.finish());
                    group.set_span(span);
                    let parent = match open.last_mut() {
                        Some((_, _, builder)) => builder,
                        None => &mut top,
                    };
                    parent.tree(TokenTree::Group(group));
                }
                _ => internal_error(),
            }
        }
        if !open.is_empty() {
            internal_error();
        }
        top.finish()
    }

    fn span(&self, handle: u32) -> Span {
        *self
            .spans
            .get(handle as usize)
            .unwrap_or_else(|| internal_error())
    }

    fn tree(&self, handle: u32) -> TokenTree {
        self.trees
            .get(handle as usize)
            .cloned()
            .unwrap_or_else(|| internal_error())
    }

    fn stream(&self, handle: u32) -> TokenStream {
        self.streams
            .get(handle as usize)
            .cloned()
            .unwrap_or_else(|| internal_error())
    }
}

/// A table index as a handle; `None` once the table outgrows 32 bits (the last value is the core's
/// "no handle").
fn handle_for(len: usize) -> Option<u32> {
    if len < u32::MAX as usize {
        Some(len as u32)
    } else {
        None
    }
}

fn put_u32(buf: &mut Vec<u8>, v: u32) {
    buf.extend_from_slice(&v.to_le_bytes());
}

fn put_text(buf: &mut Vec<u8>, s: &str) -> Option<()> {
    let len = u32::try_from(s.len()).ok()?;
    put_u32(buf, len);
    buf.extend_from_slice(s.as_bytes());
    Some(())
}

/// The characters `Punct::new` accepts.
fn is_punct_char(ch: char) -> bool {
    "=<>!~+-*/%^&|@.,;:#$?'".contains(ch)
}

/// One stream being assembled: runs of single trees, and whole streams spliced in between them
/// (concatenated by the compiler without visiting their trees).
#[derive(Default)]
struct Builder {
    parts: Vec<TokenStream>,
    trees: Vec<TokenTree>,
}

impl Builder {
    fn tree(&mut self, tree: TokenTree) {
        self.trees.push(tree);
    }

    fn stream(&mut self, stream: TokenStream) {
        self.flush();
        self.parts.push(stream);
    }

    fn flush(&mut self) {
        if !self.trees.is_empty() {
            self.parts.push(self.trees.drain(..).collect());
        }
    }

    fn finish(mut self) -> TokenStream {
        self.flush();
        if self.parts.len() == 1 {
            self.parts.pop().unwrap_or_default()
        } else {
            self.parts.into_iter().collect()
        }
    }
}

/// Reads the core's result front to back; a read past the end is an internal error.
struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

impl<'a> Reader<'a> {
    fn at_end(&self) -> bool {
        self.pos == self.bytes.len()
    }

    fn take(&mut self, n: usize) -> &'a [u8] {
        let end = self
            .pos
            .checked_add(n)
            .filter(|&end| end <= self.bytes.len())
            .unwrap_or_else(|| internal_error());
        let bytes = &self.bytes[self.pos..end];
        self.pos = end;
        bytes
    }

    fn u8(&mut self) -> u8 {
        self.take(1)[0]
    }

    fn u32(&mut self) -> u32 {
        let b = self.take(4);
        u32::from_le_bytes([b[0], b[1], b[2], b[3]])
    }

    fn text(&mut self) -> &'a str {
        let len = self.u32() as usize;
        std::str::from_utf8(self.take(len)).unwrap_or_else(|_| internal_error())
    }
}
