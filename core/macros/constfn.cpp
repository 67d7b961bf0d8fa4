// Const insertion: `const` in front of the qualifier run that leads up to the first top-level `fn`.
#include "macros/constfn.hpp"

#include "base/opt.hpp"
#include "base/str.hpp"
#include "base/vec.hpp"
#include "tokens/iter.hpp"

namespace cobaltfence {

namespace qualifiers {
Qualifiers from_ident(const Ident& ident) {
  const StrRef text = ident.to_string();
  if (text == "async") return Qualifiers::Async;
  if (text == "unsafe") return Qualifiers::Unsafe;
  if (text == "extern") return Qualifiers::Extern;
  return Qualifiers::None;
}
}  // namespace qualifiers

Result<TokenStream> insert_const(TokenStream item, Span keyword) {
  item.materialize();
  // Room for `const` too; groups without delimiter, which the cursor dissolves, may need more.
  TokenStream out;
  out.reserve(item.trees().size() + 1);
  IterImpl cursor = iter::new_(move(item));
  // The qualifiers seen since the last token that broke the run, held back so that `const` can
  // still go in front of them.
  Vec<TokenTree> pending;
  Qualifiers rank = Qualifiers::None;

  while (Opt<TokenTree> tree = cursor.next()) {
    if (const Ident* ident = tree->ident()) {
      if (StrRef(ident->to_string()) == "fn") {
        out.push(Ident::make("const", keyword));
        for (TokenTree& q : pending) out.push(move(q));
        out.push(move(*tree));
        cursor.append_to(out);
        return out;
      }
      const Qualifiers q = qualifiers::from_ident(*ident);
      if (q > rank) {
        rank = q;
        pending.push_back(move(*tree));
        continue;
      }
    } else if (tree->literal() != nullptr && rank == Qualifiers::Extern) {
      rank = Qualifiers::Abi;
      pending.push_back(move(*tree));
      continue;
    }
    // Anything else ends the run; the token that ended it never starts a new one.
    rank = Qualifiers::None;
    for (TokenTree& q : pending) out.push(move(q));
    pending.clear();
    out.push(move(*tree));
  }
  return Error::new_(keyword, "only allowed on a fn item");
}

}  // namespace cobaltfence
