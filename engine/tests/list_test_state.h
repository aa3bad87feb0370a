#pragma once
// A write state for the stored-list tests and fuzz target: node bytes kept compact in a map, list
// identifiers handed out downward from 0x7FFFFFFF as the services do, and a NewID that can be told to
// refuse (fault injection). Its service answers ObjGet through the state.
#include <map>
#include <memory>
#include <string>

#include "objmodel/obj_states.h"
#include "objmodel/test_support/fake_obj_states.h"

namespace kx::testing {

class TListTestState : public TCustomWriteState2 {
 public:
  explicit TListTestState(TObjStates& service) : TCustomWriteState2(service) {}
  uint32_t GetLastListID() override { return nextList_ + 1; }
  uint32_t GetLastObjectID() override { return 0; }
  uint32_t GetStateNumber() override { return 1; }
  std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override {
    ++Gets;
    auto it = Objects.find(id);
    return std::make_unique<TFakeAccess>(
        id, it == Objects.end() ? nullptr : ContainerFromBytes(it->second));
  }
  bool ObjExists(uint32_t id) override { return Objects.count(id) != 0; }
  bool IsModified() override { return true; }
  void ObjPut(uint32_t id, PObject object) override {
    TObjectPtr owned(object);
    ++Puts;
    Objects[id] = *ContainerBytes(object);
  }
  void ObjDelete(uint32_t id) override {
    if (!Objects.erase(id)) RaiseKxError("deleting a missing object");
  }
  uint32_t NewID(TIdKind kind) override {
    if (kind != TIdKind::List) RaiseKxError("object identifiers are not for lists");
    if (FailNewIdAfter == 0) RaiseKxError("identifier generator refused");
    if (FailNewIdAfter > 0) --FailNewIdAfter;
    while (Objects.count(nextList_)) --nextList_;  // never an identifier in use
    return nextList_--;
  }
  void Rollback() override {}
  void Close() override {}
  uint32_t Apply() override { return 1; }

  TObjectPtr Node(uint32_t id) { return TObjectPtr(ContainerFromBytes(Objects.at(id))); }
  void PutNode(uint32_t id, const TCell* node) { Objects[id] = *ContainerBytes(node); }

  std::map<uint32_t, std::string> Objects;
  int32_t FailNewIdAfter = -1;  // -1: never
  int64_t Gets = 0, Puts = 0;

 private:
  uint32_t nextList_ = 0x7FFFFFFF;
};

}  // namespace kx::testing
