#pragma once
// Value-by-key outgoing functionals (outgoing numbers 15, 16, 21 to 24, 26, 27 and 41 to 44): one value
// read out of a keyed list for the key the far parameter gives: the value at that key, the value in
// effect before it (the element with the next smaller key), the last value when no key is given, the
// value of the month or year a date falls in, or the value whose object belongs to a relation; and two
// members kept for stored metadata that pass the stored value only for the first or last object of a
// list. None of them takes a write back.
//
// The shared lookup works on the list view's own search: after an unsuccessful search a list kept
// inside its object stands on its last element, a list in list storage on the first greater key (or
// the end), so "the value before" can differ between the two kinds for a key above every key.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/outgoing_funcs.h"
#include "foundation/text.h"
#include "values/date_engine.h"

namespace kx {

class TListVal;

inline constexpr std::string_view kFarRelationParamName = "№ реляции"_cp;
inline constexpr std::string_view kFarRelationDomain = "0 OR 1 OR 2";

// The switches of one lookup.
struct TKeyLookup {
  bool Equal = false;        // the element with the key
  bool Smaller = false;      // else the element before (the last with a smaller key)
  bool LastIfEmpty = false;  // no key: the last element
  int64_t Relation = 0;      // with Equal: only an element whose value is an address of this relation
};

// The base of the key members (not registered): declaration, types and the lookup.
class TOutFunc_ValByKeyCustom : public TListOutgoingFunc {
  KX_CLASS(TOutFunc_ValByKeyCustom, TListOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The attribute's physics mask with the element flag set.
  uint8_t ResultKindsFor(const TFuncPnt& point) const override;
  // The attribute's key type, mask 168.
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;

  // A new view of the value the lookup finds in the list (none: no view): see the header's top. A key
  // of another atom class than the list's keys raises the atoms' class error.
  static std::unique_ptr<TCustomVal> LookUp(TListVal* list, const TAtomValue* key, const TKeyLookup& how);

 protected:
  // The far parameter's atom (none for no view); a view that is not atomic raises EInvalidCast.
  static const TAtomValue* FarKey(const TOutComputeRec& request);
  // The lookup on the stored list with the far key, as a result.
  static std::unique_ptr<TOutResult> LookUpResult(const TOutComputeRec& request, const TKeyLookup& how);
  // The smaller-key lookup with a deep copy of the far date whose date the shift changed; an empty or
  // missing date looks up the empty key. A far value that is no date raises EInvalidCast.
  static std::unique_ptr<TOutResult> ShiftedDateLookUp(const TOutComputeRec& request,
                                                       TPackedDate (*shift)(TPackedDate));
  static void DateKeyParamType(TTypeAndKind& pair);
};

class TOutFunc_ValBySmalleKey : public TOutFunc_ValByKeyCustom {
  KX_CLASS(TOutFunc_ValBySmalleKey, TOutFunc_ValByKeyCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

class TOutFunc_ValByEqualOrSmalleKey : public TOutFunc_ValByKeyCustom {
  KX_CLASS(TOutFunc_ValByEqualOrSmalleKey, TOutFunc_ValByKeyCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

class TOutFunc_ValBySmalleKey_LastByNil : public TOutFunc_ValByKeyCustom {
  KX_CLASS(TOutFunc_ValBySmalleKey_LastByNil, TOutFunc_ValByKeyCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

class TOutFunc_ValByEqualOrSmalleKey_LastByNil : public TOutFunc_ValByKeyCustom {
  KX_CLASS(TOutFunc_ValByEqualOrSmalleKey_LastByNil, TOutFunc_ValByKeyCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

class TOutFunc_ValByEqualKey : public TOutFunc_ValByKeyCustom {
  KX_CLASS(TOutFunc_ValByEqualKey, TOutFunc_ValByKeyCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 27: the value with the key whose object belongs to the relation the instance keeps (parameter 1,
// "№ реляции", a float rounded half to even; 0 any relation). When nothing matches in a stored list,
// an empty value of the list's element type.
class TOutFunc_FAR : public TOutFunc_ValByKeyCustom {
  KX_CLASS(TOutFunc_FAR, TOutFunc_ValByKeyCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t GetUsageFlags() const override { return kFuncUsageSpecial; }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;

  // Parameter 1 only; any other number raises CASE OUT OF RANGE "index".
  int32_t GetParamCount() const override { return 1; }
  void GetParamName(int32_t n, std::string& name) const override;
  // "0 OR 1 OR 2" for any number.
  void GetParamDomainText(int32_t n, std::string& text) const override;
  // A new float atom 0.
  std::unique_ptr<TAtomValue> GetDefaultParamValue(int32_t n) const override;
  TAtomValue* GetParamValue(int32_t n) const override;
  // Keeps the value, which must be a float atom (another class raises EInvalidCast and the kept value
  // stays); none leaves no value.
  void SetParamValue(int32_t n, std::unique_ptr<TAtomValue> value) override;
  bool CheckParamValue(int32_t n, const TAtomValue* value) const override;

 private:
  std::unique_ptr<TAtomFloat> relation_;
};

// 41 to 44: the value in effect before a date changed from the key: the first day of the key's month
// (41), of the next month (42), 1 January of the key's year (43) or of the next year (44). The caller's
// key is not changed. The far parameter is a date (11), mask 168.
// Their base: a member names its caption and how it moves the key's date. It has no class name of its own,
// so the members' class chain is still TOutFunc_ValByKeyCustom's.
class TOutFunc_ValByShiftedDateCustom : public TOutFunc_ValByKeyCustom {
 public:
  using TDateShift = TPackedDate (*)(TPackedDate);
  void FillDecl(TFuncDecl& decl) const override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;

 protected:
  TOutFunc_ValByShiftedDateCustom() = default;
  TOutFunc_ValByShiftedDateCustom(std::string_view caption, TDateShift shift) : caption_(caption), shift_(shift) {}

 private:
  std::string_view caption_;
  TDateShift shift_ = nullptr;
};

class TOutFunc_ValBySmalleKeyMonth : public TOutFunc_ValByShiftedDateCustom {
  KX_CLASS(TOutFunc_ValBySmalleKeyMonth, TOutFunc_ValByShiftedDateCustom)
 public:
  TOutFunc_ValBySmalleKeyMonth();
};
class TOutFunc_ValBySmalleEqualKeyMonth : public TOutFunc_ValByShiftedDateCustom {
  KX_CLASS(TOutFunc_ValBySmalleEqualKeyMonth, TOutFunc_ValByShiftedDateCustom)
 public:
  TOutFunc_ValBySmalleEqualKeyMonth();
};
class TOutFunc_ValBySmalleKeyYear : public TOutFunc_ValByShiftedDateCustom {
  KX_CLASS(TOutFunc_ValBySmalleKeyYear, TOutFunc_ValByShiftedDateCustom)
 public:
  TOutFunc_ValBySmalleKeyYear();
};
class TOutFunc_ValBySmalleEqualKeyYear : public TOutFunc_ValByShiftedDateCustom {
  KX_CLASS(TOutFunc_ValBySmalleEqualKeyYear, TOutFunc_ValByShiftedDateCustom)
 public:
  TOutFunc_ValBySmalleEqualKeyYear();
};

// The base of 23 and 24 (not registered): a deep copy of the stored value when the near parameter's
// address equals the value of the far list's first or last element; otherwise no view.
class TOutFunc_SelByListCustom : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_SelByListCustom, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // Near: class type (29), mask 168; far: class type, mask 152.
  void GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;

 protected:
  virtual bool SelectsLast() const { return true; }
};

class TOutFunc_SelByListLast : public TOutFunc_SelByListCustom {
  KX_CLASS(TOutFunc_SelByListLast, TOutFunc_SelByListCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
};

class TOutFunc_SelByListFirst : public TOutFunc_SelByListCustom {
  KX_CLASS(TOutFunc_SelByListFirst, TOutFunc_SelByListCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  bool SelectsLast() const override { return false; }
};

}  // namespace kx
