#pragma once
// Forms of a class in the outward object model: TOMForm (a form of a type, declared on the type itself,
// inherited from an ancestor type, or inherited and overridden), TFormModifier (an edit of one form's
// declaration: create, change, delete, override, cancel an override) and TTypeModifier (the default forms
// of a class). Forms, their resources and histories live in the form configurations (form_conf.h) of the
// outward model's manager; a type lists its forms on first use (TOMType::GetFormCount and the others).
// Saving a form resource appends a history entry when its content changed.
#include <cstdint>
#include <memory>
#include <string>

#include "objmodel/form_decl.h"
#include "objmodel/om_entities.h"

namespace kx {

inline constexpr std::string_view kInheritedFormReadOnly = "Нельзя изменить свойства унаследованной формы"_cp;
inline constexpr std::string_view kNoOverrideForNew = "Для новой формы недопустимо переопределение"_cp;
inline constexpr std::string_view kNoOverrideForBase =
    "Для базовой или переопределенной формы недопустимо переопределение"_cp;
inline constexpr std::string_view kNotOverridden = "Форма не переопределена - отмена не возможна"_cp;

// Now as a date of the system (days since 30.12.1899 with the time as the fraction), from the clock in use.
double NowAsDateTime();

class TOMForm : public TOMEntity {
  KX_CLASS(TOMForm, TOMEntity)

 public:
  TOMForm(TOMType* owner = nullptr, const TGUID& formGUID = {}, std::string confGUID = {});
  ~TOMForm() override;

  // (IDT, form GUID).
  const TOMFormAddr& GetAddr() const override;
  bool IsDeleted() const override;
  // "Form=%s(%d).%s(%d) T=%s K=%s".
  void GetText(std::string& text) const override;
  void DeleteEntity() override;

  // The own declaration, else that of the form with this GUID on an ancestor type (ancestor order,
  // recursively); none when nothing declares it.
  const TFormDecl* GetFormDecl() const;
  bool IsInherited() const { return !Decl; }
  bool IsOverridden() const { return Decl && FindAncestorForm(); }
  TOMForm* FindAncestorForm() const;
  // This form when it has its own declaration, else the nearest ancestor's that has.
  TOMForm* GetDeclaringForm();
  bool IsDesktopKind() const;
  // The declaring form's resource record (the caller owns it); none when not saved.
  TCellPtr GetFormResource();
  // Writes the record as the declaring form's resource and appends a history entry (now, the user, the
  // checksum of the record's bytes) unless the last entry has the same checksum.
  void SaveFormResource(const TCell* record);
  void SetOverridden(bool flag);
  // Reads the own declaration again from the form's configuration (none when it has none there).
  void ReloadDecl();

  TOMType* Owner;
  std::unique_ptr<TFormDecl> Decl;
  TGUID FormGUID;
  std::string ConfGUID;
};

class TFormModifier {
 public:
  TFormModifier() = default;
  // Loads the form's declaration, configuration and marks; raises "Неверный адрес формы" when there is
  // no such form.
  static std::unique_ptr<TFormModifier> CreateForForm(const TOMFormAddr& formAddress);
  // A new GUID, the creation date now and the current configuration; the caller sets IDT, name, type and
  // kind.
  static std::unique_ptr<TFormModifier> CreateNewForm();

  void SaveForm();
  void DeleteForm();
  void OverrideForm();
  void CancelOverride();
  TOMFormAddr GetFormAddr() const { return TOMFormAddr(IDT, Decl.FormGUID); }

  int32_t IDT = 0;
  TFormDecl Decl;
  std::string ConfGUID;
  bool New = false;
  bool Inherited = false;
  bool Overridden = false;
};

class TTypeModifier {
 public:
  // Copies only the type's own default-form GUIDs (not the inherited ones).
  // Raises "Неверный адрес типа" when the address names no type.
  static std::unique_ptr<TTypeModifier> CreateForType(const TOMTypeAddr& typeAddress);
  // Writes them into the current configuration and resets the type's form cache.
  void SaveTypeDecl();

  int32_t IDT = 0;
  TFormTypeDecl Decl;
};

}  // namespace kx
