// Const insertion: `const` in front of the qualifier run that leads up to the first top-level `fn`.
#include "macros/constfn.hpp"

#include "base/str.hpp"
#include "tokens/iter.hpp"

namespace cobaltfence {

namespace qualifiers {
Qualifiers from_ident(const TokenTree& ident) {
  if (ident.kind != TreeKind::Ident) return Qualifiers::None;
  const StrRef text = ident.text;
  if (text == "async") return Qualifiers::Async;
  if (text == "unsafe") return Qualifiers::Unsafe;
  if (text == "extern") return Qualifiers::Extern;
  return Qualifiers::None;
}
}  // namespace qualifiers

bool insert_const(Ctx& cx, const TokenStream& item, Span keyword, TokenStream* out) {
  // Fetches the item's compiler streams once.
  IterImpl cursor = iter::new_(cx, item);
  // Room for `const` too; groups without delimiter, which the cursor dissolves, may need more.
  TokenStream result{};
  reserve(cx, result, cursor.root.size + 1);
  // The qualifiers seen since the last token that broke the run (TokenTree), held back so that
  // `const` can still go in front of them.
  Array pending{};
  Qualifiers rank = Qualifiers::None;

  while (const TokenTree* tree = iter::next(cx, cursor)) {
    if (tree->kind == TreeKind::Ident) {
      if (tree->text == "fn") {
        push(cx, result, make_ident("const", keyword));
        array_append(cx.arena, result.trees, pending.data, pending.size, sizeof(TokenTree));
        push(cx, result, *tree);
        iter::append_to(cx, cursor, result);
        *out = result;
        return true;
      }
      const Qualifiers q = qualifiers::from_ident(*tree);
      if (q > rank) {
        rank = q;
        *static_cast<TokenTree*>(array_push(cx.arena, pending, sizeof(TokenTree))) = *tree;
        continue;
      }
    } else if (tree->kind == TreeKind::Literal && rank == Qualifiers::Extern) {
      rank = Qualifiers::Abi;
      *static_cast<TokenTree*>(array_push(cx.arena, pending, sizeof(TokenTree))) = *tree;
      continue;
    }
    // Anything else ends the run; the token that ended it never starts a new one.
    rank = Qualifiers::None;
    array_append(cx.arena, result.trees, pending.data, pending.size, sizeof(TokenTree));
    pending.size = 0;
    push(cx, result, *tree);
  }
  return fail_at(cx, keyword, "only allowed on a fn item");
}

}  // namespace cobaltfence
