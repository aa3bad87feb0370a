#pragma once
// TKxschemeC2dEditor: the scheme editor that draws a scheme as report items on a report page.
//
// The editor builds, in a host panel, a row with a toolbar (new scheme, save, save as, open, page
// properties), a zoom combo and a history combo, and below it the page (2980 x 2100 report units of
// 0.1 mm, print rectangle (40, 50)-(2940, 2050), 75 % at start). The page selects, moves, resizes and
// zooms by itself; the editor decides which items exist and what they look like, offers the applicable
// scheme actions in the page's popup menu (rebuilt at every opening, never Save, Save as or Open) and
// runs them at the point the user right-clicked, in the coordinates of the box that will hold the new
// elements.
//
// Binding: every item made for an element keeps the element in its ElementReference, the element's
// Visual refers back to the item; the root's drawing object is the page itself (its Tag). Between
// actions the items hold the truth about places and looks: SaveVisuals copies each item's property
// record into its element's visual-properties cell before every action and save; LoadVisuals copies
// the cells back after a rebuild, so saved bounds, colours, frames and texts win over the defaults.
//
// Failures of actions and of loading through the history reach the caller with the drawing as it was.
// UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/kx_action.h"
#include "designdialogs/scheme_editor.h"
#include "reports/report_page.h"

namespace kx {

class TKxComboBox;
class TKxCustomPanel;
class TKxPopupMenu;
class TKxToolBar;
class TKxReportItem;

inline constexpr std::string_view kSchemeEditorChannel = "kxscheme_C2dEditor";
inline constexpr std::string_view kSchemePagePropsCaption = "Свойства страницы"_cp;
inline constexpr std::string_view kSchemeNewCaption = "Новая схема"_cp;
inline constexpr std::string_view kSchemeVisualPropsCaption = "Визуальные свойства"_cp;
inline constexpr std::string_view kSchemeSaveCaption = "Сохранить"_cp;
inline constexpr std::string_view kSchemeSaveAsCaption = "Сохранить как"_cp;
inline constexpr std::string_view kSchemeOpenCaption = "Открыть"_cp;
inline constexpr std::string_view kSchemeDefaultActionCaption = "Действие по-умолчанию"_cp;

// The page every scheme is drawn on (report units of 0.1 mm: a landscape A4 sheet).
inline constexpr int32_t kSchemePageWidth = 2980, kSchemePageHeight = 2100;
inline constexpr TRect kSchemePrintRect{40, 50, 2940, 2050};
// The grey of every new item's frame (red in the low byte).
inline constexpr uint32_t kSchemeFrameColor = 0x808080;
// The font colour of a scheme reference.
inline constexpr uint32_t kSchemeRefFontColor = 0xFF0000;

// A popup-menu action that runs one scheme action.
class TKxC2dEditorAction : public TKxAction {
  KX_CLASS(TKxC2dEditorAction, TKxAction)
 public:
  explicit TKxC2dEditorAction(platform::TComponent* owner) : TKxAction(owner) {}
  TKxschAction* SchemeAction = nullptr;
};

// The report page of the scheme editor: a report page that tells the editor after it has handled a
// right-button release (selection first, then the menu).
class TKxschemePage : public TKxReportPage {
  KX_CLASS(TKxschemePage, TKxReportPage)
 public:
  explicit TKxschemePage(platform::TComponent* owner) : TKxReportPage(owner) {}
  std::function<void(TPoint screenPoint)> OnRightButtonUp;

  // The zoom the user chose (1 for 100 %). The page draws at that zoom times the screen's scale, so
  // that a scheme at 75 % shows as large next to the controls at any scale.
  double SchemeZoom() const { return schemeZoom_; }
  void SetSchemeZoom(double zoom);
  // The screen's scale the page took (1 at the plain scale).
  double ScreenScale() const { return screenScale_; }

 protected:
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void ChangeScale(int num, int den) override;

 private:
  double schemeZoom_ = 1.0;
  double screenScale_ = 1.0;
};

class TKxschemeC2dEditor : public TKxschemeEditorCustom {
  KX_CLASS(TKxschemeC2dEditor, TKxschemeEditorCustom)
 public:
  // Builds the controls in the host panel (not owned); takes the store and the manager over. The host
  // calls Rebuild once afterwards.
  TKxschemeC2dEditor(TKxCustomPanel* host, std::unique_ptr<TKxschemeStore> store,
                     std::unique_ptr<TKxschemeManager> manager);
  // Frees every page item first, then the scheme.
  ~TKxschemeC2dEditor() override;

  // Redraws the whole scheme from the model.
  void Rebuild();
  // Saves the visuals, refreshes the parameters, runs the action, redraws what it asks for and
  // records the scheme's name in the history. Nothing without an action; a failing action redraws
  // nothing and passes on.
  void RunAction(TKxschAction* action);
  // Reads the selection from the page (the page's selection order), then the base's parameters.
  void UpdateParams() override;
  // Item property records into the elements' cells, and back.
  void SaveVisuals();
  void LoadVisuals();
  // The drawing object of the element: the page for the root, else a new item by kind.
  TObject* MakeVisual(TKxSchemeElementCustom& element);

  // ---- commands (toolbar, combos, popup, F3)
  void NewScheme();
  void SaveScheme();
  void SaveSchemeAs();
  void OpenSchemeFile();
  void ShowPageProperties();
  void ShowVisualProperties();
  // F3: the default action of a single selected element; nothing otherwise.
  void RunDefaultAction();
  // The zoom combo's choice, and a zoom typed as text ("150", "150%"): a text that is no positive number
  // keeps the zoom.
  void ZoomChanged();
  bool ApplyZoomText(std::string_view text);
  // The history combo's choice: opens that scheme unless it is the one shown.
  void HistoryChanged();
  void FillHistory();
  // Rebuilds the popup's items for the pointer's place (GetCursorPos), as before every opening.
  void PreparePopup();
  // The page's bounds-change handler: applies the bounds, then every relation point in the item's
  // subtree updates its arrow.
  void ItemBoundsChanging(TKxReportItem* item, TRect& rect);

  // ---- parts
  TKxCustomPanel* Host() const { return host_; }
  TKxschemePage* Page() const { return page_; }
  TKxToolBar* ToolBar() const { return toolBar_; }
  TKxComboBox* ZoomCombo() const { return zoom_; }
  TKxComboBox* HistoryCombo() const { return historyCombo_; }
  TKxPopupMenu* Popup() const { return popup_; }
  TKxAction* PagePropsAction() const { return pageProps_; }
  TKxAction* NewSchemeAction() const { return newScheme_; }
  TKxAction* VisualPropsAction() const { return visualProps_; }
  TKxAction* SaveAction() const { return save_; }
  TKxAction* SaveAsAction() const { return saveAs_; }
  TKxAction* OpenAction() const { return open_; }
  TKxAction* DefaultAction() const { return default_.get(); }

 private:
  void DrawToShow();
  // Forgets every element's drawing object (nothing before the first rebuild).
  void DetachVisualsSafely();
  void FreeItems();
  // Every element from the root down whose visual is a report item.
  template <class F>
  void ForEachItemElement(TKxSchemeElementCustom& element, F&& f);

  TKxCustomPanel* host_;
  TKxschemePage* page_ = nullptr;
  TKxToolBar* toolBar_ = nullptr;
  TKxComboBox* zoom_ = nullptr;
  TKxComboBox* historyCombo_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;
  TKxAction* pageProps_ = nullptr;
  TKxAction* newScheme_ = nullptr;
  TKxAction* visualProps_ = nullptr;
  TKxAction* save_ = nullptr;
  TKxAction* saveAs_ = nullptr;
  TKxAction* open_ = nullptr;
  // In the application's actions while the editor lives.
  std::unique_ptr<TKxAction> default_;
  // The popup's actions, remade at every opening.
  std::vector<std::unique_ptr<TKxC2dEditorAction>> popupActions_;
  bool firstRebuild_ = true;
  bool fillingHistory_ = false;
};

}  // namespace kx
