/*
 * Carries an object-model value through the typed-value interface by turning it into one
 * self-contained cell and back. Saving writes the inner value into a fresh container, compacts it
 * and puts the type index and physics in front; loading checks the bytes, fills a new inner value
 * and only then replaces the held one. GetDataSize and SaveData share the kept image: SaveData
 * writes it as it stands, so the value must not change between the two calls.
 */
#include "scenario/om_value.h"

#include <vector>

#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/declaration.h"
#include "objmodel/hds_point.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/value_views.h"
#include "platform/byte_order.h"
#include "values/physics.h"

namespace kx {

const TValueClass TOMValue::Class{"TOMValue", kOMValueClassId, &NewValueOf<TOMValue>};

TOMValue::TOMValue() = default;
TOMValue::TOMValue(int32_t typeIndex, uint8_t physics) : TypeIndex(typeIndex), Physics(physics) {}
TOMValue::~TOMValue() = default;

std::unique_ptr<TCustomVal> TOMValue::MakeInner(int32_t typeIndex, uint8_t physics) {
  if (Phys_Get_Array(physics) != 0 || Phys_Get_Element(physics) != 0) RaiseKxError(kUnsupportedPhysics);
  TOMMetaConstructor* constructor = GetMetaConstructor();
  TDeclaration* declaration = constructor ? constructor->CurrentDeclaration() : nullptr;
  // Type indexes count from 1: with five types 1 to 5 pass, while 0, the index of a
  // default-constructed value, raises.
  if (!declaration || typeIndex < 1 || typeIndex > declaration->Types().GetCount())
    RaiseKxError(Format(kOMValueNoType, {typeIndex}));
  return CreateEmptyValByPhysics(declaration->Types().GetType(typeIndex), physics);
}

TCustomVal& TOMValue::GetValue() {
  if (!value_) value_ = MakeInner(TypeIndex, Physics);
  return *value_;
}

std::unique_ptr<TCustomVal> TOMValue::TakeValue() { return std::move(value_); }

void TOMValue::SetValue(std::unique_ptr<TCustomVal> value) { value_ = std::move(value); }

std::string TOMValue::GetText() const {
  if (!value_) return "\"\"";
  return value_->ClassName() + " = \"" + value_->GetText() + "\"";
}

bool TOMValue::IsEmpty() const { return !value_ || value_->IsEmpty(); }

bool TOMValue::IsEqualData(const TCustomValue&) const { RaiseKxError(kOMValueNotSupported); }

void TOMValue::BuildImage() const {
  // GetValue may have to make the inner value, hence the cast. Even asking for the size can
  // therefore raise when the type index names no type.
  auto* self = const_cast<TOMValue*>(this);
  HDSPPtr point(true);
  self->GetValue().SaveToPoint(point);
  PObject container = point.TakeContainer();
  // SaveData copies GetCellSize bytes straight from this pointer, so everything must lie in one
  // block.
  CompactObject(container);
  image_.reset(container);
}

int32_t TOMValue::GetDataSize() const {
  BuildImage();
  return 8 + static_cast<int32_t>(GetCellSize(image_.get()));
}

void TOMValue::SaveData(TValueDataWriter& cursor) const {
  if (!image_) BuildImage();
  // Moved out of the member, so the image is freed even if a write throws, and the next save
  // builds a new one.
  TObjectPtr image(std::move(image_));
  uint8_t head[8];
  EncodeFixed32(head, static_cast<uint32_t>(TypeIndex));
  EncodeFixed32(head + 4, Physics);
  cursor.Write(head, sizeof head);
  cursor.Write(image.get(), GetCellSize(image.get()));
}

void TOMValue::LoadData(TValueDataReader& cursor) {
  // Eight bytes of type index and physics, then the image's own 4-byte cell header.
  uint8_t head[12];
  cursor.Read(head, sizeof head);
  const int32_t typeIndex = DecodeFixedSigned32(head);
  const uint8_t physics = head[4];
  // The image: its header says its size, which must fit the data left.
  const uint32_t header = DecodeFixed32(head + 8);
  // The low 24 bits are the size with the header included, the top byte the cell type. For size
  // 20, 16 more bytes must remain.
  const uint32_t size = header & 0xFFFFFF;
  if ((header >> 24) != CELL_OBJECT || size < kObjectHeaderSize || size - 4 > cursor.Remaining())
    RaiseKxError(kOMValueBadImage);
  std::vector<uint8_t> payload(size - 4);
  cursor.Read(payload.data(), payload.size());
  // Freed as a plain cell until the check has passed: unchecked bytes may look like a container with
  // cells apart, which a container's release would follow.
  TCellPtr image(CreateCell(CELL_OBJECT, payload.data(), payload.size()));
  try {
    CheckObjectBlock(image.get(), size);
  } catch (const EKxException&) {
    RaiseKxError(kOMValueBadImage);
  }
  // This and LoadFrom may still raise, so the members are set only after both.
  std::unique_ptr<TCustomVal> inner = MakeInner(typeIndex, physics);
  std::unique_ptr<THDSPoint> point = HDSPPtr::CreateOver(image.get(), false);
  inner->LoadFrom(point, true);
  TypeIndex = typeIndex;
  Physics = physics;
  value_ = std::move(inner);
  image_.reset();
}

void TOMValue::Assign(const TCustomValue& source) {
  const auto* other = dynamic_cast<const TOMValue*>(&source);
  if (!other || other == this) return;
  // A value that already has a type keeps its own index and physics.
  if (TypeIndex == 0) {
    TypeIndex = other->TypeIndex;
    Physics = other->Physics;
  }
  TCustomVal& inner = GetValue();
  if (other->value_) inner.Assign(*other->value_, true);
  else inner.MakeEmpty();
}

void RegisterOMValueClass() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  static const TValueClass* const classes[] = {&TOMValue::Class};
  RegisterValueClasses(classes);
}

}  // namespace kx
