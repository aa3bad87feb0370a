#pragma once
// The Gantt tree's design side: the property-grid adapters of the chart and of a band definition, and
// the label-place property with its list editor.
//
// TGanttTreePropAdapter serves whatever holds a Gantt chart (IGanttChartOwner): the marker colour.
// TDPGanttBandPropAdapter serves band definitions (TGanttBand): the band's colour and visibility, the
// label's visibility, template and place, and the label options' font (name, size, colour, bold,
// italic) and shadow style. Values outside what a field holds are limited (a label place outside 0..2
// is refused with kGanttLabelPlaceRange, a font size is kept within 1..1638). UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/combo_box.h"
#include "controls/tree_page_dialog.h"
#include "dataparts/dp_tree_pages.h"
#include "scenario/client_application.h"
#include "scenario/com_prop_adapter.h"
#include "scenario/sc_selection.h"
#include "scenario/scenario_entity.h"

namespace kx {

class IVisualEditor;
class TGanttBand;
class TKxImagePanel;
class TKxCheckBox;
class TKxEdit;
class TKxSpinEdit;
class TKxTree;
class TSelectDataPartPropPanel;
class TClDataSource;
class TDesignAction;
class TDPGanttTree;
class TDPTreeItemGantt;
class TKxAction;
class TKxPopupMenu;
class TKxToolBar;

// ---- entry ids
inline constexpr std::string_view kGanttCurDateColorId = "B2CB44016C794FFD8C10B2ED08F11558";
inline constexpr std::string_view kGanttBandColorId = "D70CABC97E8D4960BF1989042C935D6E";
inline constexpr std::string_view kGanttBandShowId = "D0137824ABFE450A8373605BB51DB98A";
inline constexpr std::string_view kGanttLabelShowId = "6493922BFFD14CD6BD7D73AC42E29961";
inline constexpr std::string_view kGanttLabelTemplateId = "AD04EA34AD0041F6B9AE54B8108A9B52";
inline constexpr std::string_view kGanttLabelPlaceId = "35703295123B47BDA185EB3DAD26307C";
inline constexpr std::string_view kGanttFontNameId = "1070CD5EA8A5412C9D6192ECD77AB6F4";
inline constexpr std::string_view kGanttFontSizeId = "EA05D184065A4A028A5CF881C5BEFBC3";
inline constexpr std::string_view kGanttFontColorId = "C61CF985EB574DA4A29C9ECC802A6AB1";
inline constexpr std::string_view kGanttFontBoldId = "B6A985282F7C44098786E5459CB926EB";
inline constexpr std::string_view kGanttFontItalicId = "806A5D2AB01C42A8965CC3F5D0972F63";
inline constexpr std::string_view kGanttLabelShadowId = "7E2EC5D08002468FAA6D7FFDC3C9E627";

inline constexpr std::string_view kGanttLabelPlaceRange = "Размещение подписи вне допустимых пределов"_cp;
inline constexpr int32_t kGanttMaxFontSize = 1638;

// The label-place property: a choice of 0 "Слева", 1 "Справа", 2 "Внутри по центру", image
// "format-left", stored as an integer cell.
struct TCPropLabelPos : TComPropCustom {
  TCPropLabelPos(std::string_view id, std::string_view caption, std::string_view category);
  // The image of a choice ("format-left", "format-right", "format-center"); empty for another value.
  static std::string_view ChoiceImage(int32_t value);
};

// The editor of a label place: a combo box 21 pixels high listing the three places; the chosen item's
// index is the value.
class TLabelPlaceListEditor : public TKxComboBox {
  KX_CLASS(TLabelPlaceListEditor, TKxComboBox)

 public:
  explicit TLabelPlaceListEditor(platform::TComponent* owner);
  // -1 when nothing is chosen.
  int32_t Value() const;
  // A value outside 0..2 chooses nothing.
  void SetValue(int32_t value);
};

class TGanttTreePropAdapter : public TComPropAdapter {
  KX_CLASS(TGanttTreePropAdapter, TComPropAdapter)

 public:
  bool Serves(const TObject& object) const override;
  std::vector<TComPropCustom> Entries() const override;
  // Without a built chart the colour reads as the chart's initial one and a change raises.
  int64_t GetValue(TObject& object, std::string_view id) const override;
  void SetValue(TObject& object, std::string_view id, int64_t value) const override;
};

class TDPGanttBandPropAdapter : public TComPropAdapter {
  KX_CLASS(TDPGanttBandPropAdapter, TComPropAdapter)

 public:
  bool Serves(const TObject& object) const override;
  std::vector<TComPropCustom> Entries() const override;
  // The label template carries the value kind and the display template of the band's label part, when
  // the band has one.
  std::vector<TComPropCustom> EntriesFor(TObject& object) const override;
  int64_t GetValue(TObject& object, std::string_view id) const override;
  void SetValue(TObject& object, std::string_view id, int64_t value) const override;
  // The label template and the font name.
  std::string GetTextValue(TObject& object, std::string_view id) const override;
  void SetTextValue(TObject& object, std::string_view id, std::string_view value) const override;
};

inline constexpr std::string_view kGanttPagesChannel = "DP_GanttTree";
inline constexpr std::string_view kGanttBandDialogCaption = "Свойства диапазона"_cp;
inline constexpr std::string_view kGanttBandImage = "vector_active";
inline constexpr std::string_view kGanttBandMainPage = "Основные"_cp;
inline constexpr std::string_view kGanttBandVisualPage = "Визуальные свойства"_cp;
inline constexpr std::string_view kGanttBandPartsEntry = "Диапазон"_cp;
inline constexpr std::string_view kGanttBandNameCaption = "Название диапазона (Например, \"план\", \"факт\")"_cp;
inline constexpr std::string_view kGanttAddOneDayCaption = "Добавить 1 день к последней дате"_cp;
inline constexpr std::string_view kGanttMoveLeftCaption = "Разрешить двигать левую границу"_cp;
inline constexpr std::string_view kGanttMoveRightCaption = "Разрешить двигать правую границу"_cp;
inline constexpr std::string_view kGanttMouseTransparentCaption = "Прозрачен для мышки"_cp;
inline constexpr std::string_view kGanttVertGroupCaption = "Координаты по вертикали"_cp;
inline constexpr std::string_view kGanttVertAutoCaption = "Располагать автоматически"_cp;
inline constexpr std::string_view kGanttVertTopCaption = "Верхняя граница в %"_cp;
inline constexpr std::string_view kGanttVertBottomCaption = "Нижняя граница в %"_cp;
inline constexpr std::string_view kGanttBandPartPages[5] = {"Начало"_cp, "Конец"_cp, "Подпись"_cp, "Цвет"_cp,
                                                            "Разрешить перемещение"_cp};
inline constexpr std::string_view kGanttPropColumn = "Свойство"_cp;
inline constexpr std::string_view kGanttValueColumn = "Значение"_cp;

// The band's visual properties: a preview of the band (its colour behind its label's font and style)
// edited by the visual property editor's selectors (background colour, font, alignment and shadow) when
// the design dialogs make them, and below it every entry of the band adapter with its value as text (a
// colour as $BBGGRR, a boolean as "Да"/"Нет", a choice as its text, a template its own text or, while
// that is empty, the label part's display template). Applying gives the band the preview's colour, font
// and text style. With the designer's property grid in place of the list, the preview follows what the
// grid changes.
class TGanttBandVisualPage : public TKxPropPanelCustom {
  KX_CLASS(TGanttBandVisualPage, TKxPropPanelCustom)

 public:
  explicit TGanttBandVisualPage(platform::TComponent* owner);
  ~TGanttBandVisualPage() override;
  void SetBand(TGanttBand* band) { band_ = band; }
  void LoadValues() override;
  void ApplyChanges() override;
  TKxTree* List() const { return list_; }
  TKxImagePanel* Preview() const { return preview_; }
  // The designer's property editor over the band (scenario/designer_faces.h), shown in place of the
  // list while the designer's tools are installed; none without them (the list then shows the entries
  // read-only) or when making it failed (logged).
  TKxPropPanelCustom* PropEditor() const { return editor_; }

 private:
  // What the preview gives the band on applying: written back only when it differs from what was
  // loaded, so that a change made through the property editor in between is kept.
  struct TLook {
    platform::TColor Color = 0;
    platform::TFont Font;
    TTextStyle Style = 0;
  };
  TLook LookOf(TKxImagePanel& panel) const;
  void ShowPropEditor();
  // The grid changed the band: the preview takes the band's colour, font and style, each unless the
  // selectors changed it since the last load.
  void FollowBand();

  TGanttBand* band_ = nullptr;
  TKxImagePanel* preview_ = nullptr;
  std::vector<std::unique_ptr<IVisualEditor>> selectors_;
  TKxTree* list_ = nullptr;
  TKxPropPanelCustom* editor_ = nullptr;  // owned by the page
  TGanttBand* editorBand_ = nullptr;       // the band the editor shows
  TLook loaded_;
};

// "Свойства диапазона": edits one band definition. Shown: the controls take the band's values
// (automatic placement on when the vertical range is (0, 0)); OK: the name, the five data parts (each
// page gives up its part), AddOneDay, MouseTransparent, AllowedMoves from the two edge boxes and the
// vertical range: (0, 0) with automatic placement, else the two percentages ordered top first.
class TDPGanttBandPropDialog : public TKxTreePageDialog {
  KX_CLASS(TDPGanttBandPropDialog, TKxTreePageDialog)

 public:
  explicit TDPGanttBandPropDialog(platform::TComponent* owner);
  // The band edited (not owned); the data source offered to new parts.
  void SetBand(TGanttBand* band, TClDataSource* dataSource);
  void Apply() override;

  TKxEdit* NameEdit() const { return name_; }
  TKxCheckBox* AddOneDayBox() const { return addOneDay_; }
  TKxCheckBox* MoveLeftBox() const { return moveLeft_; }
  TKxCheckBox* MoveRightBox() const { return moveRight_; }
  TKxCheckBox* TransparentBox() const { return transparent_; }
  TKxCheckBox* AutoBox() const { return auto_; }
  TKxSpinEdit* TopEdit() const { return top_; }
  TKxSpinEdit* BottomEdit() const { return bottom_; }
  TSelectDataPartPropPanel* PartPage(int which) const { return parts_[which]; }
  TGanttBandVisualPage* VisualPage() const { return visual_; }

 private:
  void AutoChanged();
  TGanttBand* band_ = nullptr;
  TKxEdit* name_ = nullptr;
  TKxCheckBox *addOneDay_ = nullptr, *moveLeft_ = nullptr, *moveRight_ = nullptr, *transparent_ = nullptr,
              *auto_ = nullptr;
  TKxSpinEdit *top_ = nullptr, *bottom_ = nullptr;
  TGanttBandVisualPage* visual_ = nullptr;
  TSelectDataPartPropPanel* parts_[5] = {};
};

// The two adapters into PropAdapterClasses (each once).
void RegisterGanttTreeAdapters();

// ---- design plugin and mapper

inline constexpr std::string_view kGanttPluginName = "Дерево Гантта"_cp;
inline constexpr std::string_view kPlaceGanttTreeAction = "PlaceGantTreeAction";
inline constexpr std::string_view kPlaceGanttTreeCaption = "Разместить диаграмму Ганнта"_cp;
inline constexpr uint8_t kGanttDesignActionKinds = 4;

class TGanttTreePlugin : public TCoreClientPlugin {
  KX_CLASS(TGanttTreePlugin, TCoreClientPlugin)

 public:
  explicit TGanttTreePlugin(platform::TComponent* owner);
  // The placing action joins the session's design actions.
  void SessionStarted() override;
  // A new Gantt tree under the selected entity, bound to the designer's selected data source, placed at
  // the selection's point, shown and focused; none without a selection. A failure frees it and passes on.
  TDPGanttTree* PlaceGanttTree(IEntitySession& session);
  TDesignAction* PlaceAction() const { return place_; }

 private:
  TDesignAction* place_ = nullptr;
};

// Allows the placing on a selected container entity of kind 2.
class TActionGanttTreeMapper : public TCustomActionMapper {
  KX_CLASS(TActionGanttTreeMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// ---- pages of the entity

inline constexpr std::string_view kGanttScaleNames[10] = {
    "Минуты"_cp, "Часы точно"_cp, "Часы"_cp, "Дни"_cp, "По два дня"_cp, "Недели"_cp, "Месяцы и кварталы"_cp,
    "Месяцы и полугодия"_cp, "Кварталы"_cp, "Полугодия"_cp};

// "Свойства диаграммы Гантта": the template tree (labels and Gantt lists) and the published scale
// ("Текущий масштаб", values 0..9). Apply gives the tree its templates, then the scale.
class TGanttTreePropPanel : public TTreeItemsPropPanelCustom {
  KX_CLASS(TGanttTreePropPanel, TTreeItemsPropPanelCustom)

 public:
  explicit TGanttTreePropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TKxComboBox* ScaleCombo() const { return scale_; }

 private:
  TKxComboBox* scale_ = nullptr;
};

// "Текущая дата диаграммы Гантта": the current-date part through a data-part selection page.
class TGanttTreeCurDatePropPanel : public TSEPropPanel {
  KX_CLASS(TGanttTreeCurDatePropPanel, TSEPropPanel)

 public:
  explicit TGanttTreeCurDatePropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TSelectDataPartPropPanel* Nested() const { return nested_; }

 private:
  TSelectDataPartPropPanel* nested_ = nullptr;
};

// ---- the bands of a list template

inline constexpr std::string_view kGanttBandsPageCaption = "Диапазоны"_cp;
inline constexpr std::string_view kGanttItemDialogCaption = "Свойства списка объектов"_cp;

// "Диапазоны": the template's bands (name or index in the band's colour, start and end sources) with
// "Добавить", "Изменить" (default), "Удалить", "Вверх", "Вниз". Edits the template at once.
class TDPGanttItemBandsPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TDPGanttItemBandsPropPanel, TKxPropPanelCustom)

 public:
  explicit TDPGanttItemBandsPropPanel(platform::TComponent* owner);
  void SetTemplate(TDPTreeItemGantt* item);
  void LoadValues() override;
  void ApplyChanges() override {}

  TGanttBand* SelectedBand() const;
  void AddBand();
  void EditSelected();
  void DeleteSelected();
  void MoveSelected(bool up);
  // Runs the band dialog on the band; true on OK. Tests replace it.
  std::function<bool(TGanttBand& band, TClDataSource* source)> EditBand;

  TKxTree* List() const { return list_; }
  TKxAction* AddAction() const { return add_; }
  TKxAction* EditAction() const { return edit_; }
  TKxAction* DeleteAction() const { return delete_; }
  TKxAction* UpAction() const { return up_; }
  TKxAction* DownAction() const { return down_; }

 private:
  void UpdateActions();
  void ShowBand(TKxTreeItem* item, TGanttBand& band);
  TDPTreeItemGantt* item_ = nullptr;
  TKxTree* list_ = nullptr;
  TKxToolBar* toolBar_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;
  TKxAction *add_ = nullptr, *edit_ = nullptr, *delete_ = nullptr, *up_ = nullptr, *down_ = nullptr;
};

// "Свойства списка объектов" of a Gantt list: the data tree's list and fields pages and the bands page,
// all editing the template.
class TDPGanttItemPropDialog : public TKxTreePageDialog {
  KX_CLASS(TDPGanttItemPropDialog, TKxTreePageDialog)

 public:
  explicit TDPGanttItemPropDialog(platform::TComponent* owner);
  void SetTemplate(TDPTreeItemGantt* item);
  TDPGanttItemBandsPropPanel* BandsPage() const { return bands_; }
  TDPDSListPropPanel* ListPage() const { return listPage_; }
  TDPFieldsPropPanel* FieldsPage() const { return fieldsPage_; }

 private:
  TDPDSListPropPanel* listPage_ = nullptr;
  TDPFieldsPropPanel* fieldsPage_ = nullptr;
  TDPGanttItemBandsPropPanel* bands_ = nullptr;
};

// The band dialog run modally on the application's desktop; true on OK.
bool EditGanttBand(TGanttBand& band, TClDataSource* source);

// The plugin into PluginClasses (when started), the mapper into ActionMapperClassList, the pages and
// the template's dialog into the tree's hooks, and the Gantt tree's classes (each once).
void RegisterGanttTreeDesign();

}  // namespace kx
