/*
 * Shows text about a large object through an attribute that stores only its identifier, and
 * renames the object on a write. The shared Compute turns the stored view into an identifier with
 * BlobIdOfView and hands it to the virtual BlobText, which each derived member answers from the
 * session's blob store. Identifier 0 means no blob throughout: a read then gives no result and a
 * write raises an error.
 */
#include "functionals/out_blob_funcs.h"

#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "functionals/in_service_funcs.h"
#include "functionals/out_equal_funcs.h"
#include "functionals/out_member_tools.h"
#include "objmodel/impulses.h"
#include "objmodel/modifiers.h"
#include "objmodel/types.h"
#include "storage/blob_store.h"
#include "storage/file_blob_store.h"
#include "values/atoms.h"

namespace kx {

uint32_t BlobIdOfView(const TCustomVal* view) {
  const TAtomValue* atom = TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(view));
  const auto* external = dynamic_cast<const TAtomExternal*>(atom);
  // BlobIDOfValue is reached only for a filled, non-zero external atom; everything else is
  // answered with 0 here.
  if (!external || external->IsEmpty() || external->IsZero()) return 0;
  return BlobIDOfValue(view);
}

void TOutFunc_BlobCustom::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  // No class is bound at this level; each derived FillDecl calls this one first and then puts its
  // own class in.
  d.FuncClass = nullptr;
  d.SourceType = 1;
  d.SkipsOldValue = 1;
}

bool TOutFunc_BlobCustom::IsApplicableTo(const TFuncPnt& point) const {
  return ValueTypeIsBoundType(point, kExternalValueTypeGUID);
}

std::unique_ptr<TOutResult> TOutFunc_BlobCustom::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  const uint32_t blob = BlobIdOfView(request.StoredValue);
  // Returning here keeps the BlobText overrides from asking the store for identifier 0.
  if (blob == 0) return nullptr;
  return OwnedResult(NewAtomResultValue(*this, *request.Point, TAtomString::CreateValue(BlobText(blob))));
}

std::string TOutFunc_BlobCustom::BlobText(uint32_t) const { RaiseAbstract("BlobText"); }

void TOutFunc_BlobCaption::FillDecl(TFuncDecl& decl) const {
  TOutFunc_BlobCustom::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FuncClass = &ClassType();
  SetOutMemberCaptions(d, "Имя большого объекта"_cp, "Возвращает имя большого объекта, поддерживает реверс."_cp,
                       "BlobCaption");
  d.AcceptsReverse = 1;
}

std::string TOutFunc_BlobCaption::BlobText(uint32_t blobID) const {
  std::string caption;
  SessionContextBlobStore().GetBlob(blobID)->GetCaption(caption);
  return caption;
}

void TOutFunc_BlobCaption::ReverseExec(TOutReverseExec& exec) {
  auto* modifier = dynamic_cast<TSingleModifier*>(exec.GetModifier());
  if (!modifier) RaiseAlgorithmError(kNotSingleModifier);
  auto* impulse = dynamic_cast<TSingleReverseImpulse*>(exec.Impulse);
  if (!impulse) RaiseIfElseError("SI is ...");
  const std::string text = TCustomVal::GetText(impulse->Value);
  // The identifier comes from the old value, because the impulse carries only the new caption. All
  // checks precede SetCaption, so a refused write leaves the store as it was.
  const uint32_t blob = BlobIdOfView(modifier->GetOldValue());
  if (blob == 0) RaiseKxError(kBlobNoObjectToRename);
  SessionContextBlobStore().GetBlob(blob)->SetCaption(text);
  // The rename happened in the store, so the attribute gets a copy of its old value and goes on
  // naming the same blob.
  modifier->SetNewValue(modifier->GetOldValue()->Clone(true));
}

void TOutFunc_BlobLastVersionValue::FillDecl(TFuncDecl& decl) const {
  TOutFunc_BlobCustom::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FuncClass = &ClassType();
  SetOutMemberCaptions(d, "Сожержимое последней версии блоба"_cp, "Сожержимое последней версии блоба"_cp,
                       "Custom исходящий функционал"_cp);
}

std::string TOutFunc_BlobLastVersionValue::BlobText(uint32_t blobID) const {
  // The version object is owned here and lives until the text has been copied into the returned
  // string.
  std::unique_ptr<TKxBlobVersionCustom> last = SessionContextBlobStore().GetBlob(blobID)->LastVersion();
  return GetValueText(last.get());
}

}  // namespace kx
