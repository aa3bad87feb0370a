#pragma once
// The object search field: a text data part that designers put into an edit field. The user types a
// text; the part sends it with its attribute address to the server half of its data source as a search
// (command 13) and refreshes the data source, whose current object then becomes the object of the list
// whose attribute has that value. The server's refusals ("Источник данных не списковый. Поиск не
// возможен.", "Не доступен список для поиска", "Ссылка мастера должна быть обратной") reach the user
// and the current object stays.
//
//   TDPSearch               valid exactly with a valid attribute address; without one it has no value,
//                           so typing does nothing. It never opens a modification of its data source.
//                           Saved form: the base part's, then "AttrAddr" (an address value cell, when
//                           set); a damaged address loads as none (logged).
//   TDPSearchPropPanel      the attribute, chosen over the data source's class.
//   TObjectSearcherPlugin   the design action "PlaceSearchAction"; TSearchActionMapper offers it on a
//                           design form or a decor panel while no constructor desktop shows.
// Log channel "DP_Search". UI thread only.
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/data_part.h"
#include "scenario/sc_selection.h"

namespace kx {

class IEntitySession;
class TDEditField;
class TDesignAction;
class TKxData;
class TOMAttrAddr;

inline constexpr std::string_view kSearchChannel = "DP_Search";
inline constexpr std::string_view kKeySearchAttrAddr = "AttrAddr";
inline constexpr std::string_view kSearchKindCaption = "Поиск объекта"_cp;
inline constexpr std::string_view kSearchKindDescription = "Осуществляет поиск и позиционирование на объекте"_cp;
inline constexpr std::string_view kSearchCaptionPrefix = "Поиск по "_cp;
inline constexpr std::string_view kSearchPluginCaption = "Поиск объекта"_cp;
inline constexpr std::string_view kSearchPluginDescription = "Компонент поиска и позиционирования на объекте по строке"_cp;
inline constexpr std::string_view kSearchPluginGroup = "Дизайн"_cp;
inline constexpr std::string_view kSearchPluginImage = "classes";
inline constexpr std::string_view kPlaceSearchActionName = "PlaceSearchAction";
inline constexpr std::string_view kPlaceSearchActionCaption = "Разместить поиск"_cp;
inline constexpr std::string_view kSearchNoDataSource = "Нет источника данных"_cp;
inline constexpr std::string_view kSearchPageAttr = "Атрибут"_cp;

class TDPSearch : public TDPCustomText {
  KX_CLASS(TDPSearch, TDPCustomText)

 public:
  explicit TDPSearch(platform::TComponent* owner);
  ~TDPSearch() override;

  bool IsValid() const;
  bool CanEdit() const override { return IsValid(); }
  bool AcceptsText() const override { return IsValid(); }
  // An empty string value with a valid address; none otherwise.
  std::unique_ptr<TAtomVal> CreateValue() override;
  // "Поиск по "<the attribute's caption>"".
  void GetSourceCaption(std::string& text) const override;
  void KindCaption(std::string& text) const override { text = kSearchKindCaption; }
  void KindDescription(std::string& text) const override { text = kSearchKindDescription; }
  const TClassInfo* PropPanelClass() const override;
  // After the base step (run mode only): the text searched through the data source, which is refreshed.
  void WriteValue() override;
  void SaveToMaker(TObjMaker& record) override;
  void LoadFromMaker(TObjMaker& record) override;

  const TOMAttrAddr* GetAttrAddr() const { return attr_.get(); }
  // Takes the address over (the previous one goes).
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);

 private:
  std::unique_ptr<TOMAttrAddr> attr_;
};

class TDPSearchPropPanel : public TDataPartPropPanel {
  KX_CLASS(TDPSearchPropPanel, TDataPartPropPanel)

 public:
  explicit TDPSearchPropPanel(platform::TComponent* owner);
  ~TDPSearchPropPanel() override;
  // The part's address shown.
  void LoadValues() override;
  // The part takes a copy of the shown address.
  void ApplyChanges() override;
  // "В источнике данных не назначен класс" when the part's data source has no valid class; else the
  // entity chooser over that class; a choice is shown.
  void ChooseAttribute();
  const TOMAttrAddr* ShownAttr() const { return shown_.get(); }
  TKxData* AttrEdit() const { return attr_; }

 private:
  TDPSearch* Part() const { return dynamic_cast<TDPSearch*>(GetDataPart()); }
  void Show(std::unique_ptr<TOMAttrAddr> address);
  std::unique_ptr<TOMAttrAddr> shown_;
  TKxData* attr_ = nullptr;
};

class TObjectSearcherPlugin : public TCoreClientPlugin {
  KX_CLASS(TObjectSearcherPlugin, TCoreClientPlugin)

 public:
  explicit TObjectSearcherPlugin(platform::TComponent* owner);
  void SessionStarted() override;
  // An edit field with a search part without attribute under the selected entity, bound to the first
  // data source of the entity or of its nearest parent with any ("Нет источника данных" without),
  // placed at the selection point and shown and focused; a failure frees it and passes the error on.
  // None without a selected entity.
  static TDEditField* PlaceSearch(IEntitySession& session);
  TDesignAction* PlaceAction() const { return place_; }

 private:
  TDesignAction* place_ = nullptr;
};

class TSearchActionMapper : public TCustomActionMapper {
  KX_CLASS(TSearchActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// Registers the part, the plugin and the mapper (once each).
void RegisterObjectSearch();

}  // namespace kx
