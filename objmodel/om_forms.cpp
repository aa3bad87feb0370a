/*
 * Builds each type's list of forms from the form configurations and writes edits of them back. A
 * TOMType loads its list on first use, its own forms before those of its ancestors, and keeps it
 * until ResetForms. A form without its own declaration borrows the nearest ancestor's.
 * TFormModifier and TTypeModifier work on a copy of a declaration, store it through the manager,
 * then reload or drop the cached forms. Dropping a list destroys its TOMForm objects, so look them
 * up again after an edit that resets it.
 */
#include "objmodel/om_forms.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "platform/clock.h"

namespace kx {

namespace {

// For callers that cannot go on without a manager. LoadForms and GetTypeFormDecl call
// RequireFormsConf themselves, because to them a missing manager just means no forms.
TFRConfManager& Manager() {
  TFRConfManager* m = GetOMGlobal().RequireFormsConf();
  if (!m) RaiseKxError("Нет менеджера конфигураций форм"_cp);
  return *m;
}

TObjectPtr DeclRecord(const TFormDecl& decl) {
  TObjMaker m;
  SaveFormDeclRecord(decl, m);
  return TObjectPtr(m.ExtractObject(true));
}

// The ancestor types of a type, nearest first, each once.
std::vector<TOMType*> AncestorsOf(TOMType* type) {
  // Breadth-first walk: work grows inside the loop, hence the index instead of an iterator. With
  // parents B and C that share the ancestor D, the result is B, C, D, and seen keeps D from
  // appearing twice. An ancestor the model cannot give is left out and not followed further.
  std::vector<TOMType*> out;
  std::set<int32_t> seen;
  std::vector<TOMType*> work{type};
  for (size_t i = 0; i < work.size(); ++i) {
    TType* t = work[i]->Type;
    if (!t) continue;
    for (int32_t p = 1; p <= t->Ancestors.GetCount(); ++p) {
      TType* a = t->Ancestors.GetItem(p);
      if (!a || !seen.insert(a->IDT).second) continue;
      if (TOMType* om = GetOMGlobal().GetType(a->IDT)) {
        out.push_back(om);
        work.push_back(om);
      }
    }
  }
  return out;
}

}  // namespace

double NowAsDateTime() {
  const platform::LocalDateTime now = platform::Clock().Now();
  using namespace std::chrono;
  const sys_days day = year_month_day(year(now.year), month(static_cast<unsigned>(now.month)),
                                      std::chrono::day(static_cast<unsigned>(now.day)));
  const sys_days base = year_month_day(year(1899), month(12), std::chrono::day(30));
  const double days = static_cast<double>((day - base).count());
  // The whole part counts days from 30.12.1899 and the fraction is the time of day: 01.01.1900
  // 06:00:00 gives 2 + 21600 / 86400.0 = 2.25.
  return days + (now.hour * 3600 + now.minute * 60 + now.second) / 86400.0;
}

// ---- TOMForm ----

TOMForm::TOMForm(TOMType* owner, const TGUID& formGUID, std::string confGUID)
    : Owner(owner), FormGUID(formGUID), ConfGUID(std::move(confGUID)) {}

TOMForm::~TOMForm() = default;

const TOMFormAddr& TOMForm::GetAddr() const { return KeptAddr<TOMFormAddr>(Owner ? Owner->Index : 0, FormGUID); }

bool TOMForm::IsDeleted() const {
  // Goes through GetFormDecl, so an inherited form counts as deleted once its declaring form is.
  const TFormDecl* d = GetFormDecl();
  return d && d->Deleted;
}

void TOMForm::GetText(std::string& text) const {
  const TFormDecl* d = GetFormDecl();
  const TType* t = Owner ? Owner->Type : nullptr;
  text = Format("Form=%s(%d).%s(%d) T=%s K=%s",
                {t ? t->name : std::string(), Owner ? Owner->Index : 0, d ? d->Name : std::string(), Index,
                 FormTypeName(d ? d->Type : ftNone), FormKindName(d ? d->Kind : fkNone)});
}

void TOMForm::DeleteEntity() {
  // Raises when nothing declares the form, and DeleteForm raises when it is inherited.
  auto m = TFormModifier::CreateForForm(GetAddr());
  m->DeleteForm();
}

TOMForm* TOMForm::FindAncestorForm() const {
  if (!Owner) return nullptr;
  // The form found may itself be inherited; it only shows that the GUID is known higher up, which
  // is what IsOverridden needs.
  for (TOMType* a : AncestorsOf(Owner))
    if (TOMForm* f = a->FindForm(FormGUID)) return f;
  return nullptr;
}

const TFormDecl* TOMForm::GetFormDecl() const {
  if (Decl) return Decl.get();
  if (!Owner) return nullptr;
  // AncestorsOf already reaches every level, so testing Decl directly is enough and no recursion
  // is needed. FindForm may load the ancestor's list here.
  for (TOMType* a : AncestorsOf(Owner))
    if (TOMForm* f = a->FindForm(FormGUID); f && f->Decl) return f->Decl.get();
  return nullptr;
}

TOMForm* TOMForm::GetDeclaringForm() {
  if (Decl || !Owner) return this;
  for (TOMType* a : AncestorsOf(Owner))
    if (TOMForm* f = a->FindForm(FormGUID); f && f->Decl) return f;
  // Nothing declares the form: it answers itself, so callers get a usable pointer but must not
  // assume Decl is set.
  return this;
}

bool TOMForm::IsDesktopKind() const {
  const TFormDecl* d = GetFormDecl();
  return d && d->Type == ftConstructDesktop;
}

TCellPtr TOMForm::GetFormResource() {
  TOMForm* declaring = GetDeclaringForm();
  return Manager().LoadFormData(fdRes, {declaring->Owner->Index, FormGUID}, declaring->ConfGUID);
}

void TOMForm::SaveFormResource(const TCell* record) {
  TOMForm* declaring = GetDeclaringForm();
  // Saving through an inherited form changes the ancestor's resource, and so what the other types
  // inheriting it see. Override the form first to keep the change local.
  if (declaring != this) return declaring->SaveFormResource(record);
  TFRConfManager& m = Manager();
  const TFormKey key{Owner->Index, FormGUID};
  TObjectPtr compact;
  // The checksum below reads GetCellSize bytes from the record's address, so an object is made
  // compact first. The variable compact owns that copy until the method ends.
  if (record && GetCellType(record) == CELL_OBJECT && !IsObjectCompact(record)) {
    compact.reset(CompactObjectCopy(record));
    record = compact.get();
  }
  m.SaveFormData(fdRes, key, ConfGUID, record);
  TFormHistory history;
  if (TCellPtr stored = m.LoadFormData(fdHistory, key, ConfGUID); stored && GetCellType(stored.get()) == CELL_OBJECT) {
    TObjMaker h(stored.release(), true);
    LoadHistory(history, h);
  }
  const std::string_view bytes =
      record ? std::string_view(reinterpret_cast<const char*>(record), GetCellSize(record)) : std::string_view();
  const int32_t checksum = static_cast<int32_t>(ComputeBufferChecksum(bytes));
  // Only the last entry is compared: saving contents A, A, B, A leaves three entries, A, B, A. The
  // resource itself has been written by now in any case. A null record gets the checksum of zero
  // bytes.
  if (!history.Items.empty() && history.Items.back().Number == checksum) return;
  history.Items.push_back({GetCurrentUserName(), NowAsDateTime(), checksum});
  TObjMaker h;
  SaveHistory(history, h);
  TObjectPtr cell(h.ExtractObject(true));
  m.SaveFormData(fdHistory, key, ConfGUID, cell.get());
}

void TOMForm::SetOverridden(bool flag) {
  if (IsOverridden() == flag) return;
  // Both branches reset the type's form list, which destroys this form when it belongs to that
  // list. Touch no member after them.
  auto m = TFormModifier::CreateForForm(GetAddr());
  if (flag)
    m->OverrideForm();
  else
    m->CancelOverride();
}

void TOMForm::ReloadDecl() {
  // Cleared first, so a missing or unreadable record leaves the form without a declaration of its
  // own, that is, as inherited.
  Decl.reset();
  if (!Owner) return;
  TCellPtr cell = Manager().LoadFormData(fdDecl, {Owner->Index, FormGUID}, ConfGUID);
  if (!cell || GetCellType(cell.get()) != CELL_OBJECT) return;
  TObjMaker record(cell.release(), true);
  auto d = std::make_unique<TFormDecl>();
  LoadFormDeclRecord(*d, record);
  Decl = std::move(d);
}

// ---- forms of a type ----

void TOMType::ResetForms() {
  // Every TOMForm pointer taken from this type dies here. The merged default forms go too, and
  // both are read again on next use.
  forms_.clear();
  formsLoaded_ = false;
  typeFormDecl_.reset();
}

void TOMType::LoadForms() {
  if (formsLoaded_) return;
  // Called before formsLoaded_ is set, so a refused forms file raises on each attempt instead of
  // looking like an empty list.
  TFRConfManager* m = GetOMGlobal().RequireFormsConf();
  formsLoaded_ = true;
  if (!m) return;
  std::set<std::string> present;
  auto addFrom = [&](int32_t idt, bool own) {
    TFormList list;
    m->CollectForms(fdDecl, idt, "", list);
    for (const TFormListItem& item : list) {
      // The first form with a GUID wins. Own forms are added first and ancestors follow nearest
      // first, so an override hides the form it overrides.
      if (!present.insert(GUIDToHex(item.FormGUID)).second) continue;
      // The owner is this type even for an ancestor's form. Such a form keeps an empty Decl, which
      // is what marks it as inherited.
      auto form = std::make_unique<TOMForm>(this, item.FormGUID, item.Conf->GUID);
      if (own) {
        try {
          form->ReloadDecl();
        } catch (const EKxException& e) {
          // The GUID stays in present, so an ancestor's form does not take the damaged one's
          // place.
          TSysLog::WriteTo(kFormResManLog, e.Message);  // a damaged declaration: the form shows as none
          continue;
        }
      }
      forms_.push_back(std::move(form));
    }
  };
  addFrom(Index, true);
  for (TOMType* a : AncestorsOf(this)) addFrom(a->Index, false);
  // Order by creation date (inherited forms take their declaring form's date); stable for equal dates.
  std::vector<std::pair<double, TOMForm*>> keyed;
  for (auto& f : forms_) {
    const TFormDecl* d = f->GetFormDecl();
    // A form that nothing declares gets date 0 and sorts to the front.
    keyed.emplace_back(d ? d->CreationDate : 0, f.get());
  }
  // Positions are sorted, not the forms, because keyed is indexed by the old position. Dates 5, 3,
  // 5 give the order 1, 0, 2.
  std::vector<size_t> order(forms_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keyed[a].first < keyed[b].first; });
  std::vector<std::unique_ptr<TOMForm>> sorted;
  for (size_t i : order) sorted.push_back(std::move(forms_[i]));
  forms_ = std::move(sorted);
  // NextForm relies on this numbering: a form's 1-based Index is also the 0-based position of the
  // one after it.
  for (size_t i = 0; i < forms_.size(); ++i) forms_[i]->Index = static_cast<int32_t>(i + 1);
}

bool TOMType::NextForm(TOMForm*& form) {
  LoadForms();
  // Null starts at the first form. At the end the method returns false and leaves form unchanged.
  // Deleted forms are skipped here, but GetFormCount, GetForm and FindForm still include them.
  for (size_t i = form ? static_cast<size_t>(form->Index) : 0; i < forms_.size(); ++i)
    if (!forms_[i]->IsDeleted()) {
      form = forms_[i].get();
      return true;
    }
  return false;
}

TOMForm* TOMType::FindForm(const TGUID& formGUID) {
  LoadForms();
  for (auto& f : forms_)
    if (f->FormGUID == formGUID) return f.get();
  return nullptr;
}

int32_t TOMType::GetFormCount() {
  LoadForms();
  return static_cast<int32_t>(forms_.size());
}

TOMForm* TOMType::GetForm(int32_t position) {
  LoadForms();
  return position >= 1 && position <= GetFormCount() ? forms_[position - 1].get() : nullptr;
}

TFormTypeDecl& TOMType::GetTypeFormDecl() {
  if (typeFormDecl_) return *typeFormDecl_;
  auto decl = std::make_unique<TFormTypeDecl>();
  TFRConfManager* m = GetOMGlobal().RequireFormsConf();
  bool first = true;
  // Goes from the current configuration up through its parents: the first declaration is the base
  // and each parent's is merged into it. A configuration without a record contributes an empty
  // one.
  for (TFRConfiguration* c = m ? m->GetCurrentConfiguration() : nullptr; c; c = c->Parent) {
    TCellPtr cell = c->Store->LoadTypeDeclStore(Index, c->GUID);
    auto read = std::make_unique<TFormTypeDecl>();
    if (cell && GetCellType(cell.get()) == CELL_OBJECT) {
      TObjMaker record(cell.release(), true);
      LoadTypeDeclRecord(*read, record);
    }
    if (first)
      decl = std::move(read);
    else
      MergeTypeDecl(*decl, read, true);
    first = false;
  }
  typeFormDecl_ = std::move(decl);
  return *typeFormDecl_;
}

TOMForm* TOMType::DefaultForm(int purpose) {
  const TGUID& g = GetTypeFormDecl().Forms[purpose];
  if (IsNullGUID(g)) return nullptr;
  TOMForm* f = FindForm(g);
  return f && !f->IsDeleted() ? f : nullptr;
}

// ---- TFormModifier ----

std::unique_ptr<TFormModifier> TFormModifier::CreateForForm(const TOMFormAddr& formAddress) {
  TOMForm* form = GetOMGlobal().GetFormByAddr(formAddress);
  const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
  if (!decl) RaiseKxError("Неверный адрес формы"_cp);
  auto m = std::make_unique<TFormModifier>();
  m->IDT = formAddress.IDT;
  CopyFormDecl(m->Decl, *decl);
  // An inherited form's data lies in the configuration of the form that declares it.
  m->ConfGUID = form->IsInherited() ? form->GetDeclaringForm()->ConfGUID : form->ConfGUID;
  m->Inherited = form->IsInherited();
  m->Overridden = form->IsOverridden();
  return m;
}

std::unique_ptr<TFormModifier> TFormModifier::CreateNewForm() {
  auto m = std::make_unique<TFormModifier>();
  m->Decl.FormGUID = NewGUID();
  // Nothing is stored until SaveForm, which uses IDT as part of the key, so IDT must be set before
  // that.
  m->Decl.CreationDate = NowAsDateTime();
  m->ConfGUID = Manager().FindConfigurationOrRaise("")->GUID;
  m->New = true;
  return m;
}

void TFormModifier::SaveForm() {
  if (Inherited) RaiseKxError(kInheritedFormReadOnly);
  TObjectPtr record = DeclRecord(Decl);
  Manager().SaveFormData(fdDecl, {IDT, Decl.FormGUID}, ConfGUID, record.get());
  if (New) {
    // Descendant types list the new form too, so resetting one type would not do. An existing form
    // is reloaded in place instead, which keeps pointers to it valid.
    GetOMGlobal().ResetFormCaches();
    New = false;
  } else if (TOMType* t = GetOMGlobal().GetType(IDT)) {
    if (TOMForm* f = t->FindForm(Decl.FormGUID); f && f->Decl) f->ReloadDecl();
  }
}

void TFormModifier::DeleteForm() {
  if (Inherited) RaiseKxError(kInheritedFormReadOnly);
  Decl.Deleted = true;
  // The declaration stays stored with its deleted mark; only the resource and history are removed,
  // and a failure there is just logged.
  SaveForm();
  for (TFormDataKind kind : {fdRes, fdHistory}) {
    try {
      Manager().DeleteFormData(kind, {IDT, Decl.FormGUID}, ConfGUID);
    } catch (const EKxException& e) {
      TSysLog::WriteTo(kFormResManLog, e.Message);  // the declaration already says deleted
    }
  }
}

void TFormModifier::OverrideForm() {
  if (New) RaiseKxError(kNoOverrideForNew);
  if (!Inherited) RaiseKxError(kNoOverrideForBase);
  TFRConfManager& m = Manager();
  TOMType* type = GetOMGlobal().GetType(IDT);
  TOMForm* form = type ? type->FindForm(Decl.FormGUID) : nullptr;
  TOMForm* declaring = form ? form->GetDeclaringForm() : nullptr;
  const std::string current = m.FindConfigurationOrRaise("")->GUID;
  TObjectPtr record = DeclRecord(Decl);
  const TFormKey key{IDT, Decl.FormGUID};
  m.SaveFormData(fdDecl, key, current, record.get());
  if (declaring && declaring != form) {
    const TFormKey from{declaring->Owner->Index, Decl.FormGUID};
    // The resource and history are copied from the declaring type's key to this type's. Overriding
    // on type 52 a form declared on type 40 copies (40, GUID) to (52, GUID) in the current
    // configuration.
    for (TFormDataKind kind : {fdRes, fdHistory})
      if (TCellPtr cell = m.LoadFormData(kind, from, declaring->ConfGUID)) m.SaveFormData(kind, key, current, cell.get());
  }
  ConfGUID = current;
  Inherited = false;
  Overridden = true;
  // Comes last, since it destroys the object form points to.
  if (type) type->ResetForms();
}

void TFormModifier::CancelOverride() {
  if (!Overridden) RaiseKxError(kNotOverridden);
  TFRConfManager& m = Manager();
  TOMType* type = GetOMGlobal().GetType(IDT);
  TOMForm* form = type ? type->FindForm(Decl.FormGUID) : nullptr;
  const std::string conf = form ? form->ConfGUID : ConfGUID;
  // The declaration goes last: if an earlier deletion raises, the form still counts as overridden
  // and the cancel can be repeated.
  for (TFormDataKind kind : {fdRes, fdHistory, fdDecl}) m.DeleteFormData(kind, {IDT, Decl.FormGUID}, conf);
  Overridden = false;
  Inherited = true;
  if (type) type->ResetForms();
}

// ---- TTypeModifier ----

std::unique_ptr<TTypeModifier> TTypeModifier::CreateForType(const TOMTypeAddr& typeAddress) {
  TOMType* type = GetOMGlobal().GetTypeByAddr(typeAddress);
  if (!type) RaiseKxError("Неверный адрес типа"_cp);
  auto m = std::make_unique<TTypeModifier>();
  // Taken from the type found, because an address with a path ends at another type than the one it
  // starts from.
  m->IDT = type->Index;
  CopyOwnTypeDecl(m->Decl, type->GetTypeFormDecl());
  return m;
}

void TTypeModifier::SaveTypeDecl() {
  TObjMaker record;
  SaveTypeDeclRecord(Decl, record);
  TObjectPtr cell(record.ExtractObject(true));
  Manager().SaveTypeDecl(IDT, cell.get());
  // Drops the merged defaults, which would otherwise still answer with the old GUIDs.
  if (TOMType* t = GetOMGlobal().GetType(IDT)) t->ResetForms();
}

}  // namespace kx
