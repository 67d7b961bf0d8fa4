// Const insertion: `const` in front of the qualifier run that leads up to the first top-level `fn`.
#include "macros/constfn.hpp"

#include "base/str.hpp"
#include "tokens/iter.hpp"

namespace cobaltfence {

namespace qualifiers {
Qualifiers from_ident(const TokenTree& ident) {
  // The words of Async, Unsafe and Extern, in the order of their ranks.
  static constexpr StrRef kWords[] = {"async", "unsafe", "extern"};
  if (ident.kind != TreeKind::Ident) return Qualifiers::None;
  for (std::uint8_t k = 0; k < 3; ++k) {
    if (ident.text == kWords[k]) return static_cast<Qualifiers>(k + 1);
  }
  return Qualifiers::None;
}
}  // namespace qualifiers

bool insert_const(Ctx& cx, const TokenStream& item, Span keyword, TokenStream* out) {
  // Fetches the item's compiler streams once.
  IterImpl cursor = iter::new_(cx, item);
  // Room for `const` too; groups without delimiter, which the cursor dissolves, may need more.
  TokenStream result{};
  reserve(cx, result, cursor.root.size + 1);
  // The qualifiers seen since the last token that broke the run, held back so that `const` can
  // still go in front of them.
  TokenStream pending{};
  Qualifiers rank = Qualifiers::None;

  while (const TokenTree* tree = iter::next(cx, cursor)) {
    // The rank the token would take in the run: an identifier's, or Abi for the literal after
    // `extern`.
    Qualifiers q = Qualifiers::None;
    if (tree->kind == TreeKind::Ident) {
      if (tree->text == "fn") {
        push(cx, result, make_ident("const", keyword));
        array_append(cx.arena, result.trees, pending.trees.data, pending.trees.size,
                     sizeof(TokenTree));
        push(cx, result, *tree);
        iter::append_to(cx, cursor, result);
        *out = result;
        return true;
      }
      q = qualifiers::from_ident(*tree);
    } else if (tree->kind == TreeKind::Literal && rank == Qualifiers::Extern) {
      q = Qualifiers::Abi;
    }
    if (q > rank) {
      rank = q;
      push(cx, pending, *tree);
      continue;
    }
    // Anything else ends the run; the token that ended it never starts a new one.
    rank = Qualifiers::None;
    array_append(cx.arena, result.trees, pending.trees.data, pending.trees.size, sizeof(TokenTree));
    pending.trees.size = 0;
    push(cx, result, *tree);
  }
  return fail_at(cx, keyword, "only allowed on a fn item");
}

}  // namespace cobaltfence
