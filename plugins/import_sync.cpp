/*
 * Links import rows to stored objects and to each other, then sends them to the server one
 * transaction at a time. Synchronise leaves its findings in two places: the linked object of a row
 * state and the key list of a column. The conflict queries read the key lists of link-by-key
 * columns together with the user's skip choices, and BuildRowTransaction turns both stores into
 * actions. Key lists and row states are addressed by row number, so a table has to be shown the
 * same way when it is linked and when it is imported. ImportRows writes new object numbers back
 * into the row states, where tables imported later pick them up through their reference columns.
 */
#include "plugins/import_sync.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "engine/engine_actions.h"
#include "engine/quick_actions.h"
#include "engine/transaction.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

void SyncLog(std::string_view text) { TSysLog::WriteTo(kDataImportChannel, text); }

// Closes the progress dialog when the step ends, also on a failure.
class TProgressScope {
 public:
  // Binds the dialog to a scope, so a raise from the server or from a cell read still closes it.
  TProgressScope(TImportUI& ui, std::string_view text, int32_t total) : ui_(ui) { ui_.ProgressOpen(text, total); }
  ~TProgressScope() { ui_.ProgressClose(); }
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;

 private:
  TImportUI& ui_;
};

// The index of a referenced table's rows by one column: either the rows 0..n-1 as they stand (a table
// shown by a unique list of that column) or built by the column's values.
std::unique_ptr<TTableIndexList> MakeRowIndex(TIDSTable& table, int32_t columnIndex) {
  // The column index counts from 0 here, while column records count from 1; LinkReference passes
  // RefColumn() - 1.
  auto index = std::make_unique<TTableIndexList>();
  index->Table = &table;
  index->ColumnNumber = columnIndex;
  index->Unique = true;
  return index;
}

// The declared attribute an address names: the attribute of the address's class, through no path.
TAttr* DeclaredAttr(const TOMAttrAddr& address) {
  // An unknown class or attribute gives null, which BuildRowTransaction reports as a row problem.
  TOMType* type = GetOMGlobal().GetType(address.IDT);
  TOMAttr* attr = type ? type->GetAttr(address.IDA) : nullptr;
  return attr ? attr->Attr : nullptr;
}

// The address turned into an action path: its path steps, then its own attribute and element.
std::unique_ptr<TAtomPath> ActionPathOf(const TOMAttrAddr& address) {
  // The two lists run in parallel, one entry a step. Steps (5, 0) and (7, 1) followed by attribute
  // 9, element 0 give ids 5, 7, 9 and elements 0, 1, 0.
  std::vector<uint32_t> ids, elements;
  for (const TOMStep& step : address.Path) {
    ids.push_back(static_cast<uint32_t>(step.IDA));
    elements.push_back(static_cast<uint32_t>(step.Elem));
  }
  ids.push_back(static_cast<uint32_t>(address.IDA));
  elements.push_back(static_cast<uint32_t>(address.Elem));
  return MakeActionPath(ids, elements);
}

// Appends to List1, behind the action that creates or selects the object; the value is set on that
// object, so that action has to be added first.
void AddSetValue(TTransaction& transaction, std::unique_ptr<TAtomPath> path, const TAtomValue& value) {
  TActionSetAtomValue action;
  action.Path = std::move(path);
  action.SetBytes(TAtomValue::GetDataPtr(&value), TAtomValue::GetDataSize(&value));
  transaction.AddAction(*transaction.List1, action, 0);
}

// The text doubles as the failure flag: a non-empty string keeps the row from being sent. Problems
// accumulate, so two of them read " ... first ... second".
void AddProblem(std::string& problems, std::string_view text) {
  problems += kProblemPrefix;
  problems += text;
}

int32_t TypeIDT(const TOMType* type) { return type && type->Type ? type->Type->IDT : 0; }

// Answers 0 when address 6 is absent or is not a class address, since dynamic_cast gives null in
// both cases. Callers take 0 as "no class".
int32_t TableClassIDT(TIDSTable& table) {
  auto* type = dynamic_cast<TOMTypeAddr*>(table.GetAddr(6));
  return type ? type->IDT : 0;
}

}  // namespace

// Both branches are lvalues of TImportUI, so the reference binds without a copy. With no ui it
// refers to the importer's own none_, and no call needs a null check.
TDataImporter::TDataImporter(TImportServer& server, TImportUI* ui) : server_(server), ui_(ui ? *ui : none_) {}

// ---- synchronisation ----

bool TDataImporter::Synchronise(TImportDataScheme& task) {
  if (!task.CanSynchronise()) {
    ui_.Message(kCannotSynchronise);
    return false;
  }
  // Cleared before any work and set again only after the last step, so a raise in between leaves
  // CanImportAll answering false.
  task.SetSynchronised(false);
  // 2. Every row starts again without a linked object or a server message; failure flags and error
  // descriptions stay.
  for (TIDSTable* table = nullptr; task.NextTable(table, true);) {
    TRowStateList& states = table->RowStates();
    for (int32_t r = 0; r < states.Count(); ++r) {
      // Only states that already exist are reset. The written object is left alone, because
      // ImportRows uses it to recognise rows that were sent before.
      if (TRowState* state = states.Get(r)) {
        state->SetLinkedObject(0);
        state->SetServerMessage({});
      }
    }
  }
  // 3. Unique lists.
  for (TIDSTable* table = nullptr; task.NextTable(table, true);) {
    // This loop finishes for all tables before any linking starts, because a reference column may
    // point to a table that comes later in the task.
    if (table->UniqueColumn() != 0) {
      BuildUniqueList(*table);
      table->SetShowByUniqueList(true);
    } else {
      table->SetShowByUniqueList(false);
    }
  }
  // 4. The stored objects of the unique values.
  for (TIDSTable* table = nullptr; task.NextTable(table, true);) {
    const int32_t unique = table->UniqueColumn();
    // A unique column that is not imported gets no lookup, so its rows keep linked object 0.
    if (unique != 0 && table->Column(unique)->Kind() != TIDSColumnKind::NotImported) LookUpUniqueValues(*table);
  }
  // 5. Reference columns.
  for (TIDSTable* table = nullptr; task.NextTable(table, true);)
    for (int32_t c = 1, count = table->ColumnRecordCount(); c <= count; ++c)
      if (TIDSColumn* column = table->Column(c); column->Kind() == TIDSColumnKind::Reference)
        LinkReference(*table, *column);
  // 6. Link-by-key columns.
  for (TIDSTable* table = nullptr; task.NextTable(table, true);)
    for (int32_t c = 1, count = table->ColumnRecordCount(); c <= count; ++c)
      if (TIDSColumn* column = table->Column(c); column->Kind() == TIDSColumnKind::LinkByKey)
        LinkByKey(*table, *column);
  task.SetSynchronised(true);
  return true;
}

void TDataImporter::BuildUniqueList(TIDSTable& table) {
  // The list is built again from the file as it stands now.
  const bool shown = table.ShowByUniqueList();
  table.SetShowByUniqueList(false);
  // The total is read after the unique view is switched off, so it counts the file's rows and not
  // the distinct values.
  TProgressScope progress(ui_, Format(kSyncIndexing, {table.Name()}), table.RowCount());
  table.ReleaseUniqueList();
  table.MakeUniqueList([this](TCustomIndexList&, int32_t row, int32_t total) { ui_.ProgressMove(row, total); });
  table.SetShowByUniqueList(shown);
}

// Works on the table as shown by its unique list and stores the found object in the state of that
// row. Without a class or an attribute the server is not asked, and the answer counts as 0.
void TDataImporter::LookUpUniqueValues(TIDSTable& table) {
  table.SetShowByUniqueList(true);
  TIDSColumn* column = table.Column(table.UniqueColumn());
  const TOMAttrAddr* attr = column->Attr();
  const int32_t rows = table.RowCount();
  TProgressScope progress(ui_, Format(kSyncLookingUp, {table.Name()}), rows);
  const int32_t idt = TableClassIDT(table);
  for (int32_t i = 0; i < rows; ++i) {
    // Column records count from 1 and cell columns from 0, so record 3 is read from cell column 2.
    const uint32_t ido = attr && idt != 0 ? server_.FindByKey(idt, attr->IDA, attr->Elem, table.CellText(column->Number() - 1, i)) : 0;
    // A row with no hit and no state of its own is left alone; a row that has a state gets the
    // answer even when it is 0.
    if (ido != 0 || table.RowStates().Get(i)) table.RowState(i).SetLinkedObject(ido);
    ui_.ProgressMove(i + 1, rows);
  }
}

// Fills the column's key list with row numbers of the referenced table. With referenced rows A, C
// and own cells C, B, B, the index starts as 0, 1. C gives 1; B is missing, so row 2 is added and
// the index becomes 0, 2, 1; the second B then finds row 2. The keys are 1, 2, 2.
void TDataImporter::LinkReference(TIDSTable& table, TIDSColumn& column) {
  column.FreeKeyList();
  TIDSTable& referenced = *table.Task()->Table(column.RefTable());
  const int32_t c = column.RefColumn() - 1;
  // RefColumn counts from 1: a value of 0 gives -1 and raises, while the last record number gives
  // the last valid index.
  if (c < 0 || c >= referenced.ColumnRecordCount()) RaiseKxErrorFmt(kBadImportColumn, {column.RefColumn()});
  // An index of the referenced rows by column c: the rows as they stand when the table is shown by a
  // unique list of that very column, otherwise built.
  std::unique_ptr<TTableIndexList> index = MakeRowIndex(referenced, c);
  TProgressScope progress(ui_, Format(kSyncIndexingRef, {referenced.Name()}), referenced.RowCount());
  // The binary search needs rows ordered by column c. The unique list provides that order only if
  // it is in use and built on this same column, for example unique column 2 with c = 1; the index
  // is then simply 0, 1, 2 and so on.
  if (referenced.ShowByUniqueList() && referenced.UniqueList() && referenced.UniqueColumn() == c + 1) {
    const int32_t n = referenced.RowCount();
    index->Items.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) index->Items[static_cast<size_t>(i)] = i;
  } else {
    index->Progress = [this](TCustomIndexList&, int32_t row, int32_t total) { ui_.ProgressMove(row, total); };
    index->Build();
    index->Progress = nullptr;
  }
  ui_.ProgressText(Format(kSyncLinking, {table.Name(), referenced.Name()}));
  TTableIndexList& keys = column.KeyList();
  const int32_t rows = table.RowCount();
  // In a reference column 0 is a real row number and not a mark for "no link"; the loop below
  // overwrites each entry.
  keys.Items.assign(static_cast<size_t>(rows), 0);
  for (int32_t r = 0; r < rows; ++r) {
    const TCell* own = table.Cell(column.Number() - 1, r);
    // A copy of its own keeps the key valid while AddRow and SetCell change the referenced table.
    // An absent cell gives a null key.
    TCellPtr key(own ? CloneCell(own) : nullptr);
    int32_t position = 0;
    if (!index->Find(key.get(), TBinaryFindMode::Any, position)) {
      const int32_t added = referenced.AddRow();
      // Cloned once more because the key is still needed for the next search. A null key is stored
      // as an empty string cell.
      referenced.SetCell(c, added, key ? CloneCell(key.get()) : MakeStrCell({}));
      // The first search only told that the value is missing; this one gives the place to insert
      // at. Inserting there keeps the index ordered without a rebuild, so later rows with the same
      // value find the added row and do not add another.
      index->Find(key.get(), TBinaryFindMode::AfterLast, position);
      index->Items.insert(index->Items.begin() + position, added);
    }
    keys.Items[static_cast<size_t>(r)] = index->Items[static_cast<size_t>(position)];
    ui_.ProgressMove(r, rows);
  }
}

// Fills the key list with object numbers straight from the server, unlike LinkReference, which
// stores row numbers. An entry of 0 means no object was found, and CellConflict reports exactly
// that. Without a target class or an attribute all entries stay 0.
void TDataImporter::LinkByKey(TIDSTable& table, TIDSColumn& column) {
  column.FreeKeyList();
  const TOMAttrAddr* attr = column.Attr();
  TOMType* target = column.TargetClass();
  TTableIndexList& keys = column.KeyList();
  // Synchronise runs this after all reference columns are linked, so rows that linking added to
  // this table are counted too.
  const int32_t rows = table.RowCount();
  keys.Items.assign(static_cast<size_t>(rows), 0);
  TProgressScope progress(ui_, Format(kSyncLinkingKey, {table.Name(), column.Name()}), rows);
  for (int32_t r = 0; r < rows; ++r) {
    if (target && attr)
      keys.Items[static_cast<size_t>(r)] =
          static_cast<int32_t>(server_.FindByKey(TypeIDT(target), attr->IDA, attr->Elem, table.CellText(column.Number() - 1, r)));
    ui_.ProgressMove(r, rows);
  }
}

// ---- conflicts ----

bool TDataImporter::CellConflict(TIDSTable& table, int32_t row, int32_t column) {
  // Only link-by-key cells can conflict: a reference value without a match gets a row added for it
  // instead.
  TIDSColumn* c = table.ColumnAt(column);
  if (c->Kind() != TIDSColumnKind::LinkByKey) return false;
  TTableIndexList* keys = c->KeyListOrNil();
  // Before a synchronisation there is no key list and hence no conflict, which is why CanImportAll
  // also asks whether the task is synchronised.
  if (!keys) return false;
  if (row < 0 || static_cast<size_t>(row) >= keys->Items.size()) return false;
  return keys->Items[static_cast<size_t>(row)] == 0;
}

TRowConflicts TDataImporter::RowConflicts(TIDSTable& table, int32_t row) {
  TRowConflicts result;
  try {
    const TRowState& state = table.RowStateOrDefault(row);
    for (int32_t c = 1, count = table.ColumnRecordCount(); c <= count; ++c) {
      if (!CellConflict(table, row, c)) continue;
      result.HasConflicts = true;
      // A conflict is settled by skipping the row or the cell. With conflicts in columns 2 and 4
      // and only 2 skipped, Resolved turns false; with both skipped it stays true, while
      // HasConflicts is true either way.
      if (state.RowAction() != kRowActionSkip && (state.CellFlags(c) & kCellSkipValue) == 0) result.Resolved = false;
    }
  } catch (const std::exception&) {
    // A row that cannot be read counts as an unresolved conflict, so it blocks the full import
    // instead of passing unnoticed.
    SyncLog(Format(kRowUnreadable, {table.Name(), row}));
    result.HasConflicts = true;
    result.Resolved = false;
  }
  if (result.HasConflicts) result.Description = std::string(kRowHasConflicts);
  return result;
}

TTableConflicts TDataImporter::TableConflicts(TIDSTable& table) {
  TTableConflicts result;
  try {
    for (int32_t r = 0, rows = table.RowCount(); r < rows; ++r) {
      const TRowConflicts row = RowConflicts(table, r);
      if (row.HasConflicts) result.HasConflicts = true;
      // One unresolved row is enough to decide, so the scan stops. HasConflicts is already set by
      // then, because RowConflicts clears Resolved only together with setting it.
      if (!row.Resolved) {
        result.Blocking = true;
        break;
      }
    }
  } catch (const std::exception&) {
    std::string className;
    if (TOMType* type = table.TableClass(); type && type->Type) className = type->Type->name;
    SyncLog(Format(kTableConflictsFailed, {table.Name(), className}));
    result.HasConflicts = true;
  }
  return result;
}

TTableConflicts TDataImporter::TaskConflicts(TImportDataScheme& task) {
  TTableConflicts result;
  for (TIDSTable* table = nullptr; task.NextTable(table, true);) {
    const TTableConflicts one = TableConflicts(*table);
    if (one.HasConflicts) result.HasConflicts = true;
    if (one.Blocking) {
      result.Blocking = true;
      break;
    }
  }
  return result;
}

std::string TDataImporter::CellConflictText(TIDSTable& table, int32_t row, int32_t column) {
  // Answers an out-of-range column with empty text here, since CellConflict hands the number on to
  // ColumnAt unchecked.
  if (column < 1 || column > table.ColumnRecordCount()) return {};
  return CellConflict(table, row, column) ? std::string(kCellObjectMissing) : std::string();
}

bool TDataImporter::CanImportAll(TImportDataScheme& task) { return task.Synchronised() && !TaskConflicts(task).Blocking; }

// ---- import ----

std::vector<TIDSTable*> TDataImporter::ImportOrder(TImportDataScheme& task) {
  // Depth-first placement: a table is appended only after the tables it needs, and this list also
  // serves as the record of finished tables. If A refers to B and B to C, starting from A gives C,
  // B, A.
  std::vector<TIDSTable*> order;
  std::vector<TIDSTable*> path;  // the tables being placed, outermost first
  auto placed = [&](TIDSTable* t) { return std::find(order.begin(), order.end(), t) != order.end(); };
  std::function<void(TIDSTable*)> place = [&](TIDSTable* table) {
    if (placed(table)) return;
    // Meeting a table that is still being placed means a cycle. The names start at its first
    // occurrence, so path X, A, B followed by A reads "A -> B -> A", without X.
    auto open = std::find(path.begin(), path.end(), table);
    if (open != path.end()) {
      std::string names;
      for (auto it = open; it != path.end(); ++it) names += (*it)->Name() + " -> ";
      names += table->Name();
      RaiseKxErrorFmt(kImportCycle, {names});
    }
    path.push_back(table);
    for (int32_t c = 1, count = table->ColumnRecordCount(); c <= count; ++c) {
      TIDSColumn* column = table->Column(c);
      const TIDSColumnKind kind = column->Kind();
      if (kind == TIDSColumnKind::Reference) {
        TIDSTable* referenced = task.Table(column->RefTable());
        if (referenced == table) RaiseKxErrorFmt(kImportSelfReference, {c, table->Name()});
        // A deleted table is not imported, so it gets no place in the order.
        if (!referenced->Deleted()) place(referenced);
      } else if (kind == TIDSColumnKind::LinkByKey) {
        TOMType* target = column->TargetClass();
        if (!target) continue;
        // A link-by-key column names a class and not a table, so each remaining table of that
        // class has to come first.
        for (TIDSTable* other = nullptr; task.NextTable(other, true);) {
          auto* otherClass = dynamic_cast<TOMTypeAddr*>(other->GetAddr(6));
          if (!otherClass || otherClass->IDT != TypeIDT(target)) continue;
          if (other == table) RaiseKxErrorFmt(kImportSelfReference, {c, table->Name()});
          place(other);
        }
      }
    }
    path.pop_back();
    if (!placed(table)) order.push_back(table);
  };
  for (TIDSTable* table = nullptr; task.NextTable(table, true);) place(table);
  return order;
}

void TDataImporter::ImportAll(TImportDataScheme& task) {
  // Stays outside the try: a cycle raises before any row is sent, and the task is not marked as
  // changed.
  const std::vector<TIDSTable*> order = ImportOrder(task);
  try {
    for (TIDSTable* table : order) ImportRows(*table);
  } catch (...) {
    task.Changed(true);
    throw;
  }
  task.Changed(true);
}

// Checks neither order nor conflicts. A reference to a row without a linked object becomes a
// problem of the referring row, so the referenced tables should be imported first.
void TDataImporter::ImportTable(TImportDataScheme& task, int32_t number) { ImportRows(*task.Table(number)); }

void TDataImporter::ImportRows(TIDSTable& table) {
  ui_.ProcessMessages();
  // Rows must be numbered as they were when the key lists and row states were filled, hence the
  // same unique view.
  if (table.UniqueColumn() != 0 && table.UniqueList()) table.SetShowByUniqueList(true);
  const int32_t rows = table.RowCount();
  TProgressScope progress(ui_, std::string(kImportingTable) + table.Name() + "]", rows);
  for (int32_t r = 0; r < rows; ++r) {
    const TRowState& current = table.RowStateOrDefault(r);
    if (current.RowAction() == kRowActionSkip) {
      ui_.ProgressMove(r, rows);
      continue;
    }
    if (current.WrittenObject() != 0 && current.RowAction() != kRowActionOverwrite) {
      const uint32_t written = current.WrittenObject();
      // Reference columns of other tables read only the linked object, so it has to be restored
      // for them even though this row is not sent.
      if (current.LinkedObject() == 0) table.RowState(r).SetLinkedObject(written);
      ui_.ProgressMove(r, rows);
      continue;
    }
    TRowTransaction built = BuildRowTransaction(table, r);
    if (!built.Problems.empty()) {
      TRowState& state = table.RowState(r);
      // Added to the flags already set. The import goes on with the next row.
      state.SetFlags(state.Flags() | kRowImportFailed);
      state.SetErrorDescription(Format(kRowProblemFmt, {r, built.Problems}));
      SyncLog(Format(kRowSkippedLog, {table.Name(), r, built.Problems}));
    } else {
      // Ownership of the stored transaction passes to the server half. A raise from here ends the
      // import, whereas a reply with IDO 0 costs only this row.
      const TImportApplyReply reply = server_.ApplyRow(built.Transaction.release());
      if (reply.IDO != 0) {
        TRowState& state = table.RowState(r);
        state.SetLinkedObject(reply.IDO);
        // Remembered separately from the link so that a later run skips the row unless it is set
        // to write over.
        state.SetWrittenObject(reply.IDO);
      } else {
        table.RowState(r).SetServerMessage(reply.Error);
        ui_.ErrorNotice(reply.Error, kServerCaption);
      }
    }
    ui_.ProgressMove(r, rows);
  }
}

// Collects problems over all columns, so the user sees them together; only a missing class or a
// missing object to write over returns at once. The transaction is filled in only when there are
// no problems.
TRowTransaction TDataImporter::BuildRowTransaction(TIDSTable& table, int32_t r) {
  TRowTransaction result;
  const TRowState& state = table.RowStateOrDefault(r);
  std::unique_ptr<TTransaction> transaction = TTransaction::CreateNew(0, 0);
  const int32_t idt = TableClassIDT(table);
  if (idt == 0 || !table.TableClass()) {
    AddProblem(result.Problems, kNoTableClass);
    return result;
  }
  if (state.RowAction() == kRowActionOverwrite) {
    if (state.LinkedObject() == 0) {
      AddProblem(result.Problems, kOverwriteWithoutObject);
      return result;
    }
    TActionDObjSetCurrent current;
    current.Object = TAtomDataAddr::CreateForObject(state.LinkedObject());
    transaction->AddAction(*transaction->List1, current, 0);
  } else {
    TActionCreateNewObject create;
    create.IDT = idt;
    transaction->AddAction(*transaction->List1, create, 0);
  }
  for (int32_t n = 1, count = table.ColumnRecordCount(); n <= count; ++n) {
    const int32_t k = n - 1;
    TIDSColumn* column = table.Column(n);
    const TIDSColumnKind kind = column->Kind();
    // A skipped cell adds no action and needs no attribute or key, which is how skipping settles a
    // conflict.
    if (kind == TIDSColumnKind::NotImported || (state.CellFlags(n) & kCellSkipValue) != 0) continue;
    const TOMAttrAddr* attr = column->Attr();
    if (!attr) {
      AddProblem(result.Problems, Format(kColumnWithoutAttr, {n}));
      continue;
    }
    switch (kind) {
      case TIDSColumnKind::Value: {
        TAttr* declared = DeclaredAttr(*attr);
        if (!declared) {
          AddProblem(result.Problems, Format(kColumnAttrUnknown, {n}));
          break;
        }
        // The empty value takes its type from the declared attribute, and that type decides how
        // the cell text is parsed.
        std::unique_ptr<TAtomValue> value = CreateAttrEmptyValueOfType(*declared);
        value->SetText(table.CellText(k, r));  // a text that does not parse ends the import
        AddSetValue(*transaction, ActionPathOf(*attr), *value);
        break;
      }
      case TIDSColumnKind::Reference: {
        uint32_t ido = 0;
        try {
          TTableIndexList* keys = column->KeyListOrNil();
          // Raised inside the try so that a missing or too short key list ends as the same row
          // problem as a failing read.
          if (!keys || r < 0 || static_cast<size_t>(r) >= keys->Items.size()) RaiseKxError(kRefUnreadable);
          TIDSTable& referenced = *table.Task()->Table(column->RefTable());
          // Goes from key to referenced row to its object: with keys 1, 2, 2, row 1 takes the
          // linked object of referenced row 2.
          ido = referenced.RowStateOrDefault(keys->Items[static_cast<size_t>(r)]).LinkedObject();
        } catch (const std::exception&) {
          AddProblem(result.Problems, std::string(kRefUnreadable) + std::to_string(k));
          SyncLog(kRefSkippedLog);
          break;
        }
        // The referenced row has no object, for instance because it was skipped or its own import
        // failed.
        if (ido == 0) {
          AddProblem(result.Problems, std::string(kRefNoIndex) + std::to_string(k));
          break;
        }
        AddSetValue(*transaction, ActionPathOf(*attr), *TAtomDataAddr::CreateForObject(ido));
        break;
      }
      case TIDSColumnKind::LinkByKey: {
        TTableIndexList* keys = column->KeyListOrNil();
        // The entry is itself the object number. The cast undoes the one made in LinkByKey, so
        // numbers above the signed range come back unchanged.
        const uint32_t ido = keys && r >= 0 && static_cast<size_t>(r) < keys->Items.size()
                                 ? static_cast<uint32_t>(keys->Items[static_cast<size_t>(r)])
                                 : 0;
        if (ido == 0) {
          AddProblem(result.Problems, kKeyObjectNotFound);
          break;
        }
        // The last attribute of the address is only the search key; what gets written is the link
        // at the first path step. With path step 10 and attribute 20, the object is found by 20
        // and stored in 10. The path must have at least one step.
        const TOMStep& first = attr->Path.front();
        AddSetValue(*transaction, MakeStepPath(first.IDA, first.Elem), *TAtomDataAddr::CreateForObject(ido));
        break;
      }
      case TIDSColumnKind::NotImported:
        break;
    }
  }
  // One problem drops the whole row, so no object is written with part of its attributes.
  if (!result.Problems.empty()) return result;
  std::unique_ptr<HDSPPtr> point = transaction->TakePoint();
  // The result owns a compacted copy, which does not depend on the transaction being built here.
  result.Transaction.reset(CompactObjectCopy(point->GetContainer()));
  return result;
}

}  // namespace kx
