/*
 * Lists the designers' classes as text lines: their attributes, their forms and their objects'
 * values. The three listings share one filter over the declaration's types and read inside a read
 * session that a scope guard ends on every way out, exceptions included. The forms listing also
 * starts the outward model around its session. The transaction engine must exist before a call, as
 * it is dereferenced directly.
 */
#include "app/starter_classes.h"

#include "app/starter_app.h"

#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/file_services.h"
#include "foundation/global_settings.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/shown_value_text.h"
#include "objmodel/types.h"
#include "platform/scope_exit.h"

namespace kx {
namespace {

// The classes designers made, in the order of their identifiers.
std::vector<const TType*> DesignedClasses(const TTypes& types) {
  std::vector<const TType*> classes;
  // Identifiers up to kStandardTypeCount are passed over, and the count itself is still looked up:
  // with 10 standard types and a count of 12, types 11 and 12 are tried.
  for (int32_t idt = kStandardTypeCount + 1; idt <= types.GetCount(); ++idt) {
    const TType* type = types.GetType(idt);
    if (type && !type->Deleted && !type->isHidden && type->kind == tkClass) classes.push_back(type);
  }
  return classes;
}

}  // namespace

std::vector<std::string> StarterClassLines() {
  std::vector<std::string> lines;
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginRead(0);
  auto end = ScopeExit([&] { engine.EndRead(); });
  for (const TType* type : DesignedClasses(SessionDataEngine().GetDeclaration()->Types())) {
    // Class Goods, named by Title, with Title of type Text and Price of type Number gives "Goods |
    // Title | Title (Text), Price (Number)"; without a name attribute the middle part stays empty.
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

std::vector<std::string> StarterClassFormLines() {
  std::vector<std::string> lines;
  // The designer's forms file: the browser's forms live there. None yet (no designer has logged in):
  // no forms, and nothing is made for the listing.
  if (!FileExists(JoinPath(GetGlobalInfo().ScenarioPath(), "ScenarioDesigner.stg"))) return lines;
  TOMGlobal& om = GetOMGlobal();
  om.Init(0);
  auto done = ScopeExit([&] { om.Done(); });
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginRead(0);
  // Guards run in reverse order of declaration, so the read session ends before the model is done.
  auto end = ScopeExit([&] { engine.EndRead(); });
  for (const TType* type : DesignedClasses(SessionDataEngine().GetDeclaration()->Types())) {
    TOMType* shown = om.GetType(type->IDT);
    if (!shown) continue;
    TOMForm* form = nullptr;
    while (shown->NextForm(form)) {
      const TFormDecl* decl = form->GetFormDecl();
      if (decl) lines.push_back(type->name + " | " + decl->Name);
    }
  }
  return lines;
}

std::vector<std::string> StarterClassObjectLines() {
  std::vector<std::string> lines;
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginRead(0);
  auto end = ScopeExit([&] { engine.EndRead(); });
  for (const TType* type : DesignedClasses(SessionDataEngine().GetDeclaration()->Types())) {
    // Gathered once for the class, so its objects' lines have the same columns in the same order:
    // two shown attributes make three parts, the class name first.
    std::vector<int32_t> shown;
    TAttr* attr = nullptr;
    while (type->NextAttr(attr))
      if (!type->IsStandardAttrIDA(attr->IDA) && !attr->isHidden) shown.push_back(attr->IDA);
    for (uint32_t ido : StarterObjectsOf(type)) {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      // An identifier that yields no object adds no line.
      if (!object) continue;
      std::string line = type->name;
      for (int32_t ida : shown) {
        std::unique_ptr<TCustomVal> value = object->GetAttrVal(ida, 0);
        line += " | " + ShownValueText(value.get());
      }
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

}  // namespace kx
