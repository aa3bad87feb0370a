#pragma once
// The object map's dialogs and pages (the map itself is reports/dmap.h):
//   TDMapElemTree               the element templates among the children of a scheme resource, as a
//                               flat striped list; a refill keeps the selected item's position
//   TDMapSelectElemKindDialog   "Выбор элемента для размещения на схеме": OK only while a template is
//                               selected (also by a double click and Enter); "Параметры размещения"
//                               edits the placing grid when the dialog was given one
//   TPutElemOptionsDialog       "Настройка размещения элементов": the seven values of the placing grid
//   TDMapUserPropPanel          the run-time page "Карта объектов": page size in pixels and background
//   TDMapPropPanel              the design page "Карта объектов": the scheme resource
// UI thread only.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "controls/kx_tree.h"
#include "foundation/text.h"
#include "reports/dmap.h"
#include "scenario/scenario_entity.h"

namespace kx {

class TKxCheckBox;
class TKxData;
class TKxImage;
class TKxImagePanel;
class TKxSpinEdit;
class TKxToolBar;

inline constexpr std::string_view kSelectElemKindCaption = "Выбор элемента для размещения на схеме"_cp;
inline constexpr std::string_view kPutElemOptionsButton = "Параметры размещения"_cp;
inline constexpr std::string_view kPutElemOptionsCaption = "Настройка размещения элементов"_cp;
inline constexpr std::string_view kDMapUserPropsDialogName = "TDMapUserPropsDialog";
inline constexpr std::string_view kDMapLoadPicture = "Загрузить изображение из файла"_cp;
inline constexpr std::string_view kDMapClearPicture = "Очистить изображение"_cp;
inline constexpr std::string_view kDMapResourceCaption = "ресурс схемы"_cp;
inline constexpr std::string_view kDMapOpenResource = "Открыть ресурс"_cp;

class TDMapElemTree : public TKxTree {
  KX_CLASS(TDMapElemTree, TKxTree)
 public:
  explicit TDMapElemTree(platform::TComponent* owner);
  // Lists the templates of the resource (none empties the list), every item expanded; the item at the
  // position of the selected one before (the index at each level) is selected again.
  void Fill(const TCustomScenarioEntity* resource);
  // The selected item's template; none.
  TCustomDMapAttr* SelectedTemplate() const;

 private:
  std::vector<TCustomDMapAttr*> listed_;  // the templates of the items, in item order (not owned)
};

class TDMapSelectElemKindDialog : public TKxPropDialog {
  KX_CLASS(TDMapSelectElemKindDialog, TKxPropDialog)
 public:
  explicit TDMapSelectElemKindDialog(platform::TComponent* owner);
  ~TDMapSelectElemKindDialog() override;
  // The resource whose templates are offered and the placing grid the options button edits (either may
  // be none; neither is owned).
  void Setup(const TCustomScenarioEntity* resource, TPutElemParams* grid);
  void FirstShow() override;
  TDMapElemTree* Tree() const { return tree_; }
  TKxButton* OptionsButton() const { return options_; }
  TCustomDMapAttr* SelectedTemplate() const { return tree_->SelectedTemplate(); }
  // "Параметры размещения": the grid's dialog; nothing without a grid.
  void EditPlacingGrid();
  void UpdateOk();

 private:
  TDMapElemTree* tree_ = nullptr;
  TKxButton* options_ = nullptr;
  const TCustomScenarioEntity* resource_ = nullptr;
  TPutElemParams* grid_ = nullptr;
};

class TPutElemOptionsDialog : public TKxPropDialog {
  KX_CLASS(TPutElemOptionsDialog, TKxPropDialog)
 public:
  explicit TPutElemOptionsDialog(platform::TComponent* owner);
  // Shows the grid's values (not owned; OK writes them back).
  void SetParams(TPutElemParams* grid);
  void Apply() override;
  TKxSpinEdit* WidthEdit() const { return spins_[0]; }
  TKxSpinEdit* HeightEdit() const { return spins_[1]; }
  TKxSpinEdit* SpaceXEdit() const { return spins_[2]; }
  TKxSpinEdit* SpaceYEdit() const { return spins_[3]; }
  TKxSpinEdit* CountXEdit() const { return spins_[4]; }
  TKxSpinEdit* CountYEdit() const { return spins_[5]; }
  TKxCheckBox* UseYBox() const { return useY_; }

 private:
  TPutElemParams* grid_ = nullptr;
  TKxSpinEdit* spins_[6] = {};
  TKxCheckBox* useY_ = nullptr;
};

// Runs the element-kind dialog for the map, anchored at it: the chosen template, or none on Cancel.
TCustomDMapAttr* ChooseDMapElementKind(TDMap& map);
// Runs the placing grid's dialog; true on OK.
bool EditPutElemParams(TPutElemParams& grid);

class TDMapUserPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TDMapUserPropPanel, TKxPropPanelCustom)
 public:
  explicit TDMapUserPropPanel(platform::TComponent* owner);
  ~TDMapUserPropPanel() override;
  // The page size in pixels and a copy of the background (none: no picture).
  void SetValues(TPoint size, const TKxImage* picture);
  void LoadValues() override;
  // The rounded spin values become the size.
  void ApplyChanges() override;
  TPoint Size() const { return size_; }
  const TKxImage* Picture() const { return picture_.get(); }
  // A file dialog, then the file imported as an image; errors of the file pass on.
  void LoadPicture();
  void LoadPictureFile(const std::string& fileName);
  void ClearPicture();
  TKxSpinEdit* WidthEdit() const { return width_; }
  TKxSpinEdit* HeightEdit() const { return height_; }
  TKxAction* LoadAction() const { return load_; }
  TKxAction* ClearAction() const { return clear_; }
  TKxImagePanel* PicturePanel() const { return panel_; }

 private:
  void ShowPicture();
  TPoint size_;
  std::unique_ptr<TKxImage> picture_;
  TKxSpinEdit* width_ = nullptr;
  TKxSpinEdit* height_ = nullptr;
  TKxAction* load_ = nullptr;
  TKxAction* clear_ = nullptr;
  TKxImagePanel* panel_ = nullptr;
};

// The design page of the map: the scheme resource chosen among the forms of the map type.
class TDMapPropPanel : public TSEPropPanel {
  KX_CLASS(TDMapPropPanel, TSEPropPanel)
 public:
  explicit TDMapPropPanel(platform::TComponent* owner);
  ~TDMapPropPanel() override;
  void LoadValues() override;
  // The map takes a copy of the page's settings.
  void ApplyChanges() override;
  // "Шаблон": the selection dialog over every form of the map type; a choice becomes the page's.
  void ChooseResource();
  // The page's copy of the settings takes the address and shows it.
  void SetResource(const TOMFormAddr* address);
  // "Открыть ресурс": opens the resource form for editing when its address is valid.
  void OpenResource();
  const TOMFormAddr* Resource() const { return resource_.get(); }
  TKxData* ResourceEdit() const { return edit_; }
  // Opens a form for editing (the session's designer unless a test installs its own).
  using TOpenFormFunc = std::function<void(const TOMFormAddr& address)>;
  static TOpenFormFunc& OpenFormHook();

 private:
  TDMap* Map() const;
  std::unique_ptr<TOMFormAddr> resource_;
  TKxData* edit_ = nullptr;
  TKxButton* open_ = nullptr;
};

}  // namespace kx
