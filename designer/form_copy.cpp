/*
 * Copies, deletes, compares and reads forms record by record through the stores of the form
 * configurations. Reads of declarations and histories go through ReadChecked, which unpacks each
 * record once as a test, so an unreadable one raises with the form and configuration named.
 * CopyForm gathers its records and the class declaration before its first write. Copying and
 * deleting both end in ResetClassForms, because the object model keeps form lists per class and
 * descendants show inherited forms.
 */
#include "designer/form_copy.h"

#include <algorithm>
#include <set>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "objmodel/om_entities.h"
#include "scenario/entity_addresses.h"

namespace kx {

namespace {

// Falls back to the decimal IDT when the model has no such type or the type has no description, so
// an error text can still be built for a class the model doesn't know.
std::string FormClassNameOf(int32_t IDT) {
  TOMType* type = GetOMGlobal().GetType(IDT);
  return type && type->Type ? type->Type->name : Format("%d", {IDT});
}

// The form's name for an error text: class and display name, or class and GUID when the declaration
// cannot be read either.
std::string FormNameForError(TFRConfiguration& conf, const TFormKey& place) {
  std::string name;
  try {
    // Reads the store directly and not through ReadChecked: ReadChecked calls this function to
    // word its own error, and a damaged declaration would send the two round in a circle.
    TCellPtr cell = conf.Store->LoadFormDataStore(fdDecl, place, conf.GUID);
    if (cell && GetCellType(cell.get()) == CELL_OBJECT) {
      TObjMaker record(cell.release(), true);
      TFormDecl decl;
      LoadFormDeclRecord(decl, record);
      name = GetFormCaption(place.IDT, decl);
    }
  } catch (const EKxException&) {
    name.clear();  // the declaration is the damaged record: the GUID names the form
  }
  if (name.empty()) name = GUIDToString(place.FormGUID);
  return FormClassNameOf(place.IDT) + "." + name;
}

[[noreturn]] void RaiseDamagedForm(TFRConfiguration& conf, const TFormKey& place, const std::string& what) {
  RaiseKxErrorFmt(kDamagedFormRecord, {FormNameForError(conf, place), conf.Name, what});
}

// The record of the kind as the configuration's store holds it (none when absent); a declaration or
// history is also read, so that a damaged one raises here, naming the form.
TCellPtr ReadChecked(TFRConfiguration& conf, TFormDataKind kind, const TFormKey& place) {
  // None means the configuration has no such entry, and callers treat that as normal. Whatever is
  // raised inside the try, including the two checks below, is caught at the end and raised again
  // with the form's name in front.
  TCellPtr cell;
  try {
    cell = conf.Store->LoadFormDataStore(kind, place, conf.GUID);
    if (kind == fdRes) return cell;
    // An entry whose bytes make no cell reads as none; a declaration or history is never written empty.
    if (!cell) {
      // Tells an absent entry from one that is there but gave no cell. Without this question to
      // the store, CopyForm would pass over an unreadable declaration as if the source had none.
      if (conf.Store->FormDataExists(kind, place, conf.GUID)) RaiseKxError(kTornRecord);
      return cell;
    }
    if (GetCellType(cell.get()) != CELL_OBJECT) RaiseKxError(kNotARecord);
    // The maker only borrows the cell here (false), since the same cell is returned to the caller
    // afterwards. The loading functions below hand over a released cell with true instead.
    TObjMaker record(cell.get(), false);
    if (kind == fdDecl) {
      TFormDecl decl;
      LoadFormDeclRecord(decl, record);
    } else {
      TFormHistory history;
      LoadHistory(history, record);
    }
  } catch (const EKxException& e) {
    RaiseDamagedForm(conf, place, e.Message);
  }
  return cell;
}

// None when the configuration has no declaration for the class. A damaged one raises with the
// class and configuration named. In CopyForm that text becomes the last part of the form's own
// error, so the inner text tells whether the source's or the destination's class declaration
// failed.
std::unique_ptr<TFormTypeDecl> ReadClassDecl(TFRConfiguration& conf, int32_t IDT) {
  try {
    TCellPtr cell = conf.Store->LoadTypeDeclStore(IDT, conf.GUID);
    if (!cell) return nullptr;
    if (GetCellType(cell.get()) != CELL_OBJECT) RaiseKxError(kNotARecord);
    TObjMaker record(cell.release(), true);
    auto decl = std::make_unique<TFormTypeDecl>();
    LoadTypeDeclRecord(*decl, record);
    return decl;
  } catch (const EKxException& e) {
    RaiseKxErrorFmt(kDamagedClassDecl, {FormClassNameOf(IDT), conf.Name, e.Message});
  }
}

// The class and its descendants read their forms and default forms again: a descendant lists the
// forms it inherits.
void ResetClassForms(int32_t IDT) {
  TOMType* type = GetOMGlobal().GetType(IDT);
  if (!type) return;
  // The list grows while it is walked, so the loop uses an index: an iterator would not survive
  // push_back. The set keeps a class that is reached twice from being reset twice.
  std::vector<TOMType*> work{type};
  std::set<TOMType*> seen{type};
  for (size_t i = 0; i < work.size(); ++i) {
    work[i]->ResetForms();
    for (TOMType* child = nullptr; work[i]->NextChild(child);)
      if (seen.insert(child).second) work.push_back(child);
  }
}

}  // namespace

TFRConfManager& FormConfManager() {
  TFRConfManager* m = GetOMGlobal().RequireFormsConf();
  if (!m) RaiseKxError("Нет менеджера конфигураций форм"_cp);
  return *m;
}

std::string_view HistoryCompareImage(int32_t result) {
  switch (result) {
    case hcNoHistory: return "question2";
    case hcEqual: return "equal";
    case hcNew: return "new";
    case hcNewer: return "up2";
    case hcOlder: return "down2_red";
    case hcConflict: return "res>cancel";
    default: return {};
  }
}

// Raises before anything is written when either GUID is unknown, when a checked record is damaged,
// or when a class declaration that is needed can't be read.
void CopyForm(std::string_view sourceConf, std::string_view destConf, const TFormKey& place) {
  TFRConfManager& m = FormConfManager();
  TFRConfiguration& source = *m.FindConfigurationOrRaise(sourceConf);
  TFRConfiguration& dest = *m.FindConfigurationOrRaise(destConf);
  // Everything is read and checked first: a damaged record stops the copy before it writes.
  TCellPtr records[3];
  // The kind itself is the index, so fdDecl, fdRes and fdHistory must stay within 0..2.
  for (TFormDataKind kind : {fdDecl, fdRes, fdHistory}) records[kind] = ReadChecked(source, kind, place);
  std::unique_ptr<TFormTypeDecl> destDecl;
  bool slotSet = false;
  try {
    if (std::unique_ptr<TFormTypeDecl> sourceDecl = ReadClassDecl(source, place.IDT)) {
      for (int slot = 0; slot < 4; ++slot) {
        if (sourceDecl->Forms[slot] != place.FormGUID) continue;
        // The destination's declaration is read at the first matching slot only, and later matches
        // add to the same object. For example, if the source names the form in slots 0 and 2,
        // those two are set and the destination's slots 1 and 3 keep what they had.
        if (!destDecl) {
          destDecl = ReadClassDecl(dest, place.IDT);
          if (!destDecl) destDecl = std::make_unique<TFormTypeDecl>();
        }
        destDecl->Forms[slot] = place.FormGUID;
        slotSet = true;
      }
    }
  } catch (const EKxException& e) {
    RaiseKxErrorFmt(kDamagedFormRecord, {FormNameForError(source, place), source.Name, e.Message});
  }
  // The form's records go first and the class declaration last, so if saving a record raises, no
  // default slot has yet been pointed at the form.
  for (TFormDataKind kind : {fdDecl, fdRes, fdHistory})
    if (records[kind]) m.SaveFormData(kind, place, dest.GUID, records[kind].get());
  if (slotSet) SaveClassDecl(dest.GUID, place.IDT, *destDecl);
  ResetClassForms(place.IDT);
}

void DeleteForm(std::string_view conf, const TFormKey& place) {
  TFRConfManager& m = FormConfManager();
  // Finding the configuration comes before the first deletion, so an unknown GUID raises with
  // nothing removed.
  const std::string guid = m.FindConfigurationOrRaise(conf)->GUID;
  for (TFormDataKind kind : {fdDecl, fdRes, fdHistory}) m.DeleteFormData(kind, place, guid);
  ResetClassForms(place.IDT);
}

// The result describes the first configuration's form relative to the second's: hcOlder means the
// first is behind. A damaged history raises instead of giving a result.
int32_t CompareFormHistories(std::string_view firstConf, std::string_view secondConf, const TFormKey& place) {
  TFRConfManager& m = FormConfManager();
  TFRConfiguration& first = *m.FindConfigurationOrRaise(firstConf);
  TFRConfiguration& second = *m.FindConfigurationOrRaise(secondConf);
  std::unique_ptr<TFormHistory> a = LoadFormHistory(first.GUID, place);
  // The first configuration is asked first, so when both lack a history only its declaration
  // decides between hcNoHistory and hcNew.
  if (!a) return first.Store->FormDataExists(fdDecl, place, first.GUID) ? hcNoHistory : hcNew;
  std::unique_ptr<TFormHistory> b = LoadFormHistory(second.GUID, place);
  if (!b) return second.Store->FormDataExists(fdDecl, place, second.GUID) ? hcNoHistory : hcNew;
  // Only the shared beginning is compared, then the lengths decide. Histories A,B and A,B,C share
  // two equal entries and 2 < 3 gives hcOlder; A,B against A,D,E differ at index 1 and give
  // hcConflict. Two empty histories are equal.
  const size_t common = std::min(a->Items.size(), b->Items.size());
  for (size_t i = 0; i < common; ++i)
    if (!SameHistoryEntry(a->Items[i], b->Items[i])) return hcConflict;
  if (a->Items.size() < b->Items.size()) return hcOlder;
  if (a->Items.size() > b->Items.size()) return hcNewer;
  return hcEqual;
}

std::unique_ptr<TFormDecl> LoadFormDecl(std::string_view conf, const TFormKey& place) {
  TFRConfiguration& c = *FormConfManager().FindConfigurationOrRaise(conf);
  TCellPtr cell = ReadChecked(c, fdDecl, place);
  if (!cell) return nullptr;
  // ReadChecked has already unpacked this record once, so damage has been reported with the form's
  // name before this second reading fills the result.
  TObjMaker record(cell.release(), true);
  auto decl = std::make_unique<TFormDecl>();
  LoadFormDeclRecord(*decl, record);
  return decl;
}

std::unique_ptr<TFormHistory> LoadFormHistory(std::string_view conf, const TFormKey& place) {
  TFRConfiguration& c = *FormConfManager().FindConfigurationOrRaise(conf);
  TCellPtr cell = ReadChecked(c, fdHistory, place);
  if (!cell) return nullptr;
  TObjMaker record(cell.release(), true);
  auto history = std::make_unique<TFormHistory>();
  LoadHistory(*history, record);
  return history;
}

// A damaged declaration raises here; the GUID stands in only when there is no declaration at all.
// The inner call is the other overload, which takes the class and a loaded declaration.
std::string GetFormCaption(std::string_view conf, const TFormKey& place) {
  std::unique_ptr<TFormDecl> decl = LoadFormDecl(conf, place);
  std::string name = decl ? GetFormCaption(place.IDT, *decl) : std::string();
  if (!decl) name = GUIDToString(place.FormGUID);
  return Format("%s.%s", {FormClassNameOf(place.IDT), name});
}

std::unique_ptr<TFormTypeDecl> LoadClassDecl(std::string_view conf, int32_t IDT) {
  return ReadClassDecl(*FormConfManager().FindConfigurationOrRaise(conf), IDT);
}

void SaveClassDecl(std::string_view conf, int32_t IDT, const TFormTypeDecl& decl) {
  TFRConfiguration& c = *FormConfManager().FindConfigurationOrRaise(conf);
  TObjMaker record;
  SaveTypeDeclRecord(decl, record);
  // Holds the packed object until the store call has returned.
  TObjectPtr cell(record.ExtractObject(true));
  c.Store->SaveTypeDeclStore(IDT, cell.get(), c.GUID);
}

}  // namespace kx
