#pragma once
// Metadata objects: how the transaction engine and the metadata constructor hold the current
// declaration.
//
// TMetaObj wraps one declaration, owned or not, together with a change signal. Replacing the
// declaration (SetDeclaration) sends the signal with the TMetaObj itself as the parameter, so every
// holder of the old declaration learns of the new one; freeing the object replaces the declaration by
// none, which sends the signal once more. TakeDeclaration hands the declaration out without a signal.
//
// TMetaObjectRef refers to a TMetaObj, owned or not, and is what the engine and the constructor keep.
//
// Errors are plain exceptions (kx::Exception), as for the shared holders (objmodel/shared_obj.h).
// One thread uses a metadata object at a time.
#include <cstdint>
#include <string_view>

#include "foundation/text.h"
#include "objmodel/signals.h"
#include "platform/kx_object.h"

namespace kx {

class TDeclaration;

inline constexpr std::string_view kRefDoesNotOwn = "ссылка не владеет указателем"_cp;

class TMetaObj : public TObject {
  KX_CLASS(TMetaObj, TObject)

 public:
  // The declaration may be none; with owns set the object frees it.
  explicit TMetaObj(TDeclaration* declaration = nullptr, bool owns = false);
  // SetDeclaration(none), then the signal is freed.
  ~TMetaObj() override;
  TMetaObj(const TMetaObj&) = delete;
  TMetaObj& operator=(const TMetaObj&) = delete;

  TDeclaration* GetDeclaration() const { return declaration_; }
  // Frees the current declaration when owned (unless it is the new one), keeps the new one, then sends
  // the change signal with this object as the parameter. The ownership flag stays as it is.
  void SetDeclaration(TDeclaration* declaration);
  // The declaration, which this object no longer holds (no signal). The caller owns it when this object
  // owned it.
  TDeclaration* TakeDeclaration();
  bool OwnsDeclaration() const { return owns_ != 0; }
  void SetOwnsDeclaration(bool owns) { owns_ = owns ? 1 : 0; }

  // Subscribers connect here; it has no owner and lives as long as the object.
  TSignal& ChangeSignal() const { return *signal_; }

 private:
  TDeclaration* declaration_;
  TSignal* signal_;
  uint8_t owns_;
};

class TMetaObjectRef : public TObject {
  KX_CLASS(TMetaObjectRef, TObject)

 public:
  explicit TMetaObjectRef(TMetaObj* metaObject = nullptr, bool owns = false);
  // A new TMetaObj over the declaration (owning it when ownsDeclaration), referred to and owned when
  // ownsMetaObject.
  static TMetaObjectRef* CreateWithDeclaration(TDeclaration* declaration, bool ownsDeclaration,
                                               bool ownsMetaObject);
  // SetMetaObj(none).
  ~TMetaObjectRef() override;
  TMetaObjectRef(const TMetaObjectRef&) = delete;
  TMetaObjectRef& operator=(const TMetaObjectRef&) = delete;

  TMetaObj* GetMetaObj() const { return metaObject_; }
  // The referred object's declaration; none without one.
  TDeclaration* GetDeclaration() const { return metaObject_ ? metaObject_->GetDeclaration() : nullptr; }
  // Frees the current object when owned (unless it is the new one), then keeps the new one. The
  // ownership flag stays as it is.
  void SetMetaObj(TMetaObj* metaObject);
  bool OwnsMetaObj() const { return owns_ != 0; }
  void SetOwnsMetaObj(bool owns) { owns_ = owns ? 1 : 0; }
  // The owned object's TakeDeclaration; a reference that does not own its object (or has none) raises
  // "ссылка не владеет указателем".
  TDeclaration* TakeDeclaration();

 private:
  TMetaObj* metaObject_;
  uint8_t owns_;
};

}  // namespace kx
