#pragma once
// The dialogs that insert object-model references into a script: an attribute path, a class and an
// output functional, each a property dialog that keeps its geometry. The caller makes one, gives it the
// start class, runs it modally and reads the result after OK. Each also offers the text the script
// panel inserts for its result. UI thread only; the outward object model must be open.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "controls/dialogs.h"

namespace kx {

class TKxCheckBox;
class TKxLayout;
class TKxSpacer;
class TKxMemo;
class TKxTree;
class TKxTypeHierarchyCombo;
class TOMAttrAddr;
class TOMTreeManager;
class TOMTypeAddr;
class TOMTypeHierarchyTreeManager;

inline constexpr std::string_view kSelectAttrPathCaption = "Укажите путь к значению"_cp;
inline constexpr std::string_view kSelectTypeCaption = "Выберите класс"_cp;
inline constexpr std::string_view kShowAttrCaption = "Показать функционалы относительно атрибута"_cp;
inline constexpr std::string_view kShowAttrValue = "ShowAttr";
// The texts inserted for a result: the readable name in a block comment, then what the script reads.
inline constexpr std::string_view kAttrInsertFormat = "(*%s*)%%{%s}";
inline constexpr std::string_view kNumberInsertFormat = "(*%s*)%d";
inline constexpr uint32_t kAttrPathTreeFlags = 0x1DB3FE;
inline constexpr uint32_t kOutFuncAttrTreeFlags = 0x1DA3F8;

class TSelectAttrPathDialog : public TKxPropDialog {
  KX_CLASS(TSelectAttrPathDialog, TKxPropDialog)

 public:
  explicit TSelectAttrPathDialog(platform::TComponent* owner);
  ~TSelectAttrPathDialog() override;

  void SetStartClass(std::unique_ptr<TOMTypeAddr> cls);
  void FirstShow() override;
  void Apply() override;
  const TOMAttrAddr* Result() const { return result_.get(); }
  // "(*path as text*)%{path value}" for the result; empty without one.
  std::string InsertText() const;

  TKxTypeHierarchyCombo* ClassCombo() const { return combo_; }
  TKxTree* Tree() const { return tree_; }
  TOMTreeManager& Manager() const { return *manager_; }

 private:
  void RebuildTree();
  void UpdateOk();
  std::unique_ptr<TOMTypeAddr> startClass_;
  std::unique_ptr<TOMAttrAddr> result_;
  TKxTypeHierarchyCombo* combo_ = nullptr;
  TKxTree* tree_ = nullptr;
  TOMTreeManager* manager_ = nullptr;
};

class TSelectTypeDialog : public TKxPropDialog {
  KX_CLASS(TSelectTypeDialog, TKxPropDialog)

 public:
  explicit TSelectTypeDialog(platform::TComponent* owner);
  ~TSelectTypeDialog() override;

  void SetStartClass(std::unique_ptr<TOMTypeAddr> cls);
  void FirstShow() override;
  // The selected class (a copy); none.
  std::unique_ptr<TOMTypeAddr> Result() const;
  // "(*class caption*)IDT" for the selected class; empty without one.
  std::string InsertText() const;
  TKxTree* Tree() const { return tree_; }

 private:
  void UpdateOk();
  std::unique_ptr<TOMTypeAddr> startClass_;
  TKxTree* tree_ = nullptr;
  TOMTypeHierarchyTreeManager* manager_ = nullptr;
};

class TSelectOutFuncDialog : public TKxPropDialog {
  KX_CLASS(TSelectOutFuncDialog, TKxPropDialog)

 public:
  explicit TSelectOutFuncDialog(platform::TComponent* owner);
  ~TSelectOutFuncDialog() override;

  void SetStartClass(std::unique_ptr<TOMTypeAddr> cls);
  void FirstShow() override;
  void Apply() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;
  // The registration index of the chosen output functional; 0 for none.
  int32_t Result() const { return result_; }
  // "(*short name or caption*)index" for the result; empty without one.
  std::string InsertText() const;
  // Fills the list: the functionals that apply to the selected attribute while the check box is on
  // and an attribute is selected, otherwise every registered one.
  void FillFunctions();

  TKxCheckBox* ShowAttrBox() const { return showAttr_; }
  TKxTree* FuncList() const { return funcs_; }
  TKxTree* AttrTree() const { return attrs_; }
  TKxMemo* Memo() const { return memo_; }
  TOMTreeManager& Manager() const { return *manager_; }
  bool AttrPartVisible() const;

 private:
  void ShowDescription();
  void UpdateAttrPart();
  std::unique_ptr<TOMTypeAddr> startClass_;
  int32_t result_ = 0;
  TKxCheckBox* showAttr_ = nullptr;
  TKxTree* funcs_ = nullptr;
  TKxTree* attrs_ = nullptr;
  TKxTypeHierarchyCombo* combo_ = nullptr;
  TKxMemo* memo_ = nullptr;
  TKxLayout* attrColumn_ = nullptr;
  TKxSpacer* attrSplitter_ = nullptr;
  TOMTreeManager* manager_ = nullptr;
};

}  // namespace kx
