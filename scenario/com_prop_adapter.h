#pragma once
// Property adapters: what the designer's property grid shows of an object. An adapter serves objects
// of some classes, declares its entries (TComPropCustom: a 32-hex-digit id, a caption, a category path
// such as "Визуальные\Рамка", an image name and a kind: integer, colour, boolean or a choice among
// numbered texts), reads an entry's value from an object and writes a changed value back.
//
// The libraries below the designer declare their adapters here and register them in
// PropAdapterClasses() at start-up; the designer's property manager makes one of each registered class
// and asks them in turn. Values travel as 64-bit integers: a colour as its number, a boolean as 0 or 1,
// a choice as the number of the chosen text; text entries (cpkText) travel as texts through
// GetTextValue and SetTextValue.
//
// An adapter may also hand the designer a text container of the object (font, colours and text style
// then join the entries through the designer's visual base) and hear when the designer changed it.
// UI thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/class_registry.h"
#include "platform/kx_object.h"

namespace kx {

class TKxTextContainer;

enum TComPropKind : uint8_t { cpkInteger = 0, cpkColor = 1, cpkBoolean = 2, cpkChoice = 3, cpkText = 4 };

// One entry of the property grid.
struct TComPropCustom {
  std::string Id;        // 32 hexadecimal digits
  std::string Caption;
  std::string Category;  // path, "\" between the levels
  std::string Image;     // empty for none
  TComPropKind Kind = cpkInteger;
  // A choice's (number, text) pairs in the order they are offered.
  std::vector<std::pair<int32_t, std::string>> Choices;
  // A display template (a text entry): the value kind it formats (1 string, 2 number, 3 date; 0 none)
  // and the template in effect while its own is empty. Set by EntriesFor, which knows the object.
  uint8_t ValueKind = 0;
  std::string DefaultTemplate;
};

inline constexpr std::string_view kUnknownPropEntry = "Неизвестное свойство: "_cp;

// An entry of an adapter's list, without choices.
TComPropCustom MakeComPropEntry(std::string_view id, std::string_view caption, std::string_view category,
                                std::string_view image, TComPropKind kind);
// A value from the property grid as a 32-bit integer (values outside it are limited to it).
int32_t ComPropInt(int64_t value);

class TComPropAdapter : public TObject {
  KX_CLASS(TComPropAdapter, TObject)

 public:
  TComPropAdapter() = default;

  // Whether the adapter shows the object.
  virtual bool Serves(const TObject& object) const = 0;
  // The adapter's entries, in the order shown.
  virtual std::vector<TComPropCustom> Entries() const = 0;
  // The entries as shown for that object (what only the object knows filled in); Entries() here.
  virtual std::vector<TComPropCustom> EntriesFor(TObject& /*object*/) const { return Entries(); }
  // The entry's value for the object; an id the adapter does not declare raises kUnknownPropEntry.
  virtual int64_t GetValue(TObject& object, std::string_view id) const = 0;
  // Writes a changed value back; an unknown id raises kUnknownPropEntry.
  virtual void SetValue(TObject& object, std::string_view id, int64_t value) const = 0;
  // A text entry's value and its change; the base knows no text entries and raises kUnknownPropEntry.
  virtual std::string GetTextValue(TObject& /*object*/, std::string_view id) const { RaiseUnknownEntry(id); }
  virtual void SetTextValue(TObject& /*object*/, std::string_view id, std::string_view /*value*/) const {
    RaiseUnknownEntry(id);
  }
  // The text container whose font, colours and style the designer also offers; none here.
  virtual TKxTextContainer* VisualTextContainer(TObject& /*object*/) const { return nullptr; }
  // The designer changed that text container; nothing here.
  virtual void VisualTextChanged(TObject& /*object*/) const {}

  // The entry of that id; none.
  std::optional<TComPropCustom> FindEntry(std::string_view id) const;

 protected:
  [[noreturn]] static void RaiseUnknownEntry(std::string_view id);
};

// The registered adapter classes (descendants of TComPropAdapter), made on first use.
TClassList& PropAdapterClasses();
// A new adapter of each registered class that serves the object, in registry order.
std::vector<std::unique_ptr<TComPropAdapter>> AdaptersFor(const TObject& object);

}  // namespace kx
