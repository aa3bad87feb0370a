#pragma once
// The session's data engine, as the object-model core sees it, for tests: keeps the metadata object it
// is given, the bytes handed to the store and a count of root initialisations; an attribute is entered
// when it has no calculating functional. Installed while it lives.
#include <cstdint>
#include <string>

#include "objmodel/attrs.h"
#include "objmodel/engine_services.h"
#include "objmodel/meta_obj.h"

namespace kx::testing {

class TTestEngine : public TDataEngineServices {
 public:
  TTestEngine() { previous_ = SetDataEngineServices(this); }
  ~TTestEngine() override { SetDataEngineServices(previous_); }
  TTestEngine(const TTestEngine&) = delete;
  TTestEngine& operator=(const TTestEngine&) = delete;

  TDeclaration* GetDeclaration() override { return Meta.GetDeclaration(); }
  void SetMeta(TMetaObj* metaObject, bool owned) override {
    Meta.SetMetaObj(metaObject);
    Meta.SetOwnsMetaObj(owned);
  }
  void CreateMetaObject(const uint8_t* bytes, uint32_t length) override {
    Stored.assign(reinterpret_cast<const char*>(bytes), length);
  }
  void InitRootAfterMeta() override { ++RootInits; }
  bool IsAttrEntered(const TAttr& attr, TStructVal*) override { return attr.GetInFunc(2) == nullptr; }

  TMetaObjectRef Meta{nullptr, true};
  std::string Stored;
  int RootInits = 0;

 private:
  TDataEngineServices* previous_ = nullptr;
};

}  // namespace kx::testing
