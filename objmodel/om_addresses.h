#pragma once
// Object-model addresses: typed values (values/typed_values.h) that name a type (possibly followed
// by a path of attribute steps), an attribute, a socket, a form of a type, a data object or a variable.
// They travel in value cells like any other value (doc/om_addresses.md gives the data of each class):
//
//   class            id  data after the class id byte
//   TOMTypeAddr       1  text length, text, step count (1 byte), steps (IDA, Elem), IDT
//   TOMAttrAddr       2  as a type address, then IDA, Elem
//   TOMSocketAddr     3  as an attribute address (IDS is not stored, so it reads back as 0)
//   TOMFormAddrOld    4  text length, text, IDT, Index
//   TOMDObjAddr       5  text length, text, Reserved, data address size, data address raw data
//   TOMVarAddr        6  text length, text, VarID
//   TOMFormAddr      10  text length, text, IDT, UIDF (16 bytes)
//
// An address with a non-empty Text (IsText) is a symbolic form for transfer between different metadata
// and is not resolved by number. Reading checks every length and count against the cell's payload.
//
// TObjAddrMaker is a numbered-field record that reads and writes addresses by field number and keeps
// the addresses it handed out until the field is set again or the cache is cleared.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/obj_maker.h"
#include "foundation/utilities.h"
#include "objmodel/meta_addresses.h"
#include "platform/scoped_seam.h"
#include "values/path_atoms.h"
#include "values/typed_values.h"

namespace kx {

inline constexpr uint8_t kOMTypeAddrId = 1;
inline constexpr uint8_t kOMAttrAddrId = 2;
inline constexpr uint8_t kOMSocketAddrId = 3;
inline constexpr uint8_t kOMFormAddrOldId = 4;
inline constexpr uint8_t kOMDObjAddrId = 5;
inline constexpr uint8_t kOMVarAddrId = 6;
inline constexpr uint8_t kOMFormAddrId = 10;
inline constexpr int32_t kMaxOMPathSteps = 255;

class TOMAddr;

// The outward object model answers the caption of the type or attribute an address names, and the
// name of a variable; until it installs its answers both are empty.
using TOMAddrCaptionFunc = std::string (*)(const TOMAddr& address);
void SetOMAddrCaptionFunc(TOMAddrCaptionFunc func);
// Gives back the function it replaces.
TOMAddrCaptionFunc SetOMVarNameFunc(TOMAddrCaptionFunc func);
// The variable-name function installed for a scope (tests).
using TScopedOMVarNameFunc = platform::TScopedSeam<TOMAddrCaptionFunc, &SetOMVarNameFunc>;

// What every registered address class states: its class name and chain, and the value class it is
// registered as (T::Class, defined with the class).
#define KX_OM_ADDR_CLASS(T, Parent)                                \
  KX_CLASS(T, Parent)                                              \
                                                                   \
 public:                                                           \
  static const TValueClass Class;                                  \
  const TValueClass& ValueClass() const override { return Class; }

// The overrides of an address class that keeps fields of its own: its text, the comparison of its
// data, and the size, writing, reading and copying of its fields (each after its parent's).
#define KX_OM_ADDR_FIELDS                                       \
  std::string GetText() const override;                         \
  bool IsEqualData(const TCustomValue& other) const override;   \
  int32_t GetDataSize() const override;                         \
  void SaveData(TValueDataWriter& cursor) const override;       \
  void LoadData(TValueDataReader& cursor) override;             \
  void Assign(const TCustomValue& source) override;

class TOMAddr : public TCustomValue {
  KX_CLASS(TOMAddr, TCustomValue)
 public:
  // The address names something (by number).
  virtual bool IsValid() const = 0;

  int32_t GetDataSize() const override;
  void SaveData(TValueDataWriter& cursor) const override;
  void LoadData(TValueDataReader& cursor) override;
  // Copies IsText and Text from any address; subclasses copy their own fields from their class.
  void Assign(const TCustomValue& source) override;
  std::unique_ptr<TOMAddr> Clone() const;

  bool IsText = false;
  std::string Text;
};

struct TOMStep {
  int32_t IDA = 0;
  int32_t Elem = 0;
  bool operator==(const TOMStep&) const = default;
};

class TOMPathAddr : public TOMAddr {
  KX_CLASS(TOMPathAddr, TOMAddr)
 public:
  // The steps joined with ", ", each "A=<IDA>" with ":<Elem>" when Elem is not 0.
  KX_OM_ADDR_FIELDS

  int32_t GetStepCount() const { return static_cast<int32_t>(Path.size()); }
  // Step n (from 1); outside 1..count raises the index-list error.
  const TOMStep& GetStep(int32_t n) const;
  // More than 255 steps raise.
  void AddStep(int32_t ida, int32_t elem);
  void SetStepCount(int32_t n);

  std::vector<TOMStep> Path;

 protected:
  // ", [<path text>]" when the path is not empty.
  std::string PathPart() const;
};

class TOMTypeAddr : public TOMPathAddr {
  KX_OM_ADDR_CLASS(TOMTypeAddr, TOMPathAddr)
  TOMTypeAddr() = default;
  explicit TOMTypeAddr(int32_t idt) : IDT(idt) {}
  // The IDT and one step (the step's IDA, Elem 0) per step of the path; back, one step (IDA, IDT 0)
  // per step, the elements dropped.
  static std::unique_ptr<TOMTypeAddr> FromMetaAddr(const TTypeAddr& address);
  std::unique_ptr<TTypeAddr> ToMetaAddr() const;

  KX_OM_ADDR_FIELDS
  bool IsValid() const override { return IDT != 0; }

  int32_t IDT = 0;

 protected:
  void FillFromMeta(const TTypeAddr& address);
  void FillMeta(TTypeAddr& address) const;
};

class TOMAttrAddr : public TOMTypeAddr {
  KX_OM_ADDR_CLASS(TOMAttrAddr, TOMTypeAddr)
  TOMAttrAddr() = default;
  TOMAttrAddr(int32_t idt, int32_t ida, int32_t elem) : TOMTypeAddr(idt), IDA(ida), Elem(elem) {}
  static std::unique_ptr<TOMAttrAddr> FromMetaAddr(const TAttrAddr& address);
  std::unique_ptr<TAttrAddr> ToMetaAddr() const;

  KX_OM_ADDR_FIELDS
  bool IsValid() const override { return TOMTypeAddr::IsValid() && IDA != 0; }

  int32_t IDA = 0;
  int32_t Elem = 0;
};

class TOMSocketAddr : public TOMAttrAddr {
  KX_OM_ADDR_CLASS(TOMSocketAddr, TOMAttrAddr)
  TOMSocketAddr() = default;
  TOMSocketAddr(int32_t idt, int32_t ida, int32_t ids) : TOMAttrAddr(idt, ida, 0), IDS(ids) {}
  static std::unique_ptr<TOMSocketAddr> FromMetaAddr(const TSocketAddr& address);
  std::unique_ptr<TSocketAddr> ToMetaAddr() const;

  void Assign(const TCustomValue& source) override;
  bool IsValid() const override { return TOMAttrAddr::IsValid() && IDS != 0; }

  int32_t IDS = 0;
};

class TOMFormAddrOld : public TOMAddr {
  KX_OM_ADDR_CLASS(TOMFormAddrOld, TOMAddr)
  TOMFormAddrOld() = default;
  TOMFormAddrOld(int32_t idt, int32_t index) : IDT(idt), Index(index) {}

  KX_OM_ADDR_FIELDS
  bool IsValid() const override { return IDT != 0 && Index != 0; }

  int32_t IDT = 0;
  int32_t Index = 0;  // the IDF of a resource of the type
};

class TOMDObjAddr : public TOMAddr {
  KX_OM_ADDR_CLASS(TOMDObjAddr, TOMAddr)
  TOMDObjAddr() = default;
  static std::unique_ptr<TOMDObjAddr> Create(uint32_t objectId);
  // Takes the data address over.
  static std::unique_ptr<TOMDObjAddr> CreateFrom(std::unique_ptr<TAtomDataAddr> address);

  KX_OM_ADDR_FIELDS
  bool IsValid() const override;

  // Made empty on first use.
  TAtomDataAddr& DataAddr() const;
  int32_t Reserved = 0;

 private:
  mutable std::unique_ptr<TAtomDataAddr> DataAddr_;
};

class TOMVarAddr : public TOMAddr {
  KX_OM_ADDR_CLASS(TOMVarAddr, TOMAddr)
  TOMVarAddr() = default;
  explicit TOMVarAddr(int32_t varId) : VarID(varId) {}

  KX_OM_ADDR_FIELDS
  bool IsEmpty() const override { return VarID == 0; }
  bool IsValid() const override { return VarID != 0; }

  int32_t VarID = 0;
};

class TOMFormAddr : public TOMAddr {
  KX_OM_ADDR_CLASS(TOMFormAddr, TOMAddr)
  TOMFormAddr() = default;
  TOMFormAddr(int32_t idt, const TGUID& uidf) : IDT(idt), UIDF(uidf) {}

  KX_OM_ADDR_FIELDS
  bool IsValid() const override { return IDT != 0 && !IsNullGUID(UIDF); }

  int32_t IDT = 0;
  TGUID UIDF;
};

// The value exists, is an address, is not IsText, and IsValid.
bool IsValidOMAddr(const TCustomValue* value);

// Registers the address classes in the value-class registry in the unit's order (attribute, old form,
// socket, type, variable, data object, form); later calls do nothing.
void RegisterOMAddrClasses();

class TObjAddrMaker : public TObjMaker {
 public:
  using TObjMaker::TObjMaker;
  ~TObjAddrMaker() override;

  // The address of field n (owned by the record): the cached one, else read from the value cell there
  // and cached; none when the field is empty. A value of another class raises the invalid-cast error.
  TOMAddr* GetAddr(uint32_t n);
  // None clears field n and its cache entry; otherwise the cached address of field n (or a new one
  // of the given address's class) takes the address's value and field n receives its value cell.
  virtual void SetAddr(uint32_t n, const TOMAddr* address);
  // Drops the cache entry of field n; the field stays.
  void ForgetAddr(uint32_t n) { AddrCache_.erase(n); }
  // Also frees the address cache.
  void ClearChildren() override;

 private:
  std::map<uint32_t, std::unique_ptr<TOMAddr>> AddrCache_;
};

}  // namespace kx
