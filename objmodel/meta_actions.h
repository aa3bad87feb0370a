#pragma once
// Metadata transaction actions: new metadata reaches the data engine as a transaction action, so that
// it is journaled, replayed and sent like any other change of data.
//
//   TActionNewMeta            carries a whole declaration as a zipped object cell (cell type 0) of the
//                             compact declaration-keeper container; running it makes the declaration
//                             the current metadata of the session's data engine and hands the cell to
//                             the engine, which keeps it in the store's metadata object.
//   TActionNewScenario        the former carrier of scenario data: recorded and read back, but running
//                             it only logs that it does nothing.
//   TActionMetaOnNewMetaAfter the data engine's follow-up work after new metadata.
//
// Stored form: after the base fields, the whole cell (header included) is the payload of the cell at
// child 1 of the action's point; TActionMetaOnNewMetaAfter stores nothing of its own.
//
// The engine is reached through TDataEngineServices (objmodel/engine_services.h), the metadata
// constructor through TOMMetaConstructor (objmodel/meta_constructor.h). The engine registers these
// classes among its journal's action classes and runs them inside a modify block.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/sys_log.h"
#include "objmodel/data_actions.h"

namespace kx {

inline constexpr std::string_view kMetaActionsLogChannel = "omTrAction_Meta";
inline constexpr std::string_view kNewScenarioLogChannel = "TActionNewScenario";
inline constexpr std::string_view kForeignMetadata = "Попытка применить чужеродные метаданные."_cp;
inline constexpr std::string_view kOlderMetaVersion = "Внимание! Версия применяемых метаданных меньше текущей!"_cp;
inline constexpr std::string_view kObsoleteAction = "Действие ничего не делает, потому что уже устарело"_cp;
inline constexpr std::string_view kNoMetaConstructor = "Нет конструктора метаданных"_cp;
inline constexpr std::string_view kNoActionCell = "Действие не содержит ячейки"_cp;

// The unit's log channel "omTrAction_Meta".
const TSysLog& MetaActionsLog();

// The common part of the two actions that carry one cell.
class TCellCarryingAction : public TCustomTransactionAction {
  KX_CLASS(TCellCarryingAction, TCustomTransactionAction)

 public:
  // The base fields, then a copy of the source's cell (none when it has none or is of another class).
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  // The whole cell as the payload at child 1; an action without a cell raises "Действие не содержит
  // ячейки" (it could not be read back).
  void SaveToPoint(THDSPoint& point) override;
  // A copy of the payload at child 1. No payload, or one that is not exactly one whole cell, raises
  // "Объект поврежден"; the action keeps its cell then.
  void LoadFromPoint(THDSPoint& point) override;
  bool RefersToObject() override { return false; }

  const TCell* GetCell() const { return cell_.get(); }
  // Takes the cell over; the previous one is freed.
  void SetCell(PCell cell) { cell_.reset(cell); }

 protected:
  // "<what> %f Кбайт" with the cell's total size divided by 1024.
  std::string SizeDetails(std::string_view what) const;

 private:
  TCellPtr cell_;
};

class TActionNewMeta : public TCellCarryingAction {
  KX_CLASS(TActionNewMeta, TCellCarryingAction)

 public:
  // Applies the metadata:
  //  1. unzips the cell into a container (freed at the end whatever happens);
  //  2. reads the declaration from it;
  //  3. has the metadata constructor prepare it (CalcDeclarationCache);
  //  4. when the session's engine has a declaration: a different TaskUID raises "Попытка применить
  //     чужеродные метаданные."; a smaller MetaVersion is logged (kOlderMetaVersion) and accepted;
  //  5. a failure in 1-4 frees the new declaration and passes on: the session keeps its metadata;
  //  6. wraps the declaration in an owning TMetaObj and makes it the engine's metadata (SetMeta, owned);
  //  7. hands the cell and its total size to the engine (CreateMetaObject).
  void Execute() override;
  // "метаданные %f Кбайт".
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override;

  // MetaCell := the zipped container (ZipObject with cell type 0); no container gives no cell.
  void SetFromContainer(const TCell* container);
};

class TActionNewScenario : public TCellCarryingAction {
  KX_CLASS(TActionNewScenario, TCellCarryingAction)

 public:
  // Logs kObsoleteAction on the channel "TActionNewScenario".
  void Execute() override;
  // "сценарий %f Кбайт".
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override;
};

class TActionMetaOnNewMetaAfter : public TCustomTransactionAction {
  KX_CLASS(TActionMetaOnNewMetaAfter, TCustomTransactionAction)

 public:
  // The engine's InitRootAfterMeta.
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override;
  bool RefersToObject() override { return false; }
};

}  // namespace kx
