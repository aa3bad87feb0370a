#pragma once
// What the declarations of the incoming members share: the declaration as an incoming one, its texts,
// and a parameter added with the flags the member sets after adding it.
#include <cstdint>
#include <string_view>

#include "objmodel/func_decl.h"

namespace kx {

class TIncomingFunc;

// The flags of one parameter (read by the designer and the engine).
struct TInParamFlags {
  bool Multi = false, DesignA = false, DesignB = false, DesignC = false, CanReverse = false, Iterative = false,
       ReadSources = false;
};

// The declaration as an incoming one; another declaration raises EInvalidCast.
TInFuncDecl& AsInFuncDecl(TFuncDecl& decl);
// FuncClass the functional's class, and the four texts.
void SetInDeclTexts(const TIncomingFunc& func, TFuncDecl& decl, std::string_view caption, std::string_view shortName,
                    std::string_view icon, std::string_view description);
// Adds a (non-list) parameter with the flags; answers it.
TInParam& AddInParam(TFuncDecl& decl, std::string_view name, std::string_view hint, const TInParamFlags& flags);

}  // namespace kx
