#pragma once
// Detalization (incoming 23, 24, 68 and 69): a list attribute of an owner object is filled with new
// detail objects, one for every address of a source list. Each detail object is created through a
// recorded TActionCreateNewObject, linked back to the owner through the partner attribute of the list
// attribute (so that it belongs to the owner's list) and optionally given the address of its source
// object in an auto-fill attribute. The actions run through the session's data engine with the session's
// current object given back afterwards, also when an action fails. Nothing is built while a journal is
// replayed, and detail objects are never deleted: a repeated detalization adds further ones unless the
// class skips sources already present in its sorted list.
//
// First generation (on TInFunc_CustomListRef): the source list is parameter 1; impulses that bring a
// whole list detail it, element inserts and deletes do nothing. Second generation (on
// TInFunc_CustomListRef2, a list of values): parameter 1 keeps the list-of-values behaviour, the source
// list is parameter 2, and the active class details every address inserted into it.
//
// Each class answers four questions, in this order: the auto-fill attribute, the type attribute, whether
// existing sources are skipped, and the sorted list of existing ones.
//
// Log channel "omInFuncDetalization".
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/incoming_funcs.h"
#include "foundation/text.h"
#include "functionals/in_chain_funcs.h"

namespace kx {

class TListVal;
class TAtomDataAddr;

inline constexpr std::string_view kDetalizationLogChannel = "omInFuncDetalization";
inline constexpr std::string_view kDetalizationNoSortedList =
    "TInFunc_DetalizationExActive.GetObjSortedList: Ошибка в построеных метаданных. Источникм значения ожидался список."_cp;
inline constexpr std::string_view kDetalizationNoSortedList2 =
    "TInFunc_DetalizationExActive2.GetObjSortedList: Ошибка в построеных метаданных. Источникм значения ожидался список."_cp;

// The four questions both generations ask of a class.
class TDetalizationQuestions {
 public:
  virtual ~TDetalizationQuestions() = default;
  // The IDA of the detail class's attribute that receives the source object's address (0 for none) and
  // its element.
  virtual int32_t GetAutoFillAttr(TInExec& point, TType* detailType, int32_t& element, TType* sourceType) = 0;
  // The IDA of the attribute whose value type gives the detail object's type; 0 for none (the default).
  virtual int32_t GetTypeAttr(TInExec&) { return 0; }
  // Whether sources already present in the sorted list are skipped (not by default).
  virtual bool SkipsExisting() const { return false; }
  // The list keyed by source object address, or none (the default).
  virtual std::unique_ptr<TCustomVal> GetExistingList(TInExec&) { return nullptr; }
};

// Details the list (its element type is the source type) and then the single address (either may be
// none) for the functional's questions at the record's point. See the header's top.
void Detalize(TDetalizationQuestions& questions, TInExec& rec, TListVal* list, TType* sourceType,
              const TAtomValue* address);

// Whether the list attribute's value is empty for the store: no stored value, a pending list
// modification whose list has no elements, or a stored list without elements.
bool DetalizationValueIsEmpty(const TRefillRequest& request);

// ---- first generation ----

class TInFunc_CustomListRef : public TListIncomingFunc {
  KX_CLASS(TInFunc_CustomListRef, TListIncomingFunc)
};

class TInFunc_DetalizationCustom : public TInFunc_CustomListRef, public TDetalizationQuestions {
  KX_CLASS(TInFunc_DetalizationCustom, TInFunc_CustomListRef)
 public:
  // Value type 29, kind mask 152; parameter 1 "исходный список".
  void FillDecl(TFuncDecl& decl) const override;
  // A parameter the class does not declare raises CASE OUT OF RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // A parameter the class does not declare raises CASE OUT OF RANGE "Index".
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;
  bool ParamAllowsSoleLink(int32_t) const override { return true; }

  // Detalize with parameter 1.
  void Calc_Again(TInExec& rec) override;
  // Detalize with the list the impulse carries.
  void Calc_Direct(TInExec& rec) override;
  // Phase 0 nothing, 4 Detalize with parameter 1; another phase CASE OUT OF RANGE "D.Phase".
  void Calc_UREvent(TInExec& rec) override;
  // Phase 0 nothing, 4 Detalize with the list the impulse carries; another CASE OUT OF RANGE "D.Phase".
  void Calc_URData(TInExec& rec) override;
  void Calc_ListInsert(TInExec&) override {}
  void Calc_ListDelete(TInExec&) override {}
  // DetalizationValueIsEmpty.
  bool NeedsRefill(TRefillRequest& request) override { return DetalizationValueIsEmpty(request); }

  int32_t GetAutoFillAttr(TInExec& point, TType* detailType, int32_t& element, TType* sourceType) override;

 protected:
  // Type (IDT) and kind mask of parameter n; false for a parameter the class does not declare.
  virtual bool DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const;
  // The source list: parameter 1 here.
  virtual int32_t SourceParam() const { return 1; }
  // Detalize with the list view (none or not a list: nothing).
  void DetalizeView(TInExec& rec, const TCustomVal* view);
};

// 23: the auto-fill attribute is the first of the detail class whose type fits the source type, when
// parameter 2 "автозаполнение" is true.
class TInFunc_DetalizationSimple : public TInFunc_DetalizationCustom {
  KX_CLASS(TInFunc_DetalizationSimple, TInFunc_DetalizationCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  int32_t GetAutoFillAttr(TInExec& point, TType* detailType, int32_t& element, TType* sourceType) override;

 protected:
  bool DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const override;
};

// 24: the auto-fill and type attributes are those linked to parameters 2 and 3.
class TInFunc_DetalizationEx : public TInFunc_DetalizationCustom {
  KX_CLASS(TInFunc_DetalizationEx, TInFunc_DetalizationCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  int32_t GetAutoFillAttr(TInExec& point, TType* detailType, int32_t& element, TType* sourceType) override;
  int32_t GetTypeAttr(TInExec& point) override;

 protected:
  bool DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const override;
};

// 68: as Ex, skipping sources already in the sorted list of parameter 4.
class TInFunc_DetalizationExActive : public TInFunc_DetalizationEx {
  KX_CLASS(TInFunc_DetalizationExActive, TInFunc_DetalizationEx)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  bool SkipsExisting() const override { return true; }
  // Parameter 4 when it is a list; otherwise logs kDetalizationNoSortedList and answers none.
  std::unique_ptr<TCustomVal> GetExistingList(TInExec& point) override;

 protected:
  bool DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const override;
};

// ---- second generation ----

class TInFunc_CustomListRef2 : public TInFunc_ListOfValues {
  KX_CLASS(TInFunc_CustomListRef2, TInFunc_ListOfValues)
};

class TInFunc_DetalizationCustom2 : public TInFunc_CustomListRef2, public TDetalizationQuestions {
  KX_CLASS(TInFunc_DetalizationCustom2, TInFunc_CustomListRef2)
 public:
  // The list of values, then value type 29, kind mask 152 and parameter 2 "Исходный список".
  void FillDecl(TFuncDecl& decl) const override;
  // Parameter 1 as the list of values; an undeclared one raises CASE OUT OF RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Parameter 1 as the list of values; an undeclared one raises CASE OUT OF RANGE "Index".
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;
  bool ParamAllowsSoleLink(int32_t) const override { return true; }

  // An impulse of parameter 1 is served as the list of values; otherwise as the first generation with
  // parameter 2 (nothing when its list is missing).
  void Calc_Again(TInExec& rec) override;
  void Calc_Direct(TInExec& rec) override;
  void Calc_UREvent(TInExec& rec) override;
  void Calc_URData(TInExec& rec) override;
  void Calc_ListInsert(TInExec& rec) override;
  void Calc_ListDelete(TInExec& rec) override;
  bool NeedsRefill(TRefillRequest& request) override { return DetalizationValueIsEmpty(request); }

  int32_t GetAutoFillAttr(TInExec&, TType*, int32_t& element, TType*) override {
    element = 0;
    return 0;
  }

 protected:
  virtual bool DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const;
  // The answer to an address inserted into the source list; nothing here.
  virtual void SourceInserted(TInExec&, const TListInsertIID&) {}
  void DetalizeView(TInExec& rec, const TCustomVal* view);
};

// Not registered: the auto-fill and type attributes are those linked to parameters 3 and 4.
class TInFunc_DetalizationEx2 : public TInFunc_DetalizationCustom2 {
  KX_CLASS(TInFunc_DetalizationEx2, TInFunc_DetalizationCustom2)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  int32_t GetAutoFillAttr(TInExec& point, TType* detailType, int32_t& element, TType* sourceType) override;
  int32_t GetTypeAttr(TInExec& point) override;

 protected:
  bool DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const override;
};

// 69: as Ex2, skipping sources already in the sorted list of parameter 5, and detailing every address
// inserted into the source list.
class TInFunc_DetalizationExActive2 : public TInFunc_DetalizationEx2 {
  KX_CLASS(TInFunc_DetalizationExActive2, TInFunc_DetalizationEx2)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  bool SkipsExisting() const override { return true; }
  // Parameter 5 when it is a list; otherwise logs kDetalizationNoSortedList2 and answers none.
  std::unique_ptr<TCustomVal> GetExistingList(TInExec& point) override;

 protected:
  bool DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const override;
  void SourceInserted(TInExec& rec, const TListInsertIID& insert) override;
};

}  // namespace kx
