/*
 * Moves form declarations, default-form sets and version histories between plain objects and
 * numbered-field records, and rewrites the typed values found inside a record cell. The loaders
 * read into locals and touch the target only once the whole record has been read, so a raise
 * leaves its old contents. Value rewriting runs through DecideValueCells, to which
 * ProcessValueCells adapts its simpler handler. From there ProcessRecordCell and ProcessContainer
 * call each other down the nested records, sharing one TValueWalk, and hand back a new cell only
 * when something below them changed.
 */
#include "objmodel/form_decl.h"

#include <utility>

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/routes.h"
#include "values/typed_values.h"

namespace kx {

namespace {

// These tables are indexed by enumerator value, so their order must follow the enums in the
// header.
constexpr std::string_view kFormKindNames[] = {"fkNone", "fkObject", "fkList"};
constexpr std::string_view kFormTypeNames[] = {"ftNone",  "ftClass",     "ftReport", "ftDesktop",
                                               "ftConstructDesktop", "ftConstruct", "ftFolder"};
constexpr std::string_view kFolders[] = {"decl", "res", "history"};
constexpr uint32_t kMaxNesting = 64;

TGUID ReadGUIDField(TObjMaker& record, uint32_t field) {
  TGUID g;
  if (const TCell* c = record.GetCell(field)) ReadGUIDCell(c, g.Bytes);
  return g;
}

void WriteGUIDField(TObjMaker& record, uint32_t field, const TGUID& g) { record.SetCell(field, MakeGUIDCell(g.Bytes)); }

}  // namespace

// The enum's base type is unsigned, so the upper bound is the only check needed before indexing.
std::string_view FormKindName(TFormKind kind) { return kind <= fkList ? kFormKindNames[kind] : "?"; }
std::string_view FormTypeName(TFormType type) { return type <= ftFolder ? kFormTypeNames[type] : "?"; }
std::string_view FormDataFolder(TFormDataKind kind) {
  if (kind < fdDecl || kind > fdHistory) RaiseCaseOutOfRange("FormDataFolder");
  return kFolders[kind];
}

// ---- form declarations ----

void LoadFormDeclRecord(TFormDecl& decl, TObjMaker& record) {
  const int32_t type = record.GetInt(4);
  const int32_t kind = record.GetInt(5);
  // Both ranges are checked on the full INT before the cast: narrowed to uint8_t first, 256 would
  // become 0 and pass as ftNone.
  if (type < ftNone || type > ftFolder) RaiseKxErrorFmt(kBadFormRecord, {4});
  if (kind < fkNone || kind > fkList) RaiseKxErrorFmt(kBadFormRecord, {5});
  TFormDecl read;
  read.Deleted = record.GetBool(1);
  read.FormGUID = ReadGUIDField(record, 2);
  read.Name = record.GetStr(3);
  read.Type = static_cast<TFormType>(type);
  read.Kind = static_cast<TFormKind>(kind);
  read.CreationDate = record.GetFloat(6);
  CopyFormDecl(decl, read);
}

void SaveFormDeclRecord(const TFormDecl& decl, TObjMaker& record) {
  record.SetBool(1, decl.Deleted);
  WriteGUIDField(record, 2, decl.FormGUID);
  record.SetStr(3, decl.Name);
  record.SetInt(4, decl.Type);
  record.SetInt(5, decl.Kind);
  record.SetFloat(6, decl.CreationDate);
}

void CopyFormDecl(TFormDecl& target, const TFormDecl& source) {
  target.FormGUID = source.FormGUID;
  target.Name = source.Name;
  target.Kind = source.Kind;
  target.Type = source.Type;
  target.Deleted = source.Deleted;
  target.CreationDate = source.CreationDate;
}

// ---- type declarations ----

void LoadTypeDeclRecord(TFormTypeDecl& decl, TObjMaker& record) {
  TGUID read[4];
  for (int i = 0; i < 4; ++i) read[i] = ReadGUIDField(record, i + 1);
  for (int i = 0; i < 4; ++i) decl.Forms[i] = read[i];
  // The record holds no inheritance marks, so what was loaded counts as the class's own until
  // MergeTypeDecl runs.
  decl.InheritedBits = 0;
}

void SaveTypeDeclRecord(const TFormTypeDecl& decl, TObjMaker& record) {
  for (int i = 0; i < 4; ++i)
    if (!IsNullGUID(decl.Forms[i])) WriteGUIDField(record, i + 1, decl.Forms[i]);
}

bool IsEmptyTypeDecl(const TFormTypeDecl& decl) {
  for (const TGUID& g : decl.Forms)
    if (!IsNullGUID(g)) return false;
  return true;
}

void MergeTypeDecl(TFormTypeDecl& decl, std::unique_ptr<TFormTypeDecl>& parent, bool freeParent) {
  if (parent) {
    // With only create set in decl, and create, edit and list set in parent, edit and list are
    // taken and InheritedBits gains 2 | 4 = 6; decl keeps its own create form.
    for (int i = 0; i < 4; ++i)
      if (IsNullGUID(decl.Forms[i]) && !IsNullGUID(parent->Forms[i])) {
        decl.Forms[i] = parent->Forms[i];
        decl.InheritedBits |= TFormTypeDecl::Bit(i);
      }
  }
  if (freeParent) parent.reset();
}

void CopyOwnTypeDecl(TFormTypeDecl& target, const TFormTypeDecl& source) {
  // An own GUID that is null is copied too and clears the target's; at inherited positions the
  // target keeps what it had.
  for (int i = 0; i < 4; ++i)
    if (!source.IsInherited(i)) target.Forms[i] = source.Forms[i];
}

// ---- history ----

void LoadHistory(TFormHistory& history, TObjMaker& record) {
  std::vector<TFormHistoryRec> items;
  record.Enter(1);
  try {
    const uint32_t count = record.GetFieldCount(0);
    for (uint32_t i = 1; i <= count; ++i) {
      record.Enter(i);
      TFormHistoryRec r;
      r.Date = record.GetFloat(1);
      r.User = record.GetStr(2);
      r.Number = record.GetInt(3);
      record.Leave();
      items.push_back(std::move(r));
    }
  } catch (...) {
    record.Leave();
    throw;
  }
  record.Leave();
  history.Items = std::move(items);
}

void SaveHistory(const TFormHistory& history, TObjMaker& record) {
  // Without this, saving 3 entries over a record that held 5 would leave the old entries 4 and 5
  // behind.
  record.ClearField(1);
  record.Enter(1);
  uint32_t i = 0;
  for (const TFormHistoryRec& r : history.Items) {
    record.Enter(++i);
    record.SetFloat(1, r.Date);
    record.SetStr(2, r.User);
    record.SetInt(3, r.Number);
    record.Leave();
  }
  record.Leave();
}

bool SameHistoryEntry(const TFormHistoryRec& a, const TFormHistoryRec& b) {
  return a.Date == b.Date && a.User == b.User && a.Number == b.Number;
}

// ---- value cells ----

namespace {

struct TValueWalk {
  TObject* list;
  const TValueCellDecider& decide;
  bool wantResult;
};

PCell ProcessRecordCell(const TCell* record, TValueWalk& walk, uint32_t depth);

// A new container when a value in it was replaced (and a result is wanted), else none.
PCell ProcessContainer(const TCell* container, TValueWalk& walk, uint32_t depth) {
  return RewriteContainerCells(
      container,
      [&](const TCell* cell) {
        TCellChange change;
        if (GetCellType(cell) == CELL_OBJECT) {
          change.Cell.reset(ProcessRecordCell(cell, walk, depth + 1));
        } else if (FindValueClassOfCell(cell)) {  // else a route, not a value
          std::unique_ptr<TCustomValue> value = CreateCustomValueFromCell(cell);
          TValueCellDecision decision;
          walk.decide(*value, walk.list, decision);
          // The callback has seen the value by now; without a wanted result its decision is
          // dropped and nothing is rebuilt.
          if (!walk.wantResult) return change;
          if (decision.Remove)
            change.Remove = true;
          else if (decision.Replacement)
            change.Cell.reset(TCustomValue::SaveToCell(decision.Replacement.get()));
        }
        return change;
      },
      kMaxNesting, kRecordsTooDeep);
}

// A new cell when something was replaced (and a result is wanted), else none.
PCell ProcessRecordCell(const TCell* record, TValueWalk& walk, uint32_t depth) {
  // The top record has depth 0, so depth 64 still passes and 65 raises. Unzipping uses up a level
  // as well: the content of a zipped top record starts at depth 1.
  if (depth > kMaxNesting) RaiseKxError(kRecordsTooDeep);
  switch (GetCellType(record)) {
    case CELL_ZIPPED: {
      TCellPtr unzipped(UnzipCell(record));
      TCellPtr changed(ProcessRecordCell(unzipped.get(), walk, depth + 1));
      return changed ? ZipCell(changed.get()) : nullptr;
    }
    case CELL_OBJECT:
      return ProcessContainer(record, walk, depth);
    default:
      return nullptr;
  }
}

}  // namespace

void ProcessValueCells(const TCell* record, TObject* list, const TValueCellHandler& handler, PCell* result) {
  DecideValueCells(
      record, list,
      [&](TCustomValue& value, TObject* l, TValueCellDecision& decision) {
        handler(value, l, decision.Replacement);
      },
      result);
}

void DecideValueCells(const TCell* record, TObject* list, const TValueCellDecider& decide, PCell* result) {
  // Cleared before the walk, so a caller sees null both for a null record and after a raise.
  if (result) *result = nullptr;
  if (!record) return;
  TValueWalk walk{list, decide, result != nullptr};
  PCell changed = ProcessRecordCell(record, walk, 0);
  // An unchanged record is cloned so that the caller owns the result in either case and may free
  // it without asking which one it got.
  if (result) *result = changed ? changed : CloneCell(record);
}

}  // namespace kx
