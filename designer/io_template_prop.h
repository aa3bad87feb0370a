#pragma once
// The input/output template property: the display template of a data field ("Шаблон ввода/вывода",
// category "Общие"), edited in the property grid and on the property toolbar with a template field.
//
//  - TCIOTemplValue: the designer's template text, the default template of the field's value and the
//    value kind (1 string, 2 number, 3 date, time or event, 0 other). Equal by template and kind.
//    Its cell: a record {1 template STR, 2 kind INT read as unsigned}; the default template is not kept.
//  - TCPropIOTempl: holds one value; setting an equal value changes nothing.
//  - TIOTemplPropAdapter: edit fields, grid columns, report text fields and text-report fields that have
//    a data part. It writes a template only into a field whose value kind equals the value's kind, so in
//    a multi-selection only the fields of the first field's kind take it.
//  - TIOTemplTBEditor / TIOTemplListEditor: a template field on the toolbar / in a grid row.
//
// A template text that does not parse is refused: editors keep showing the old one and the adapter
// writes nothing.
//
// User-interface thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "designer/property_framework.h"
#include "foundation/text.h"

namespace kx {
class TTemplateField;
}

namespace kx::props {

inline constexpr std::string_view kIOTemplPropId = "8449A4A7577B4F7BACBF09C729A70921";
inline constexpr std::string_view kIOTemplPropCaption = "Шаблон ввода/вывода"_cp;
inline constexpr std::string_view kIOTemplPropCategory = "Общие"_cp;
inline constexpr int32_t kIOTemplTBMinWidth = 200;
inline constexpr int32_t kIOTemplTBMinHeight = 25;
inline constexpr int32_t kIOTemplListHeight = 21;

class TCIOTemplValue : public TObject {
  KX_CLASS(TCIOTemplValue, TObject)
 public:
  TCIOTemplValue() = default;
  TCIOTemplValue(std::string templ, std::string defaultTemplate, uint8_t kind)
      : Template(std::move(templ)), DefaultTemplate(std::move(defaultTemplate)), ValueKind(kind) {}
  TCIOTemplValue(const TCIOTemplValue&) = default;
  TCIOTemplValue& operator=(const TCIOTemplValue&) = default;

  // By template and kind; the default template is not compared.
  bool Equals(const TCIOTemplValue& other) const {
    return Template == other.Template && ValueKind == other.ValueKind;
  }
  // The record {1 template, 2 kind}.
  PCell MakeCell() const;
  // A record of that layout; none gives the empty value. Another cell raises the cell reader's error;
  // the default template comes back empty.
  static TCIOTemplValue FromCell(const TCell* cell);

  std::string Template;
  std::string DefaultTemplate;
  uint8_t ValueKind = 0;
};

class TCPropIOTempl : public TComPropCustom {
  KX_CLASS(TCPropIOTempl, TComPropCustom)
 public:
  TCPropIOTempl() = default;

  TComPropEditor* CreateListEditor() override;
  TComPropEditor* CreateToolbarEditor() override;
  // From another template property; any other class raises the invalid-typecast error.
  void Assign(const TComPropCustom& source) override;
  PCell ValueAsCell() const override { return value_.MakeCell(); }
  void SetValueFromCell(const TCell* cell) override { SetValue(TCIOTemplValue::FromCell(cell)); }

  // A different value (template or kind) is copied whole and the editors refreshed; an equal one
  // changes nothing, not even the default template.
  void SetValue(const TCIOTemplValue& value);
  const TCIOTemplValue& Value() const { return value_; }
  // An editor's commit: the template only, editors not refreshed.
  void StoreTemplate(std::string_view text) { value_.Template = text; }

 private:
  TCIOTemplValue value_;
};

class TIOTemplPropAdapter : public TComPropAdapter {
  KX_CLASS(TIOTemplPropAdapter, TComPropAdapter)
 public:
  TIOTemplPropAdapter();
  static bool Supports(TObject* entity);
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;
  TCPropIOTempl* Prop() const { return prop_; }

 private:
  TCPropIOTempl* prop_ = nullptr;
};

class TIOTemplTBEditor : public TTBPropEditor {
  KX_CLASS(TIOTemplTBEditor, TTBPropEditor)
 public:
  TIOTemplTBEditor();
  void UpdateEnabled() override;
  void ShowValue() override;
  platform::TControl* GetControl() override;
  TTemplateField& Field() const { return *field_; }

 private:
  TTemplateField* field_ = nullptr;
};

class TIOTemplListEditor : public TListPropEditor {
  KX_CLASS(TIOTemplListEditor, TListPropEditor)
 public:
  TIOTemplListEditor();
  void ShowValue() override;
  platform::TControl* GetControl() override;
  TTemplateField& Field() const { return *field_; }

 private:
  TTemplateField* field_ = nullptr;
};

// Registers the adapter with the program's manager (once).
void RegisterIOTemplPropAdapter();

}  // namespace kx::props
