#pragma once
// The script-computed data part (TDPCalcExt, "Расширенный вычислитель"): a read-only value computed by
// a script for every row of the data source. The script travels in the text (field 9) of the part's own
// selection context to the server half, which runs it for each object of a selection and puts the result
// into the row next to the attribute values; the part reads its row's result like an attribute. The
// client never runs the script; a new script reaches the server with the data source's next selection
// request.
//
// Results come from the server half as typed value cells: a cell that is no atom value reads as empty
// and is logged (channel "DP_CalcExt"). A row without a result, a selection without rows and a part
// without a data source read as empty.
//
// Saved form: the data part's keys, then "Script" (STR) when the script is not empty.
//
// TDPCalcExtPropPanel edits the script in the designer's script editor as the file "local:\main.kxl" of a
// private in-memory file system. UI thread only.
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "scenario/data_part.h"
#include "scenario/designer_faces.h"

namespace kx {

class TKxLabel;

class TAttrSelectionContext;
class TContext;
class TVFSLocal;
class TVFSRoot;

inline constexpr std::string_view kKeyScript = "Script";
inline constexpr std::string_view kCalcExtChannel = "DP_CalcExt";
inline constexpr std::string_view kCalcExtKindCaption = "Расширенный вычислитель"_cp;
inline constexpr std::string_view kCalcExtKindDescription = "Позволяет вычислять значение с помощью скриптов"_cp;
inline constexpr std::string_view kCalcExtScriptPath = "local:\\main.kxl";
inline constexpr int kCalcExtCaptionLength = 100;

class TDPCalcExt : public TCustomDataPart {
  KX_CLASS(TDPCalcExt, TCustomDataPart)
 public:
  explicit TDPCalcExt(platform::TComponent* owner);
  ~TDPCalcExt() override;

  // An empty atomic value view.
  std::unique_ptr<TAtomVal> CreateValue() override;
  bool CanEdit() const override { return false; }
  // The value's text after a fresh read.
  void GetText(std::string& text) override;
  // The script as one line ("\r\n" removed) of at most 100 characters, ending "..." when cut.
  void GetSourceCaption(std::string& text) const override;
  void GetReceiverText(std::string& text) const override;
  void KindCaption(std::string& text) const override;
  void KindDescription(std::string& text) const override;
  const TClassInfo* PropPanelClass() const override;
  // The script result of the part's row (see the header).
  void ReadValue() override;
  // The old context goes; with a new data source a new context carrying the script is registered there.
  void DataSourceChanged(TClDataSource* old) override;
  void SaveToMaker(TObjMaker& record) override;
  void LoadFromMaker(TObjMaker& record) override;

  const std::string& GetScript() const { return script_; }
  // When the text differs: kept and handed to the context (marked changed: the next request carries it).
  void SetScript(std::string_view text);
  // None while no data source is bound.
  TAttrSelectionContext* Context() const { return context_.get(); }

 private:
  void SelectionArrived(platform::TComponent* sender, void* parameter);
  void ClearValue();

  std::unique_ptr<TAttrSelectionContext> context_;
  std::string script_;
};

// The script page: the designer's script editor over "local:\main.kxl" (absent while the designer's
// tools are not installed; the script is then kept as it is).
class TDPCalcExtPropPanel : public TDataPartPropPanel {
  KX_CLASS(TDPCalcExtPropPanel, TDataPartPropPanel)
 public:
  explicit TDPCalcExtPropPanel(platform::TComponent* owner);
  // Frees the editor, its script context, the root and the local file system.
  ~TDPCalcExtPropPanel() override;
  void LoadValues() override;
  void ApplyChanges() override;

  IScriptEditorFace* Editor() const { return editor_.get(); }
  TVFSRoot* Root() const { return root_.get(); }
  // Why the script editor could not be shown (it raised while made or opening the script); empty when
  // it shows. The page then shows this text in its place, and applying keeps the script as it was.
  const std::string& EditorError() const { return editorError_; }

 private:
  void FreeEditor();
  void FreeEditorPanel();
  void ShowEditorError(std::string text);

  std::unique_ptr<IScriptEditorFace> editor_;
  std::unique_ptr<TContext> scriptContext_;
  std::unique_ptr<TVFSRoot> root_;
  std::unique_ptr<TVFSLocal> local_;
  std::string editorError_;
  TKxLabel* errorLabel_ = nullptr;  // owned by the page; made on the first failure
};

}  // namespace kx
