#pragma once
// The document (blob) outgoing functionals (outgoing numbers 67 and 68). A blob attribute stores only
// the identifier of a large object kept in the blob store of the thread's session; 67 shows its
// caption and renames it on a write (the attribute keeps the same identifier), 68 shows the text of its
// last version. A value that names no blob reads no result; errors of the blob store pass through.
#include <memory>

#include "engine/outgoing_funcs.h"

namespace kx {

inline constexpr std::string_view kBlobNoObjectToRename = "Не удалось получить большой объект для изменения имени"_cp;

// The blob a value view names: an atomic view holding a non-empty external atom of at least four
// bytes gives its first 32-bit word; anything else names none (0).
uint32_t BlobIdOfView(const TCustomVal* view);

// The base of the two (not registered): applicable to attributes of the blob type, a new string value.
class TOutFunc_BlobCustom : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_BlobCustom, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  bool IsApplicableTo(const TFuncPnt& point) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetStringType(); }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // Abstract here: the text shown for the blob.
  virtual std::string BlobText(uint32_t blobID) const;
};

// 67: the caption; a write sets the caption in the store and keeps the stored value.
class TOutFunc_BlobCaption : public TOutFunc_BlobCustom {
  KX_CLASS(TOutFunc_BlobCaption, TOutFunc_BlobCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::string BlobText(uint32_t blobID) const override;
  // A modifier whose old value names no blob raises kBlobNoObjectToRename; nothing changes.
  void ReverseExec(TOutReverseExec& exec) override;
};

// 68: the text of the last version (empty without a version).
class TOutFunc_BlobLastVersionValue : public TOutFunc_BlobCustom {
  KX_CLASS(TOutFunc_BlobLastVersionValue, TOutFunc_BlobCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::string BlobText(uint32_t blobID) const override;
};

}  // namespace kx
