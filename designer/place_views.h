#pragma once
// The kinds of entity that "Разместить сущность" can make for an attribute of the object model (views).
// A view answers whether it can show a value (Supports, from a value descriptor built per attribute),
// whether it may go inside a parent entity (AllowedIn) and builds its entity (CreateEntity):
//
//   TDFView              one per registered data-field class: the class answers for it and its
//                        constructor makes the field, over a TDPAttr data part.
//   TDFClassPanel        "Панель класса": a decoration panel with a data source of its own.
//   TDFGrid              "Таблица": a grid over a new list data source owned by the form.
//   TDFReportGrid        "Отчетная таблица": a report table with header, line and footer bands.
//   TDFRepTextVertTable  "Вертикальный список": a text-report list.
//
// The new data sources of the last four are linked to the wizard's data source as their master through
// the placed attribute. Each CreateEntity frees what it made when building fails and passes the error on.
// Container kinds: 1 desktop, 2 the area of one object, 3 a row of a list. UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/class_registry.h"
#include "foundation/text.h"
#include "scenario/data_part.h"

namespace kx {

struct TAtomClass;
class TCustomDataSource;
class TCustomScenarioEntity;
class TOMAttr;
class TOMAttrAddr;
class TOMTypeAddr;
class TScenarioEntity;
class TType;

inline constexpr std::string_view kElementOfNonArray = "IDE <> 0 and Struct <> vsArray";
inline constexpr std::string_view kPanelOutFuncNotSupported =
    "Создание панели с поддержкой функии выхода пока не поддерживается"_cp;
inline constexpr std::string_view kTableOutFuncNotSupported =
    "Создание таблицы с поддержкой функии выхода пока не поддерживается"_cp;
inline constexpr std::string_view kClassPanelViewCaption = "Панель класса"_cp;
inline constexpr std::string_view kGridViewCaption = "Таблица"_cp;
inline constexpr std::string_view kReportGridViewCaption = "Отчетная таблица"_cp;
inline constexpr std::string_view kRepTextListViewCaption = "Вертикальный список"_cp;
// The report table's height and its bands' heights, in pixels.
inline constexpr int32_t kPlacedReportTableHeight = 150, kPlacedReportBandHeight = 50;
// Value physics bits.
inline constexpr uint8_t kPhysicArrayBit = 0x80, kPhysicListMask = 0x70;

// What a view is asked to show: the value physics byte (array bit 0x80, list kind in bits 4..6, method
// bit 0x08, interval bit 0x04), the value class (an atom class; the data address for a relation) and the
// value type (for a placement through an output function, the function's result).
struct TPlaceValueDescriptor {
  uint8_t Physic = 0;
  const TAtomClass* ValueClass = nullptr;
  const TType* ValueType = nullptr;

  uint8_t ListKind() const { return (Physic >> 4) & 7; }
  // The descriptor the data-field classes' own tests read.
  TValueDescriptor ForDataField() const;
};

// What CreateEntity is given, in order.
struct TPlacement {
  TCustomDataSource* DataSource = nullptr;  // the wizard's
  TCustomScenarioEntity* Parent = nullptr;
  const TOMAttrAddr* Address = nullptr;
  const TOMTypeAddr* RefinedClass = nullptr;  // none when not refined
  int32_t OutFunc = 0;                        // 0: none
};

class TPlaceAttrView : public TObject {
  KX_CLASS(TPlaceAttrView, TObject)

 public:
  // ---- virtual operations, in slot order
  virtual void GetCaption(std::string& text) const = 0;
  virtual void GetImage(std::string& text) const = 0;
  virtual bool Supports(const TPlaceValueDescriptor& descriptor) const = 0;
  virtual bool AllowedIn(const TCustomScenarioEntity* parent) const = 0;
  // The new entity, built, a child of the placement's parent.
  virtual TScenarioEntity* CreateEntity(const TPlacement& placement) = 0;
  virtual int32_t GetOrder() const = 0;

  std::string Caption() const {
    std::string text;
    GetCaption(text);
    return text;
  }
};

using TPlaceViewList = std::vector<std::unique_ptr<TPlaceAttrView>>;
using TPlaceViewRefs = std::vector<TPlaceAttrView*>;

class TDFView : public TPlaceAttrView {
  KX_CLASS(TDFView, TPlaceAttrView)

 public:
  // The data-field class (a descendant of TEditableDataFieldCustom); a throwaway instance answers the
  // class-level questions.
  explicit TDFView(const TClassInfo& fieldClass);
  ~TDFView() override;
  void GetCaption(std::string& text) const override;
  void GetImage(std::string& text) const override;
  bool Supports(const TPlaceValueDescriptor& descriptor) const override;
  bool AllowedIn(const TCustomScenarioEntity* parent) const override;
  // The field under the parent with a TDPAttr over a copy of the address (its date picker preselected for
  // a date, OutFunc set), a refined reference button's successor class, bound and built.
  TScenarioEntity* CreateEntity(const TPlacement& placement) override;
  int32_t GetOrder() const override;
  const TClassInfo& FieldClass() const { return *class_; }

 private:
  const TClassInfo* class_;
  std::unique_ptr<TCustomScenarioEntity> probe_;
};

class TDFClassPanel : public TPlaceAttrView {
  KX_CLASS(TDFClassPanel, TPlaceAttrView)

 public:
  void GetCaption(std::string& text) const override { text = kClassPanelViewCaption; }
  void GetImage(std::string& text) const override { text = "panel:classes"; }
  bool Supports(const TPlaceValueDescriptor& descriptor) const override;
  bool AllowedIn(const TCustomScenarioEntity* parent) const override;
  TScenarioEntity* CreateEntity(const TPlacement& placement) override;
  int32_t GetOrder() const override { return 2; }
};

class TDFGrid : public TPlaceAttrView {
  KX_CLASS(TDFGrid, TPlaceAttrView)

 public:
  void GetCaption(std::string& text) const override { text = kGridViewCaption; }
  void GetImage(std::string& text) const override { text = "grid"; }
  bool Supports(const TPlaceValueDescriptor& descriptor) const override;
  bool AllowedIn(const TCustomScenarioEntity* parent) const override;
  TScenarioEntity* CreateEntity(const TPlacement& placement) override;
  int32_t GetOrder() const override { return 2; }
};

class TDFReportGrid : public TPlaceAttrView {
  KX_CLASS(TDFReportGrid, TPlaceAttrView)

 public:
  void GetCaption(std::string& text) const override { text = kReportGridViewCaption; }
  void GetImage(std::string& text) const override { text = "grid"; }
  bool Supports(const TPlaceValueDescriptor& descriptor) const override;
  bool AllowedIn(const TCustomScenarioEntity* parent) const override;
  TScenarioEntity* CreateEntity(const TPlacement& placement) override;
  int32_t GetOrder() const override { return 2; }
};

class TDFRepTextVertTable : public TPlaceAttrView {
  KX_CLASS(TDFRepTextVertTable, TPlaceAttrView)

 public:
  void GetCaption(std::string& text) const override { text = kRepTextListViewCaption; }
  void GetImage(std::string& text) const override { text = "grid"; }
  bool Supports(const TPlaceValueDescriptor& descriptor) const override;
  bool AllowedIn(const TCustomScenarioEntity* parent) const override;
  TScenarioEntity* CreateEntity(const TPlacement& placement) override;
  int32_t GetOrder() const override { return 2; }
};

// One TDFView per registered data-field class in registration order, then the class panel, the grid,
// the report table and the text-report list.
TPlaceViewList MakePlaceViews();

// The model attribute at the address; none for an invalid or textual address or one the model lacks.
TOMAttr* PlacedAttr(const TOMAttrAddr* address);

// The descriptor of the attribute at the address: value class and physics of the attribute (array bit
// cleared for an element, which a non-array refuses with kElementOfNonArray), or those of the output
// function's result for it. An unknown function raises. False when the attribute is unknown.
bool BuildPlaceDescriptor(const TOMAttrAddr& address, int32_t outFunc, TPlaceValueDescriptor& descriptor);

// The views that support the attribute at the address (element `element`) and may go inside the parent,
// in ascending order (stable among equal orders); none without a value class.
TPlaceViewRefs FindViewsForAttr(const TPlaceViewList& views, const TOMAttrAddr& address, int32_t element,
                                const TCustomScenarioEntity* parent, int32_t outFunc);

}  // namespace kx
