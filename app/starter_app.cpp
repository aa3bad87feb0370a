#include "app/starter_app.h"

#include <fstream>
#include <memory>

#include "designer/design_forms.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/engine_actions.h"
#include "engine/om_users.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/scope_exit.h"
#include "controls/image_panel.h"
#include "controls/text_container.h"
#include "scenario/decor_entities.h"
#include "scenario/entity_addresses.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

void StarterLog(std::string_view text) { TSysLog::WriteTo(kStarterLogChannel, text); }

std::string StarterFile(std::string_view name) { return JoinPath(platform::WorkingFolder(), name); }

// The label's place on the desktop.
constexpr int32_t kLabelLeft = 24, kLabelTop = 24, kLabelWidth = 360, kLabelHeight = 24;

}  // namespace

bool WriteStarterIni() {
  const std::string file = StarterFile(kStarterIniFile);
  if (FileExists(file)) return false;
  std::ofstream out(platform::Cp1251ToUtf8(file), std::ios::binary);
  out << "[Login]\r\nLocalLogin=1\r\nDesktop=" << kStarterDesktopName << "\r\n";
  out.close();
  if (!out) RaiseKxError("не удалось записать kestrovane.ini"_cp);
  return true;
}

int ListBuiltInUsersWhenNoneListed() {
  TDataEngine& data = SessionDataEngine();
  TDeclaration& declaration = *data.GetDeclaration();
  if (std::unique_ptr<std::vector<uint32_t>> listed = GetUserList(); listed && !listed->empty()) return 0;
  TType* users = UsersType(declaration);
  TAttr* super = users ? users->GetSuperObjectAttr() : nullptr;
  if (!super || !super->RelatedAttr) RaiseKxError(kNoUsersClass);
  if (!SessionHoldsObject(kRootObjectId)) {
    TActionCreateNewObject root;
    root.IDT = declaration.Types().GetSuperclassType()->IDT;
    root.IDO = kRootObjectId;
    ThreadContext->ExecuteAction(root);
  }
  int listedCount = 0;
  for (uint8_t kind = 0; kind < 4; ++kind) {
    CreateUser(kBuiltInUsers[kind].Name, BuiltInUserPassword(kind));
    auto* made = dynamic_cast<TStructValEx*>(ThreadContext->GetCurrentObject());
    if (!made || !made->GetAddr()) RaiseKxError(kNoUsersClass);
    std::unique_ptr<TAtomDataAddr> address = CloneAtomDataAddr(made->GetAddr());
    TActionDObjSetCurrent current;
    current.Object = TAtomDataAddr::CreateForObject(kRootObjectId);
    TActionListInsert insert;
    insert.SetPath(super->RelatedAttr->IDA, 0);
    insert.SetKey(nullptr, 0);
    insert.SetData(TAtomValue::GetDataPtr(address.get()), TAtomValue::GetDataSize(address.get()));
    if (!ThreadContext->ExecuteAction(current) || !ThreadContext->ExecuteAction(insert))
      RaiseKxError(kNoUsersClass);
    ++listedCount;
  }
  return listedCount;
}

bool MakeStarterDesktopForm() {
  TOMGlobal& model = GetOMGlobal();
  TOMType* superclass = model.GetSuperclass();
  if (!superclass) RaiseKxError(kNoUsersClass);
  if (FindFirstClassForm(superclass->GetAddr(), ftDesktop, 0)) return false;
  std::unique_ptr<TOMFormAddr> address = CreateClassForm(*superclass, kStarterDesktopName, ftDesktop, fkNone);
  TOMForm* form = model.GetFormByAddr(*address);
  if (!form) RaiseKxError("форма рабочего стола не создана"_cp);
  // The desktop with its label, laid out as the program shows them, written as the form's resource.
  auto* desktop = new TDesignDesktop(nullptr);
  auto freeDesktop = ScopeExit([&] { desktop->Free(); });
  desktop->SetFormAddr(address.get());
  desktop->BuildControl();
  auto* label = new TDecorLabel(desktop);
  label->SetParentEntity(desktop);
  label->BuildControl();
  label->SetUserCaption(kStarterLabelText);
  // A panel's text is kept in the form only when marked as the designer's own, as the caption editor
  // marks what the designer types.
  if (label->Panel()) label->Panel()->Text().ModifyFlags |= tmText;
  if (auto* control = dynamic_cast<platform::TControl*>(label->GetControl()))
    control->SetBounds(kLabelLeft, kLabelTop, kLabelWidth, kLabelHeight);
  label->ShowControl();
  TCellPtr resource(desktop->BuildResource());
  form->SaveFormResource(resource.get());
  return true;
}

TStarterReport MakeStarterApplication() {
  TStarterReport report;
  auto note = [&](bool made, std::string part) { (made ? report.Made : report.Kept).push_back(std::move(part)); };
  note(WriteStarterMetadata(), "meta/MetaLocal.xml");
  // A designer start of local mode opens the store, or makes it with the built-in users when there is
  // none, and applies the declaration.
  TDataStarter& starter = *DataStarter();
  starter.Start(kStarterModeLocal, kDesignerSubmode, 0);
  auto stop = ScopeExit([&] { starter.Stop(); });
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginModify(0);
  int listed = 0;
  try {
    listed = ListBuiltInUsersWhenNoneListed();
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
  note(listed > 0, "store with the built-in users");
  GetOMGlobal().Init(1);
  auto done = ScopeExit([] { GetOMGlobal().Done(); });
  note(MakeStarterDesktopForm(), "desktop form");
  done.Dismiss();
  GetOMGlobal().Done();
  stop.Dismiss();
  starter.Stop();
  note(WriteStarterIni(), std::string(kStarterIniFile));
  for (const std::string& part : report.Made) StarterLog("made: " + part);
  return report;
}

}  // namespace kx
