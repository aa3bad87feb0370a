#pragma once
// TSCVarList: the variables a session or a data source works with, pairs of a variable address and its
// value (TOMValue), mirrored with the twin on the other side through a distributed record.
//
// The record (doc/scenario_variables.md) is held in one update from construction on, so that changes
// travel only when Flush sends them, as one batch:
//   field 1       an untyped cell (type 0): the changed slot indices (0-based, 32-bit), in the order of
//                 their last change
//   field 2i + 2  value cell of the address of slot i (absent: a hole left by a removed variable)
//   field 2i + 3  value cell of the value of slot i
// On the receiving side each changed field updates its slot (an address field loads the address, a
// value field drops the cached value so that the next GetValue reads it), and when the whole batch is in,
// the change signal goes out for every listed index in the listed order. The saved form keeps the
// addresses and only the values of global variables that keep their contents between work sessions.
//
// Fields from the twin are outside input: an address field that holds no variable address, a changed-
// indices cell whose size is not a multiple of 4 or that names a slot past the list raise before
// anything of the list changes (a bad address field leaves its slot as it was, a bad index list sends no
// signal at all). The owner keeps the transport alive longer than the list. User-interface thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "objmodel/om_addresses.h"
#include "objmodel/signals.h"
#include "scenario/distributed_maker.h"
#include "scenario/om_value.h"

namespace kx {

inline constexpr std::string_view kVarListIndexError = "Индекс выходит за пределы массива"_cp;
inline constexpr std::string_view kVarFieldNotAddress = "Переменные: поле %d не содержит адрес переменной"_cp;
inline constexpr std::string_view kVarChangedListDamaged = "Переменные: поврежден список измененных переменных"_cp;
inline constexpr std::string_view kVarNotFound = "Переменная не найдена: %s"_cp;

class TSCVarList : public TObject {
  KX_CLASS(TSCVarList, TObject)
 public:
  // The record enters its update here and never leaves it (Flush sends by closing and reopening it).
  TSCVarList();
  ~TSCVarList() override;

  // The record, for the owner to name its endpoints and set its transport.
  TDistributedMaker& Maker() { return *maker_; }

  // Takes the address into the first hole, or a new slot at the end; writes field 2i + 2 and marks the
  // slot changed. Returns the slot.
  int32_t Add(std::unique_ptr<TOMVarAddr> address);
  // Clears fields 2i + 2 and 2i + 3 and the slot; an address not in the list raises the index error.
  void Remove(const TOMVarAddr& address);
  // The first slot whose address equals it (by value), or -1.
  int32_t IndexOf(const TOMVarAddr& address) const;
  bool Contains(const TOMVarAddr& address) const { return IndexOf(address) >= 0; }
  int32_t GetCount() const { return static_cast<int32_t>(slots_.size()); }
  // The address of a slot (none for a hole); outside the list raises the index error.
  const TOMVarAddr* GetAddr(int32_t index) const;

  // The slot's value: the cached one, else a new TOMValue of the outward variable's type and physics,
  // filled from field 2i + 3 when it holds a value, then cached. The address must be in the list.
  TOMValue& GetValue(const TOMVarAddr& address);
  // Marks the slot changed and sends the change signal with the address. Callers change the value in
  // place first.
  void Changed(const TOMVarAddr& address);
  // Moves the index to the end of the changed list and sets the dirty flag.
  void MarkChanged(int32_t index);
  // When dirty: field 1 with the changed indices, field 2i + 3 for every changed slot that has a value,
  // then the batch goes out.
  void Flush();
  bool Dirty() const { return dirty_; }
  const std::vector<int32_t>& ChangedIndices() const { return changed_; }

  // The address of the first slot whose outward variable is a reference variable bound to the global
  // variable of the address; none when there is none. An address of no global variable raises the
  // invalid-cast error.
  const TOMVarAddr* FindRefVarFor(const TOMVarAddr& address) const;
  // Copies of every slot's address (none for holes).
  std::vector<std::unique_ptr<TOMVarAddr>> GetAddresses() const;
  // The address of the first slot whose outward variable has the name, letter case ignored (Windows-1251
  // case folding); none when there is none.
  const TOMVarAddr* FindByName(std::string_view name) const;

  // The saved form (a compact record, the caller owns it).
  PCell SaveToCell() const;
  // Replaces the whole content with a saved form (a compact record, checked first). A damaged record or
  // an address field that holds no variable address raises and changes nothing.
  void LoadFromCell(const TCell* cell);
  // The user data store hook; nothing is kept.
  void SetUserDataStore(TObject* /*store*/) {}

  // Sent with the variable's address (a const TOMVarAddr*) as the parameter.
  TSignal& OnChanged() { return *changedSignal_; }

 private:
  struct TSlot {
    std::unique_ptr<TOMVarAddr> Addr;
    std::unique_ptr<TOMValue> Value;
  };
  static uint32_t AddrField(int32_t index) { return static_cast<uint32_t>(2 * index + 2); }
  static uint32_t ValueField(int32_t index) { return static_cast<uint32_t>(2 * index + 3); }
  int32_t CheckedIndexOf(const TOMVarAddr& address) const;
  void Grow(int32_t count);
  // The twin's changes.
  void FieldChanged(TConstRoute route);
  void PeerChanged();

  std::unique_ptr<TDistributedMaker> maker_;
  std::vector<TSlot> slots_;
  std::vector<int32_t> changed_;
  bool dirty_ = false;
  std::unique_ptr<TSignal> changedSignal_;
};

// A variable address read from a value cell; none for no cell. Anything else raises
// "Переменные: поле %d не содержит адрес переменной" with the field number.
std::unique_ptr<TOMVarAddr> VarAddrFromCell(const TCell* cell, uint32_t field);

}  // namespace kx
