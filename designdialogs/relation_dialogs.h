#pragma once
// Relations between classes in the designer, and the relation-specific pages of a relation end.
//
//   TOMRelationCreateDialog  creates one relation of a given kind from a class: the kind decides the
//                            caption, the image and which of "Целевой класс", "Кратность" and the
//                            question "Создать внутреннее отношение ?" are shown (an internal relation
//                            relates the class to itself and asks for nothing). After OK CreatedAddr
//                            names the relation's end attribute in the starting class.
//   TOMRelationPropPanel     "Свойства отношения": the names and classes of both aspects, the kind and
//                            the multiplicity of one relation, either existing (SetAttrAddr, an end) or
//                            new (SetTypeAddr, the first class). The relation refuses forbidden changes
//                            itself; after a failed apply the panel drops its relation object and the
//                            next use reloads it.
//   TOMRedefineRefPanel      "Переопределение ссылки": narrows a reference to its declared class or a
//                            descendant by the attribute's allowed-types list.
//   TOMAttrTriggersPanel     "Триггеры": the delete trigger and the two restore triggers of a relation
//                            end, each offering only the codes the relation's kind and the end allow.
//
// Every change runs inside one level of the outward model's update, cancelled on an error, which then
// passes on. Dialogs and panels own the addresses handed to them. User-interface thread only; the global
// metadata constructor must be published and the outward object model open.
#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/dialogs.h"
#include "controls/prop_panel.h"
#include "foundation/text.h"

namespace kx {

class TKxButton;
class TKxComboBox;
class TKxData;
class TKxEdit;
class TKxImagePanel;
class TKxTypeHierarchyCombo;
class TOMAttrAddr;
class TOMTypeAddr;
class TRelation;

inline constexpr std::string_view kRelationPropCaption = "Свойства отношения"_cp;
inline constexpr std::string_view kRedefineRefCaption = "Переопределение ссылки"_cp;
inline constexpr std::string_view kAttrTriggersCaption = "Триггеры"_cp;
inline constexpr std::string_view kInternalRelationQuestion = "Создать внутреннее отношение ?"_cp;
inline constexpr std::string_view kBadMultiplicity = "Кратность отношения должна быть от 1 до 255"_cp;
inline constexpr int32_t kRelationQuestionMinHeight = 64;
inline constexpr int32_t kRelationCreateWidth = 300;

// The multiplicity typed in the edit: an integer (the conversion refuses other text) from 1 to 255, else
// kBadMultiplicity. The relation word keeps it in one byte and an array end takes it as its element count,
// so a value outside would be stored cut and disagree with the end's elements.
int32_t ReadMultiplicity(TKxEdit& edit);
// The caption of a relation kind in the kind combo; empty for a kind the combo does not list (0, 9).
std::string_view RelationKindCaption(uint8_t kind);
// Fills the combo with the options whose bits are set in the mask (captions of the delete trigger, else
// of the restore triggers), each carrying its code, and selects the code when it is offered.
void FillTriggerCombo(TKxComboBox& combo, bool deleteTrigger, uint8_t mask, uint8_t selected);

class TOMRelationCreateDialog : public TKxPropDialog {
  KX_CLASS(TOMRelationCreateDialog, TKxPropDialog)

 public:
  explicit TOMRelationCreateDialog(platform::TComponent* owner);
  ~TOMRelationCreateDialog() override;

  // The starting class (taken over).
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address);
  // Stored state, the class combo, then caption, image and rows by RelKind.
  void FirstShow() override;
  // Builds and applies the relation; CreatedAddr names its end in the starting class.
  void Apply() override;
  // Every live user class (for an embedding only those with an interface attribute), sorted by text.
  void FillClasses();

  const TOMAttrAddr* CreatedAddr() const { return created_.get(); }
  TKxComboBox* ClassCombo() const { return class_; }
  TKxEdit* MultiplicityEdit() const { return multiplicity_; }
  TKxImagePanel* QuestionLabel() const { return question_; }

  // 1, 2, 3, 4, 6, 7 or 8.
  uint8_t RelKind = 1;

 private:
  std::unique_ptr<TOMTypeAddr> type_;
  std::unique_ptr<TOMAttrAddr> created_;
  TKxComboBox* class_ = nullptr;
  TKxEdit* multiplicity_ = nullptr;
  TKxImagePanel* question_ = nullptr;
};

class TOMRelationPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TOMRelationPropPanel, TKxPropPanelCustom)

 public:
  explicit TOMRelationPropPanel(platform::TComponent* owner);
  ~TOMRelationPropPanel() override;

  // An end of an existing relation, or the first class of a new one (each taken over).
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address);
  // The relation of the end when it is set and valid, else a new relation from the class; kept.
  TRelation& EnsureRelation();
  TRelation* Relation() const { return relation_.get(); }

  void LoadValues() override;
  void ApplyChanges() override;
  // Offers every live class descending from "Класс" and shows the picked one in the second "Класс".
  void PickSecondClass();
  // The sortings of the first or the second aspect's end in a host dialog, modal.
  void ShowSortings(bool first);

  TKxEdit* FirstNameEdit() const { return firstName_; }
  TKxData* FirstClassEdit() const { return firstClass_; }
  TKxEdit* SecondNameEdit() const { return secondName_; }
  TKxData* SecondClassEdit() const { return secondClass_; }
  TKxComboBox* KindCombo() const { return kind_; }
  TKxEdit* MultiplicityEdit() const { return multiplicity_; }
  TKxImagePanel* Arrow() const { return arrow_; }
  TKxButton* SortingsButton(bool first) const { return first ? firstSortings_ : secondSortings_; }

 private:
  void ShowClass(TKxData* edit, int32_t idt);
  // The outward end of the relation on that side; none for a new relation or a missing end.
  std::unique_ptr<TOMAttrAddr> EndAddr(bool first);
  bool IsListEnd(const TOMAttrAddr* end) const;

  std::unique_ptr<TOMAttrAddr> attr_;
  std::unique_ptr<TOMTypeAddr> type_;
  std::unique_ptr<TRelation> relation_;
  TKxEdit* firstName_ = nullptr;
  TKxData* firstClass_ = nullptr;
  TKxButton* firstSortings_ = nullptr;
  TKxImagePanel* arrow_ = nullptr;
  TKxComboBox* kind_ = nullptr;
  TKxEdit* multiplicity_ = nullptr;
  TKxEdit* secondName_ = nullptr;
  TKxData* secondClass_ = nullptr;
  TKxButton* secondSortings_ = nullptr;
};

class TOMRedefineRefPanel : public TKxPropPanelCustom {
  KX_CLASS(TOMRedefineRefPanel, TKxPropPanelCustom)

 public:
  explicit TOMRedefineRefPanel(platform::TComponent* owner);
  ~TOMRedefineRefPanel() override;

  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  // The declared class, the hierarchy rooted at it (the root listed), the current value type selected.
  void LoadValues() override;
  // The allowed-types list becomes the selected class alone.
  void ApplyChanges() override;

  TKxData* BaseEdit() const { return base_; }
  TKxTypeHierarchyCombo* ClassCombo() const { return combo_; }

 private:
  std::unique_ptr<TOMAttrAddr> attr_;
  TKxData* base_ = nullptr;
  TKxTypeHierarchyCombo* combo_ = nullptr;
};

class TOMAttrTriggersPanel : public TKxPropPanelCustom {
  KX_CLASS(TOMAttrTriggersPanel, TKxPropPanelCustom)

 public:
  explicit TOMAttrTriggersPanel(platform::TComponent* owner);
  ~TOMAttrTriggersPanel() override;

  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  void LoadValues() override;
  // Stores the three selected codes; a combo without selection keeps the stored code.
  void ApplyChanges() override;

  TKxComboBox* DeleteCombo() const { return delete_; }
  TKxComboBox* DeletedCombo() const { return deleted_; }
  TKxComboBox* MissingCombo() const { return missing_; }

 private:
  std::unique_ptr<TOMAttrAddr> attr_;
  TKxComboBox* delete_ = nullptr;
  TKxComboBox* deleted_ = nullptr;
  TKxComboBox* missing_ = nullptr;
};

}  // namespace kx
