#pragma once
// Traced values: a tree of named monitoring values that a statistics view reads. Every value has a name
// and a value text; a group owns its members, and its value text lists each member as its name directly
// followed by its value text and CR LF. Refresh brings a value up to date (a plain value has nothing to
// refresh; a group refreshes its members in order).
//
// The global group "Глобальная группа" exists from the storage library's start to its end; monitoring
// groups of the program are added to it.
//
// Not locked: a statistics view refreshes and reads the tree from one thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/index_list.h"
#include "foundation/text.h"
#include "platform/kx_object.h"

namespace kx {

inline constexpr std::string_view kGlobalTracedGroupName = "Глобальная группа"_cp;

class TTracedValue : public TObject {
  KX_CLASS(TTracedValue, TObject)

 public:
  TTracedValue() = default;
  // ---- virtual operations, in slot order ----
  // The base keeps no name: SetName does nothing and GetName gives "".
  virtual void SetName(std::string_view) {}
  virtual void GetName(std::string& text) { text.clear(); }
  virtual void GetValueText(std::string& text) { text.clear(); }
  virtual void Refresh() {}

  std::string Name() {
    std::string s;
    GetName(s);
    return s;
  }
  std::string ValueText() {
    std::string s;
    GetValueText(s);
    return s;
  }
};

class TNamedTracedValue : public TTracedValue {
  KX_CLASS(TNamedTracedValue, TTracedValue)

 public:
  explicit TNamedTracedValue(std::string_view name) { TNamedTracedValue::SetName(name); }
  void SetName(std::string_view name) override { name_ = name; }
  void GetName(std::string& text) override { text = name_; }

 private:
  std::string name_;
};

class TIntegerTracedValue : public TNamedTracedValue {
  KX_CLASS(TIntegerTracedValue, TNamedTracedValue)

 public:
  TIntegerTracedValue(std::string_view name, int32_t value) : TNamedTracedValue(name), value_(value) {}
  // The value in decimal.
  void GetValueText(std::string& text) override { text = std::to_string(value_); }
  int32_t Value() const { return value_; }
  void SetValue(int32_t value) { value_ = value; }

 private:
  int32_t value_;
};

class TTracedValueGroup : public TNamedTracedValue {
  KX_CLASS(TTracedValueGroup, TNamedTracedValue)

 public:
  explicit TTracedValueGroup(std::string_view name) : TNamedTracedValue(name) {}
  // Each member's name, its value text and CR LF, in order.
  void GetValueText(std::string& text) override;
  void Refresh() override;

  // Appends the value, which the group then owns; returns it.
  TTracedValue* Add(TTracedValue* value);
  TIntegerTracedValue* AddInteger(std::string_view name, int32_t value);
  // Deletes and frees the member; nothing for none or a value that is no member.
  void Remove(TTracedValue* value);
  int32_t Count() const { return items_.Count(); }
  // Members by 1-based index.
  TTracedValue* Item(int32_t index) const { return items_.GetItemAs<TTracedValue>(index); }
  // The first member of the name; none when there is none.
  TTracedValue* Find(std::string_view name) const;

 private:
  TIndexList items_{okObjects};
};

// The global group; none outside the storage library's start and end.
TTracedValueGroup* GlobalTracedGroup();
void InitTracedValuesUnit();
void DoneTracedValuesUnit();

}  // namespace kx
