#pragma once
// TOMValue: a value of the object model's runtime kind (a value view, objmodel/value_views.h) of a
// declared type, carried as a typed value (value class 8) so that scenario variables, selection bounds
// and computed values can travel in numbered-field records and messages.
//
// Data after the class id byte (doc/om_value.md):
//   0  i32  type index: the IDT of the type in the current declaration's type table
//   4  u32  physics byte, zero-extended (a reader takes the first byte)
//   8  n    the inner value's image: one compact object cell, header included, holding the value
//           written through a store point at the container's root
// The inner value is made on first request from the constructor's current declaration; array or list
// physics is refused ("Не поддерживаемая физика"). A reader checks the image's size against the data
// and the container before anything is set, so a damaged cell leaves the value as it was.
// User-interface thread only (the inner value uses the constructor's declaration).
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/obj_container.h"
#include "foundation/text.h"
#include "values/typed_values.h"

namespace kx {

class TCustomVal;

inline constexpr uint8_t kOMValueClassId = 8;
inline constexpr std::string_view kUnsupportedPhysics = "Не поддерживаемая физика"_cp;
inline constexpr std::string_view kOMValueNotSupported = "Не поддерживается"_cp;
inline constexpr std::string_view kOMValueNoType = "Значение объектной модели: нет типа с индексом %d"_cp;
inline constexpr std::string_view kOMValueBadImage = "Значение объектной модели: образ значения поврежден"_cp;

class TOMValue : public TCustomValue {
  KX_CLASS(TOMValue, TCustomValue)
 public:
  static const TValueClass Class;
  const TValueClass& ValueClass() const override { return Class; }

  TOMValue();
  TOMValue(int32_t typeIndex, uint8_t physics);
  ~TOMValue() override;

  // The inner value, made on first request (see above). A type index that names no type of the current
  // declaration (or no declaration) raises "Значение объектной модели: нет типа с индексом %d".
  TCustomVal& GetValue();
  const TCustomVal* PeekValue() const { return value_.get(); }
  // Hands the inner value out; none is held afterwards.
  std::unique_ptr<TCustomVal> TakeValue();
  // Replaces the inner value (the old one is freed).
  void SetValue(std::unique_ptr<TCustomVal> value);

  // The inner value's class name, " = " and its text in double quotes ("" without an inner value).
  std::string GetText() const override;
  // The inner value is empty; a value without one is empty.
  bool IsEmpty() const override;
  // Raises "Не поддерживается".
  bool IsEqualData(const TCustomValue& other) const override;
  // 8 + the image's size; the image is built here and kept for SaveData.
  int32_t GetDataSize() const override;
  // The layout above; the kept image is freed afterwards.
  void SaveData(TValueDataWriter& cursor) const override;
  // Takes exactly 8 bytes and the image. Damaged data raises and changes nothing.
  void LoadData(TValueDataReader& cursor) override;
  // From another TOMValue: its inner value into this one's (made when needed). A value without a type
  // yet takes the other's type index and physics first, so a copy made by class (Clone) works. Values
  // of other classes are ignored.
  void Assign(const TCustomValue& source) override;

  int32_t TypeIndex = 0;
  uint8_t Physics = 0;

 private:
  // A new, empty inner value for the type index and physics (checked).
  static std::unique_ptr<TCustomVal> MakeInner(int32_t typeIndex, uint8_t physics);
  void BuildImage() const;

  std::unique_ptr<TCustomVal> value_;
  mutable TObjectPtr image_;
};

// Registers value class 8; later calls do nothing.
void RegisterOMValueClass();

}  // namespace kx
