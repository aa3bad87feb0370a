/*
 * Recalculates a slot as the side effect of reading it, and derives signed or one-sided amounts
 * from a stored number. For the amounts, one shared Compute passes the number and the relation of
 * the object read to the member's Split and wraps the answer as a new float. Declarations are
 * filled base first, because the interleaving base blanks the class and captions its members then
 * set.
 */
#include "functionals/out_recalc_funcs.h"

#include "engine/data_engine.h"
#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "functionals/out_equal_funcs.h"
#include "functionals/out_member_tools.h"
#include "objmodel/attrs.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

constexpr uint8_t kInterleavingIncoming = 1;
constexpr uint8_t kInterleavingOutgoing = 2;

void FillRecalcMemberDecl(const TOutgoingFunc& member, TFuncDecl& decl, std::string_view caption, uint8_t sourceType,
                          uint8_t kindMask) {
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FuncClass = &member.ClassType();
  SetOutMemberCaption(d, caption);
  d.ShortName = "Custom исходящий функционал"_cp;
  d.SourceType = sourceType;
  d.KindMask = kindMask;
  d.SkipsOldValue = 1;
}

// A null object, one that is not a TStructValEx and one without an address all give 0, which
// matches neither constant, so Split then returns the amount unchanged.
uint32_t InterleavingRelationOf(const TStructVal* object) {
  const auto* view = dynamic_cast<const TStructValEx*>(object);
  return view && view->GetAddr() ? view->GetAddr()->GetRelation() : 0;
}

}  // namespace

void TOutFunc_Recalc::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillRecalcMemberDecl(*this, decl, "Пересчет"_cp, 1, 188);
  OutMemberDecl(decl).Description = "Исполняет пересчет значения атрибута"_cp;
}

std::unique_ptr<TOutResult> TOutFunc_Recalc::Compute(TOutComputeRec& request) {
  auto* object = dynamic_cast<TStructValEx*>(request.Object);
  // Checked before the engine is called, since the object and the attribute are dereferenced in
  // that call.
  if (!request.Point || !request.Point->GetAttr() || !object) RaiseKxError(kOutInvalidCall);
  SessionDataEngine().RecalcSlot(*object, *request.Point->GetAttr(), request.Point->GetElem());
  return NoViewResult();
}

void TOutFunc_InterleavingCustom::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FuncClass = nullptr;
  d.Caption.clear();
  d.Description.clear();
  d.SourceType = 15;
  d.KindMask = 168;
  d.SkipsOldValue = 1;
}

std::unique_ptr<TOutResult> TOutFunc_InterleavingCustom::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  // A missing object raises nothing here: it counts as relation 0.
  const long double x = ParamNumber(request.StoredValue);
  return OwnedResult(NewResultFloat(*this, *request.Point, Split(x, InterleavingRelationOf(request.Object))));
}

long double TOutFunc_InterleavingCustom::Split(long double, uint32_t) const { RaiseAbstract("Split"); }

void TOutFunc_InterleavingSignum::FillDecl(TFuncDecl& decl) const {
  TOutFunc_InterleavingCustom::FillDecl(decl);
  FillRecalcMemberDecl(*this, decl, "расслоение: +/-"_cp, 15, 168);
}

// With 250 stored, relation 2 gives -250; 1 and 0 both give 250.
long double TOutFunc_InterleavingSignum::Split(long double x, uint32_t relation) const {
  return relation == kInterleavingOutgoing ? -x : x;
}

void TOutFunc_InterleavingOnlyComing::FillDecl(TFuncDecl& decl) const {
  TOutFunc_InterleavingCustom::FillDecl(decl);
  FillRecalcMemberDecl(*this, decl, "расслоение: только приход"_cp, 15, 168);
}

long double TOutFunc_InterleavingOnlyComing::Split(long double x, uint32_t relation) const {
  return relation == kInterleavingOutgoing ? 0 : x;
}

void TOutFunc_InterleavingOnlyExpense::FillDecl(TFuncDecl& decl) const {
  TOutFunc_InterleavingCustom::FillDecl(decl);
  FillRecalcMemberDecl(*this, decl, "расслоение: только расход"_cp, 15, 168);
}

// Tests for incoming, not outgoing, so an amount without a relation shows both here and in the
// incoming-only member. The sign is kept: 250 with relation 2 stays 250.
long double TOutFunc_InterleavingOnlyExpense::Split(long double x, uint32_t relation) const {
  return relation == kInterleavingIncoming ? 0 : x;
}

}  // namespace kx
