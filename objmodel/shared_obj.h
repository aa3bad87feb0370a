#pragma once
// Two small ownership tools.
//
// TSharedObj lets several holders share one object: the holders share one cell holding a count and
// the object, and the object is freed with the last holder. The script runtime keeps function
// declarations and object-model views this way. A holder is empty when it holds no cell.
// TRefObj is a plain reference that owns nothing: for maps that free what they hold but must keep
// something they do not own.
//
// Their errors are plain exceptions (kx::Exception), not EKxException. Not locked.
#include <cstdint>

#include "platform/kx_exception.h"
#include "platform/kx_object.h"

namespace kx {

class TSharedObj : public TObject {
  KX_CLASS(TSharedObj, TObject)

 public:
  TSharedObj() = default;
  // SetSharedObject(object): the holder owns the object from here on.
  explicit TSharedObj(TObject* object) { SetSharedObject(object); }
  // ShareWith(other).
  static TSharedObj* CreateShared(const TSharedObj* other);
  ~TSharedObj() override { ReleaseShared(); }
  TSharedObj(const TSharedObj&) = delete;
  TSharedObj& operator=(const TSharedObj&) = delete;

  // ReleaseShared, then takes the other holder's cell (count + 1) when it has one; sharing with an
  // empty (or nil) holder leaves this one empty.
  void ShareWith(const TSharedObj* other);
  // The object; nil for a nil or empty holder.
  static TObject* GetSharedObject(const TSharedObj* holder) { return holder ? holder->GetSharedObject() : nullptr; }
  TObject* GetSharedObject() const { return cell_ ? cell_->Object : nullptr; }
  template <class T>
  T* GetAs() const { return dynamic_cast<T*>(GetSharedObject()); }
  // On an empty holder: a new cell with count 1 holding the object. On a holder that holds an object
  // raises "Нельзя присвоить новый объект т.к. старый еще используется" (the object stays the
  // caller's).
  void SetSharedObject(TObject* object);
  // Count - 1; at 0 the object and the cell are freed. The holder becomes empty.
  void ReleaseShared();
  // Holders sharing the cell; 0 for an empty holder.
  int32_t ShareCount() const { return cell_ ? cell_->Count : 0; }

 private:
  struct TSharedCell {
    int32_t Count;
    TObject* Object;
  };
  TSharedCell* cell_ = nullptr;
};

class TRefObj : public TObject {
  KX_CLASS(TRefObj, TObject)

 public:
  explicit TRefObj(TObject* object = nullptr) : object_(object) {}
  TObject* Object() const { return object_; }

 private:
  TObject* object_;  // not owned
};

}  // namespace kx
