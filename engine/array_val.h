#pragma once
// TArrayVal: the view of the fixed array of an array attribute. Its store point is the NODE whose slots
// 1..n hold the elements; type, method and complex of the base describe the elements, and the fields
// below the element's list kind and key. The address is the owner's address with the step to this
// attribute, element 0.
//
// The view reads its elements afresh on every GetElementVal (each a new view the caller owns). A view
// without a store point (an empty array value that has no place yet) counts 0 and saves nothing.
// Stored bytes are outside input: a value cell where the NODE belongs raises on reading.
//
// Used by the thread of the session that holds its point; it must not outlive that session.
#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/text.h"
#include "objmodel/hds_point.h"
#include "objmodel/value_views.h"
#include "values/path_atoms.h"

namespace kx {

inline constexpr std::string_view kArrayCellDamaged = "Значение массива повреждено: на месте узла ячейка"_cp;
inline constexpr std::string_view kArrayElementOutOfRangeFmt = "Неверный номер элемента массива: %d"_cp;

class TArrayVal : public TCustomVal {
  KX_CLASS(TArrayVal, TCustomVal)

 public:
  TArrayVal() = default;
  ~TArrayVal() override;
  // Holds the point itself with take, else a clone of it.
  static std::unique_ptr<TArrayVal> Create(std::unique_ptr<THDSPoint>& point, bool take);
  // Holds a new child point of the point at the slot.
  static std::unique_ptr<TArrayVal> CreateChild(THDSPoint& point, int32_t slot);

  // Slots of the NODE at the point; 0 without a point or a cell. A value cell there raises.
  int32_t Count();
  // A new view of element n (from 1), made by MakeValView over the child point at slot n; an element
  // number below 1 raises.
  std::unique_ptr<TCustomVal> GetElementVal(int32_t n);
  // Frees the held address and holds the given one.
  void SetAddr(std::unique_ptr<TAtomDataAddr> address) { address_ = std::move(address); }
  const TAtomDataAddr* GetAddr() const { return address_.get(); }
  THDSPoint* GetPoint() const { return point_.get(); }

  // With take holds the point and clears the caller's variable; else holds a clone.
  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // Every element saved into slot n of the target; the target's route is restored also on a failure.
  void SaveToPoint(THDSPoint& point) override;
  // Then drops the store point.
  void Release() override;
  // Copies the key type, key complex and key unique of a source array view, nothing else.
  void AssignContext(const TCustomVal& source) override;
  std::unique_ptr<TCustomVal> NewOfSameClass() const override { return std::make_unique<TArrayVal>(); }

  uint8_t ElementListKind = 0;  // 0 single values, 1 inner lists, 2 outer lists
  TType* KeyType = nullptr;
  uint8_t KeyComplex = 0;
  uint8_t KeyUnique = 0;
  int16_t KeyExactness = 0;

 private:
  std::unique_ptr<THDSPoint> point_;
  std::unique_ptr<TAtomDataAddr> address_;
};

}  // namespace kx
