#include "app/starter_classes.h"

#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/transaction_engine.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"
#include "platform/scope_exit.h"

namespace kx {

std::vector<std::string> StarterClassLines() {
  std::vector<std::string> lines;
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginRead(0);
  auto end = ScopeExit([&] { engine.EndRead(); });
  const TTypes& types = SessionDataEngine().GetDeclaration()->Types();
  for (int32_t idt = kStandardTypeCount + 1; idt <= types.GetCount(); ++idt) {
    const TType* type = types.GetType(idt);
    if (!type || type->Deleted || type->isHidden || type->kind != tkClass) continue;
    std::string line = type->name + " | " + (type->NameAttr ? type->NameAttr->Name : std::string()) + " | ";
    bool first = true;
    TAttr* attr = nullptr;
    while (type->NextAttr(attr)) {
      if (type->IsStandardAttrIDA(attr->IDA) || attr->isHidden) continue;
      const TType* value = attr->GetValueType();
      line += (first ? "" : ", ") + attr->Name + " (" + (value ? value->name : std::string()) + ")";
      first = false;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace kx
