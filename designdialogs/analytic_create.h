#pragma once
// TOMAnalyticCreate, "Создать аналитический атрибут": creates in one step an analytic attribute of a
// class, a list attribute computed from a source reached along a route from the class. A source that is
// a single value is keyed by a second route from the class the source route reaches; a source that is a
// list brings its own key. A totalization ("Тотализационная аналитика") sums numbers per key
// (TInFunc_AdditiveAnalytic), any other analytic collects the values (TInFunc_ListOfValues).
//
// The source is picked from the union of two scans from the class, two levels deep through list
// attributes: the single values (numbers only for a totalization) and the list elements. The key is
// picked from one level of the reached class's plain values, never the source's own attribute. Apply
// makes, inside one level of the outward model's update, the external list attribute and its source
// along the route on the calculation's first parameter; any refusal cancels the level, so nothing of
// the attribute or its source is left, and the dialog stays open.
//
// The dialog owns the class address and both routes. User-interface thread only; the global metadata
// constructor must be published and the outward object model open.
#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/dialogs.h"
#include "foundation/text.h"

namespace kx {

class TAttr;
class TKxCheckBox;
class TKxData;
class TKxEdit;
class TMetaRoute;
class TMetaRouteTree;
class TOMAttrAddr;
class TOMTypeAddr;
class TType;

inline constexpr std::string_view kAnalyticCreateCaption = "Создать аналитический атрибут"_cp;
inline constexpr std::string_view kAnalyticTotalCaption = "Тотализационная аналитика"_cp;
inline constexpr std::string_view kAnalyticSourceCaption = "Выбор источника значения"_cp;
inline constexpr std::string_view kAnalyticKeyCaption = "Выбор ключа"_cp;
inline constexpr std::string_view kAnalyticSourceFirst = "Сперва необходимо указать источник"_cp;
inline constexpr std::string_view kAnalyticKeyFirst = "Сперва необходимо указать ключ"_cp;
inline constexpr std::string_view kAnalyticSourceLost = "Источник аналитики не найден в модели"_cp;
inline constexpr std::string_view kAnalyticNoKeyNeeded = "ключ не нужен"_cp;
inline constexpr std::string_view kAnalyticLogChannel = "OMAttrDialogs";
// How deep the source routes go (through one list to a value of the class it reaches).
inline constexpr int32_t kAnalyticSourceDepth = 2;

class TOMAnalyticCreate : public TKxPropDialog {
  KX_CLASS(TOMAnalyticCreate, TKxPropDialog)

 public:
  explicit TOMAnalyticCreate(platform::TComponent* owner);
  ~TOMAnalyticCreate() override;

  // The owner class (taken over).
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* TypeAddr() const { return owner_.get(); }

  void FirstShow() override;
  // Makes the list attribute and its route source in one update level; CreatedAddr names it after.
  // Without a source raises "Сперва необходимо указать источник", a single source without a key
  // "Сперва необходимо указать ключ", both before anything changes.
  void Apply() override;

  // "Источник": the route picker over the merged source scans; after OK the chosen route becomes the
  // source, the key is cleared.
  void PickSource();
  // "Ключ": refuses without a source; a source ending in a list needs no key (a log line, nothing
  // opens); otherwise the route picker over the key scan of the reached class.
  void PickKey();
  // "Тотализационная аналитика" toggled: both routes are cleared.
  void TotalToggled();

  // The union of the two source scans from the owner class (single values, then list elements).
  std::unique_ptr<TMetaRouteTree> BuildSourceTree() const;
  // The key scan from the class the source route reaches; none without a source.
  std::unique_ptr<TMetaRouteTree> BuildKeyTree() const;

  // The routes (taken over; none clears). A new source clears the key. Both show the routes.
  void SetSourceRoute(std::unique_ptr<TMetaRoute> route);
  void SetKeyRoute(std::unique_ptr<TMetaRoute> route);
  const TMetaRoute* SourceRoute() const { return source_.get(); }
  const TMetaRoute* KeyRoute() const { return key_.get(); }
  // "Источник" relative to the owner class, "Ключ" relative to the class the source reaches.
  void ShowRoutes();

  const TOMAttrAddr* CreatedAddr() const { return created_.get(); }
  TKxEdit* NameEdit() const { return name_; }
  TKxCheckBox* TotalBox() const { return total_; }
  TKxData* SourceEdit() const { return sourceEdit_; }
  TKxData* KeyEdit() const { return keyEdit_; }

 private:
  TType* OwnerType() const;
  // The class the source route reaches and its final attribute; none when the route does not walk.
  TType* ResolveSource(TAttr** attr) const;

  std::unique_ptr<TOMTypeAddr> owner_;
  std::unique_ptr<TMetaRoute> source_;
  std::unique_ptr<TMetaRoute> key_;
  std::unique_ptr<TOMAttrAddr> created_;
  TKxEdit* name_ = nullptr;
  TKxCheckBox* total_ = nullptr;
  TKxData* sourceEdit_ = nullptr;
  TKxData* keyEdit_ = nullptr;
};

}  // namespace kx
