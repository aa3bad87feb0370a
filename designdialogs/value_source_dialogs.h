#pragma once
// The value-source dialogs: each fills one value-source description (construction/vsource.h) that the
// caller made and hands in as Source (not owned; it stays the caller's), and applies it on OK.
//
//   TOMConstSourceDialog     "Константа": the constant of a functional source. On the first show the
//                            parameter it feeds decides the editor: an image selector when the parameter
//                            takes the image type (mode 1, form "TOMConstSourceImageDialog"), the script
//                            editor when the parameter is captioned "скрипт" or "script" in any case
//                            (mode 2, "TOMConstSourceScriptDialog", the text edited as the file
//                            "local:\main.kxl"), else a memo (mode 0, "TOMConstSourceDialog"). An image
//                            is kept as the raw bytes of its cell in the constant's text.
//   TOMRouteSourceDialog     "Источник значения": the source route, the near and far parameter routes
//                            its output function asks for, the activity, and the open parameters the
//                            source brings along with their closings (changed in the model at once).
//   TOMDirectSourceDialog    "Выбор ссылочной зависимости": the route of a reference dependency.
//   TOMGroupingSourceDialog  "Группировочное соединение": source list route, key route, auto-creation.
//
// Routes are picked in the route picker (route_picker.h). Every change of the model runs inside one
// level of the outward model's update, cancelled on an error, which passes on (a raising Apply keeps the
// dialog open). User-interface thread only; the global metadata constructor must be published and the
// outward object model open.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "foundation/text.h"

namespace kx {

class IScriptEditorFace;
class TAddrList;
class TAttrAddr;
class TContext;
class TKxCheckBox;
class TKxComboBox;
class TKxData;
class TKxGroupBox;
class TKxImageSelector;
class TKxLabel;
class TKxMemo;
class TKxScrollBox;
class TMetaRoute;
class TType;
class TVFSLocal;
class TVFSRoot;
class TVSourceDirect;
class TVSourceFunc;
class TVSourceGrouping;
class TVSourceRoute;

inline constexpr std::string_view kValueSourceDialogsChannel = "ValueSourceDialogs";
inline constexpr std::string_view kConstSourceCaption = "Константа"_cp;
inline constexpr std::string_view kRouteSourceCaption = "Источник значения"_cp;
inline constexpr std::string_view kDirectSourceCaption = "Выбор ссылочной зависимости"_cp;
inline constexpr std::string_view kGroupingSourceCaption = "Группировочное соединение"_cp;
inline constexpr std::string_view kPickValueSourceCaption = "Выбор источника значения"_cp;
inline constexpr std::string_view kPickParamCaptionFormat = "Выбор параметра \"%s\""_cp;
inline constexpr std::string_view kCloseOpenParamCaption = "Закрытие открытого параметра значением"_cp;
inline constexpr std::string_view kPathNotEmpty = "Path.Len <> 0";
inline constexpr std::string_view kConstScriptPath = "local:\\main.kxl";
// Shown in the script box (and logged) when no designer is there to edit the script.
inline constexpr std::string_view kNoScriptEditorWithoutDesigner = "Нет конструктора: редактор скриптов недоступен"_cp;
// The tallest the route-source dialog's scroll box makes the dialog.
inline constexpr int32_t kRouteSourceMaxHeight = 500;
// How deep the route pickers of these dialogs scan.
inline constexpr int32_t kValueSourceRouteDepth = 2;

class TOMConstSourceDialog : public TKxPropDialog {
  KX_CLASS(TOMConstSourceDialog, TKxPropDialog)

 public:
  enum TConstMode : uint8_t { cmText = 0, cmImage = 1, cmScript = 2 };

  explicit TOMConstSourceDialog(platform::TComponent* owner);
  ~TOMConstSourceDialog() override;

  TVSourceFunc* Source = nullptr;

  // The mode the parameter decides (0 without a source or parameter).
  uint8_t DecideMode() const;
  uint8_t Mode() const { return mode_; }
  // Names the form after the mode, restores the state, fills the editor of the mode and the combos.
  void FirstShow() override;
  // The text of the mode's editor becomes the constant; the description is applied.
  void Apply() override;

  TKxMemo* ValueMemo() const { return memo_; }
  TKxImageSelector* ImageSelector() const { return image_; }
  TKxComboBox* ElementCombo() const { return element_; }
  TKxComboBox* ComplexCombo() const { return complex_; }
  // None unless mode 2 and the designer's tools are installed.
  IScriptEditorFace* ScriptEditor() const { return script_.get(); }
  TVFSRoot* FileSystem() const { return root_.get(); }
  // Why the script editor could not be shown (no designer's tools, or the editor raised while made or
  // opening the script); empty when it shows. The script box then shows this text, and applying keeps
  // the script as it was.
  const std::string& ScriptError() const { return scriptError_; }

 private:
  std::string ConstantText() const;
  void ShowImage(const std::string& text);
  void OpenScript(const std::string& text);
  void FillCombos();
  void FreeScript();
  void FreeScriptPanel();
  void ShowScriptError(std::string text);

  TKxMemo* memo_ = nullptr;
  TKxImageSelector* image_ = nullptr;
  TKxComboBox* element_ = nullptr;
  TKxComboBox* complex_ = nullptr;
  platform::TWinControl* scriptHost_ = nullptr;
  std::unique_ptr<TContext> context_;
  std::unique_ptr<TVFSLocal> local_;
  std::unique_ptr<TVFSRoot> root_;
  std::unique_ptr<IScriptEditorFace> script_;
  std::string scriptError_;
  TKxLabel* scriptErrorLabel_ = nullptr;  // in the script box; made on the first failure
  uint8_t mode_ = cmText;
};

// One open parameter shown in the route-source dialog.
struct TParamRec {
  std::unique_ptr<TAttrAddr> Addr;
};

class TOMRouteSourceDialog : public TKxPropDialog {
  KX_CLASS(TOMRouteSourceDialog, TKxPropDialog)

 public:
  explicit TOMRouteSourceDialog(platform::TComponent* owner);
  ~TOMRouteSourceDialog() override;

  TVSourceRoute* Source = nullptr;

  void FirstShow() override;
  // The activity from the combo; the description is applied.
  void Apply() override;

  // The three routes and the parameter edits the output function asks for.
  void ShowRoutes();
  // Picks the route of destination 0 (source), 1 (near parameter) or 3 (far parameter).
  void PickRoute(int destination);
  // Rebuilds the open parameters' edits; an element address with a path raises "Path.Len <> 0".
  void BuildOpenParams();
  // The button of an open parameter: removes its closing, or picks an attribute that closes it.
  void ParamButton(int index);
  // The scroll box's content height, at most 500, sets the dialog's height.
  void FitHeight();

  TKxData* SourceEdit() const { return source_; }
  TKxData* NearEdit() const { return near_; }
  TKxData* FarEdit() const { return far_; }
  TKxComboBox* ActivityCombo() const { return activity_; }
  TKxGroupBox* OpenParamsGroup() const { return params_; }
  TKxScrollBox* ScrollBox() const { return scroll_; }
  int ParamCount() const { return static_cast<int>(paramEdits_.size()); }
  TKxData* ParamEdit(int index) const { return paramEdits_.at(index); }
  const TParamRec& ParamRecord(int index) const { return *paramRecs_.at(index); }

 private:
  TType* ElementClass() const;
  void ShowClosing(int index);
  std::unique_ptr<TAddrList> Closings(int index) const;
  void RemoveClosings(int index);

  TKxScrollBox* scroll_ = nullptr;
  TKxData* source_ = nullptr;
  TKxData* near_ = nullptr;
  TKxData* far_ = nullptr;
  TKxComboBox* activity_ = nullptr;
  TKxGroupBox* params_ = nullptr;
  TKxLayout* paramsLayout_ = nullptr;
  std::vector<TKxData*> paramEdits_;
  std::vector<std::unique_ptr<TParamRec>> paramRecs_;
  std::string nearCaption_, farCaption_;
};

class TOMDirectSourceDialog : public TKxPropDialog {
  KX_CLASS(TOMDirectSourceDialog, TKxPropDialog)

 public:
  explicit TOMDirectSourceDialog(platform::TComponent* owner);
  ~TOMDirectSourceDialog() override;

  TVSourceDirect* Source = nullptr;

  void FirstShow() override;
  void Apply() override;
  void PickRoute();
  // The route's text; OK only while a route is set.
  void ShowRoute();

  TKxData* SourceEdit() const { return source_; }

 private:
  TKxData* source_ = nullptr;
};

class TOMGroupingSourceDialog : public TKxPropDialog {
  KX_CLASS(TOMGroupingSourceDialog, TKxPropDialog)

 public:
  explicit TOMGroupingSourceDialog(platform::TComponent* owner);
  ~TOMGroupingSourceDialog() override;

  TVSourceGrouping* Source = nullptr;

  void FirstShow() override;
  void Apply() override;
  void PickSource();
  void PickKey();
  // The two routes' texts; OK only while a source route is set.
  void ShowRoutes();

  TKxData* SourceEdit() const { return source_; }
  TKxData* KeyEdit() const { return key_; }
  TKxCheckBox* AutoCreateCheck() const { return autoCreate_; }

 private:
  TKxData* source_ = nullptr;
  TKxData* key_ = nullptr;
  TKxCheckBox* autoCreate_ = nullptr;
  bool loading_ = false;
};

// Shows the dialog of the description's kind modally over the parent (none: the main form), anchored to
// the anchor (none allowed); true after OK. A description of another kind opens nothing (false).
bool ShowValueSourceDialog(TObject& description, platform::TWinControl* parent, TObject* anchor);

}  // namespace kx
