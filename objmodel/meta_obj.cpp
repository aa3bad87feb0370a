/*
 * Keeps a declaration behind a holder that signals replacement, and puts a second, optionally
 * owning reference in front of that holder. Both setters store the new pointer before freeing the
 * old object, so a read made during the release already finds the new one. Freeing an owning
 * reference therefore frees the holder, and through it an owned declaration.
 */
#include "objmodel/meta_obj.h"

#include <exception>

#include "foundation/sys_log.h"
#include "objmodel/declaration.h"

namespace kx {

// ---- TMetaObj ----

TMetaObj::TMetaObj(TDeclaration* declaration, bool owns)
    : declaration_(declaration), signal_(new TSignal(nullptr)), owns_(owns ? 1 : 0) {}

TMetaObj::~TMetaObj() {
  try {
    SetDeclaration(nullptr);
  } catch (const std::exception& e) {
    // A subscriber that raises while the object ends cannot stop it; the failure is only logged.
    TSysLog::WriteTo("TMetaObj", e.what());
  }
  delete signal_;
}

void TMetaObj::SetDeclaration(TDeclaration* declaration) {
  TDeclaration* old = declaration_;
  declaration_ = declaration;
  if (owns_ && old != declaration) delete old;
  // Sent even when the same declaration is set again. An owned old declaration is already freed
  // here, so a subscriber must not touch a pointer it kept to it.
  signal_->Emit(this);
}

TDeclaration* TMetaObj::TakeDeclaration() {
  TDeclaration* declaration = declaration_;
  declaration_ = nullptr;
  return declaration;
}

// ---- TMetaObjectRef ----

TMetaObjectRef::TMetaObjectRef(TMetaObj* metaObject, bool owns) : metaObject_(metaObject), owns_(owns ? 1 : 0) {}

TMetaObjectRef* TMetaObjectRef::CreateWithDeclaration(TDeclaration* declaration, bool ownsDeclaration,
                                                      bool ownsMetaObject) {
  return new TMetaObjectRef(new TMetaObj(declaration, ownsDeclaration), ownsMetaObject);
}

TMetaObjectRef::~TMetaObjectRef() { SetMetaObj(nullptr); }

void TMetaObjectRef::SetMetaObj(TMetaObj* metaObject) {
  TMetaObj* old = metaObject_;
  metaObject_ = metaObject;
  if (owns_ && old != metaObject) delete old;
}

TDeclaration* TMetaObjectRef::TakeDeclaration() {
  // The flag tested is this reference's own; whether the object owns its declaration is not looked
  // at.
  if (!owns_ || !metaObject_) throw Exception(std::string(kRefDoesNotOwn));
  return metaObject_->TakeDeclaration();
}

}  // namespace kx
