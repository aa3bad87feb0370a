/*
 * Turns the forms of the users' store into the older layout in three passes, inside one started
 * data session. The first pass reads each class's live forms and default form choices from the
 * store into memory. The second, one metadata alteration, makes a resource per form and points the
 * classes' default slots at them. The third writes each form's record to the registry store under
 * its class and resource number, with the addresses inside rewritten to match. The passes can't be
 * reordered, because the rewriting needs the resources of all forms, and the marker file is
 * written after the session has stopped.
 */
#include "app/starter_old_scenario.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "construction/meta_constructor.h"
#include "designer/old_form_store.h"
#include "engine/data_starter.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/global_settings.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/form_conf.h"
#include "objmodel/form_decl.h"
#include "objmodel/om_addresses.h"
#include "objmodel/types.h"
#include "platform/scope_exit.h"

namespace kx {
namespace {

// One live form on its way between the stores. IDT and GUID are its key in the users' store;
// Resource stays null until the alteration makes it, and its IDF then becomes the new key.
struct TOldForm {
  int32_t IDT = 0;
  TGUID GUID;
  TFormDecl Decl;
  TCellPtr Record;
  TResource* Resource = nullptr;
};

// The record with every form address of the list turned into the older one of the form's class and
// number; an address of another form stays as it is.
TCellPtr WithOldFormAddresses(const TCell* record, const std::vector<TOldForm>& forms) {
  // Stays null until DecideValueCells fills it; the TCellPtr returned then takes ownership of the
  // result.
  PCell converted = nullptr;
  DecideValueCells(
      record, nullptr,
      [&](TCustomValue& value, TObject*, TValueCellDecision& decision) {
        const auto* address = dynamic_cast<const TOMFormAddr*>(&value);
        if (!address) return;
        // The match is by GUID alone, across all classes, since a form may hold the address of
        // another class's form. With no match no replacement is set, which keeps the address as it
        // was.
        for (const TOldForm& form : forms)
          if (form.GUID == address->UIDF) {
            decision.Replacement = std::make_unique<TOMFormAddrOld>(form.IDT, form.Resource->IDF);
            return;
          }
      },
      &converted);
  return TCellPtr(converted);
}

}  // namespace

bool MakeStarterOldScenario() {
  const std::string scenarioFolder = GetGlobalInfo().ScenarioPath();
  const std::string marker = JoinPath(GetStartDir(), kOldScenarioMarker);
  if (FileExists(marker) || FileExists(JoinPath(scenarioFolder, "ScenarioDesigner.stg"))) return false;
  const std::string usersFile = JoinPath(scenarioFolder, "Scenario.stg");
  if (!FileExists(usersFile)) RaiseKxErrorFmt("Нет форм пользователей: %s"_cp, {usersFile});
  TDataStarter& starter = *DataStarter();
  starter.Start(kStarterModeLocal, kDesignerSubmode, 0);
  // Covers each throw and early exit from here on, so that the data never stays started after a
  // failure.
  auto stop = ScopeExit([&] { starter.Stop(); });
  auto* constructor = dynamic_cast<TMetaConstructor*>(GetMetaConstructor());
  if (!constructor || !constructor->GetDeclaration()) RaiseKxError("Конструктор метаданных не запущен"_cp);
  TDeclaration& declaration = *constructor->GetDeclaration();
  std::vector<TOldForm> forms;
  std::map<int32_t, TFormTypeDecl> defaults;
  {
    TFRStoreGPSS users(usersFile);
    for (TType* type = nullptr; declaration.NextType(type);) {
      std::vector<TGUID> guids;
      users.ListFormsStore(fdDecl, type->IDT, guids, kBaseConfGUID);
      for (const TGUID& guid : guids) {
        TOldForm form;
        form.IDT = type->IDT;
        form.GUID = guid;
        TCellPtr declCell = users.LoadFormDataStore(fdDecl, {type->IDT, guid}, kBaseConfGUID);
        // A form without a readable object record is passed over, and the others are still carried
        // across.
        if (!declCell || GetCellType(declCell.get()) != CELL_OBJECT) continue;
        {
          TObjMaker record(declCell.release(), true);
          LoadFormDeclRecord(form.Decl, record);
        }
        form.Record = users.LoadFormDataStore(fdRes, {type->IDT, guid}, kBaseConfGUID);
        if (form.Decl.Deleted || !form.Record) continue;
        forms.push_back(std::move(form));
      }
      if (TCellPtr cell = users.LoadTypeDeclStore(type->IDT, kBaseConfGUID);
          cell && GetCellType(cell.get()) == CELL_OBJECT) {
        TObjMaker record(cell.release(), true);
        LoadTypeDeclRecord(defaults[type->IDT], record);
      }
    }
  }
  // The forms become resources of their classes, and the classes' default forms point at them.
  constructor->Alter([&] {
    for (TOldForm& form : forms) {
      TType* type = declaration.GetType(form.IDT);
      auto* resource = new TResource(&declaration);
      resource->name = form.Decl.Name;
      resource->Value1 = form.Decl.Type;
      resource->Value2 = form.Decl.Kind;
      type->Resources().Add(TResourceRec{rrsBase, resource});
      form.Resource = resource;
    }
    for (const auto& [idt, decl] : defaults) {
      TType* type = declaration.GetType(idt);
      // The order of the slots has to follow that of decl.Forms: create, modify, list, select. A
      // default whose GUID belongs to no collected form, a deleted one for instance, leaves its
      // slot untouched.
      TResource** slots[4] = {&type->FormCreate, &type->FormModify, &type->FormList, &type->FormSelect};
      for (int i = 0; i < 4; ++i)
        for (const TOldForm& form : forms)
          if (form.IDT == idt && form.GUID == decl.Forms[i]) *slots[i] = form.Resource;
    }
  });
  TFROldStoreReg registry{std::string(kOldScenarioRoot)};
  for (const TOldForm& form : forms) {
    TCellPtr record = WithOldFormAddresses(form.Record.get(), forms);
    registry.SaveResource(form.IDT, form.Resource->IDF, kBaseConfGUID, record.get());
  }
  // Dismissed first, so that the explicit stop below isn't repeated by the guard.
  stop.Dismiss();
  starter.Stop();
  WriteWholeFile(marker, "");
  return true;
}

}  // namespace kx
