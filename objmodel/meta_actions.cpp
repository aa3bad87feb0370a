/*
 * Carries a cell through a transaction action and, for metadata, turns it back into a declaration
 * and installs that in the engine. The shared base owns the single cell and copies, saves and
 * reloads it, while the derived actions give it meaning and display text. An action needs its cell
 * before it is saved, and the metadata action also before it is executed. Execute does its reading
 * and checking on a declaration of its own and touches the engine's metadata last.
 */
#include "objmodel/meta_actions.h"

#include <memory>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/index_keeper.h"
#include "foundation/obj_container.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/declaration.h"
#include "objmodel/engine_services.h"
#include "objmodel/hds_point.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/meta_obj.h"

namespace kx {

namespace {

constexpr int32_t kCellStep = 1;  // the child of the action's point that holds the cell

}  // namespace

const TSysLog& MetaActionsLog() {
  static const TSysLog log{std::string(kMetaActionsLogChannel)};
  return log;
}

// ---- TCellCarryingAction ----

void TCellCarryingAction::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TCustomTransactionAction::AssignFrom(source, deep);
  const auto* other = dynamic_cast<const TCellCarryingAction*>(&source);
  // The clone is made before reset frees the old cell, so assigning an action to itself still
  // copies a live cell.
  cell_.reset(other && other->cell_ ? CloneCell(other->cell_.get()) : nullptr);
}

void TCellCarryingAction::SaveToPoint(THDSPoint& point) {
  TCustomTransactionAction::SaveToPoint(point);
  if (!cell_) RaiseKxError(kNoActionCell);
  point.WriteDataKind(cell_.get(), GetCellSize(cell_.get()), kFlagPresent, kCellStep);
}

void TCellCarryingAction::LoadFromPoint(THDSPoint& point) {
  TCustomTransactionAction::LoadFromPoint(point);
  uint32_t size = 0;
  const uint8_t* data = point.GetData(size, kCellStep);
  // The payload must be exactly one whole cell: its header's size is the payload's size.
  if (!data || size < 4 || CellSizeOfHeader(ReadCellHeader(data)) != size) RaiseKxError(kObjectDamaged);
  // The first 4 bytes are the header, so a 24-byte payload becomes a cell of the header's type
  // built from the 20 bytes after it. Because the size check comes first, size - 4 can't wrap
  // around, and cell_ is replaced only once the new cell exists.
  PCell copy = CreateCell(CellTypeOfHeader(ReadCellHeader(data)), data + 4, size - 4);
  cell_.reset(copy);
}

std::string TCellCarryingAction::SizeDetails(std::string_view what) const {
  // Converting before the division keeps the fraction: 1536 bytes give 1.5, where integer division
  // would give 1.
  const long double kbytes = static_cast<long double>(GetCellSize(cell_.get())) / 1024;
  return std::string(what) + " " + Format("%f", {kbytes}) + " " + std::string("Кбайт"_cp);
}

// ---- TActionNewMeta ----

void TActionNewMeta::Execute() {
  std::unique_ptr<TDeclaration> declaration;
  {
    // The inner block frees the unzipped container as soon as the declaration has been read,
    // before the engine is involved.
    TCellPtr container(UnzipObject(GetCell()));
    if (!container) RaiseKxError(kNoActionCell);
    declaration = TomDeclarationKeeper::ReadFromContainer(container.get());
  }
  TOMMetaConstructor* constructor = GetMetaConstructor();
  if (!constructor) RaiseKxError(kNoMetaConstructor);
  constructor->CalcDeclarationCache(*declaration);
  TDataEngineServices& engine = DataEngineServices();
  if (const TDeclaration* current = engine.GetDeclaration()) {
    if (current->TaskUID != declaration->TaskUID) RaiseKxError(kForeignMetadata);
    // Only the version order is tolerated: applying version 7 over 9 writes the warning and
    // carries on to SetMeta.
    if (declaration->MetaVersion < current->MetaVersion) MetaActionsLog().Write(kOlderMetaVersion);
  }
  // After release() the unique_ptr is empty, so declaration must not be used below this line; the
  // TMetaObj has it now.
  engine.SetMeta(new TMetaObj(declaration.release(), true), true);
  engine.CreateMetaObject(reinterpret_cast<const uint8_t*>(GetCell()), GetCellSize(GetCell()));
}

void TActionNewMeta::GetDetails(std::string& text) { text = SizeDetails("метаданные"_cp); }
void TActionNewMeta::GetCaption(std::string& text) { text = "Новые метаданные"_cp; }
void TActionNewMeta::GetKindName(std::string& text) { text = "Новые метаданные"_cp; }

void TActionNewMeta::SetFromContainer(const TCell* container) { SetCell(ZipObject(container, CELL_NONE)); }

// ---- TActionNewScenario ----

void TActionNewScenario::Execute() { TSysLog::WriteTo(kNewScenarioLogChannel, kObsoleteAction); }
void TActionNewScenario::GetDetails(std::string& text) { text = SizeDetails("сценарий"_cp); }
void TActionNewScenario::GetCaption(std::string& text) { text = "Новый сценарий"_cp; }
// Goes through the virtual GetCaption, so a descendant that overrides the caption changes its kind
// name as well.
void TActionNewScenario::GetKindName(std::string& text) { GetCaption(text); }

// ---- TActionMetaOnNewMetaAfter ----

void TActionMetaOnNewMetaAfter::Execute() { DataEngineServices().InitRootAfterMeta(); }
void TActionMetaOnNewMetaAfter::GetDetails(std::string& text) { text = "реакция на создание метаданных"_cp; }
void TActionMetaOnNewMetaAfter::GetCaption(std::string& text) { text = "действия после применения метаданных"_cp; }
void TActionMetaOnNewMetaAfter::GetKindName(std::string& text) { GetCaption(text); }

}  // namespace kx
