// The start-up optimisation of socket maps: a socket slot that is dead (a hole or a deleted socket) in
// every type of its attribute's family is removed from every own copy of the attribute, and the sockets
// behind it move down one number. Links between sockets are pointers, so they follow the renumbering;
// links that still lead to a removed socket are cleared first, so nothing is left pointing at it.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"

namespace kx {

namespace {

constexpr std::string_view kOptimizeFrameBegin = "------------Оптимизация сокетов--------------"_cp;
constexpr std::string_view kOptimizeFrameEnd = "------------Оптимизация сокетов завершена--------------"_cp;
constexpr std::string_view kOptimizeTypeCount = "Всего классов: %d"_cp;
constexpr std::string_view kOptimizeCurrentType = "Текущий класс: %s(%d)"_cp;
constexpr std::string_view kOptimizeUnknownState = "Неизвестное состояние сокета."_cp;
constexpr std::string_view kOptimizeProgress = "Оптимизировано: %d сокетов"_cp;
constexpr std::string_view kOptimizeDone = "Оптимизировано %d сокетных мест."_cp;
constexpr std::string_view kOptimizeLiveSocket = "Ожидался удаленный сокет: %s(%d).%s(%d).%d(%s)"_cp;
constexpr std::string_view kOptimizeAttrStateCase = "Attr.Sockets.State[AIDS]";

// The attribute's family: its base declarers and all their descendants, each type once, in the order
// met.
std::vector<TType*> SockOptFamily(TMetaConstructor& constructor, TType& type, int32_t IDA) {
  std::vector<TType*> family;
  std::set<const TType*> seen;
  std::vector<TType*> pending = constructor.AttrBaseDeclarers(type, IDA);
  while (!pending.empty()) {
    TType* next = pending.front();
    pending.erase(pending.begin());
    if (!seen.insert(next).second) continue;
    family.push_back(next);
    for (TType* child = nullptr; next->NextChildType(child);) pending.push_back(child);
  }
  return family;
}

// Slot IDS is dead in every type of the family: a hole, a slot beyond the map, or a deleted socket.
bool SockOptSlotDeadEverywhere(const std::vector<TType*>& family, int32_t IDA, int32_t IDS) {
  for (const TType* member : family) {
    if (!member->HasAttrSlot(IDA) || member->Attrs().GetState(IDA) == amrsHole) continue;
    const TAttr* attr = member->GetAttr(IDA);
    if (!attr || !attr->Sockets().HasSlot(IDS)) continue;
    switch (attr->Sockets().GetState(IDS)) {
      case srsHole: break;
      case srsBase:
      case srsInherited: {
        const TSocket* socket = attr->Sockets().GetSocket(IDS);
        if (socket && !socket->Deleted) return false;
        break;
      }
      default: RaiseCaseOutOfRange(kOptimizeAttrStateCase);
    }
  }
  return true;
}

// Clears every link of every socket of the declaration that leads to the socket about to be freed.
void SockOptUnlink(const TDeclaration& declaration, const TSocket* removed) {
  for (int32_t idt = 1; idt <= declaration.Types().GetCount(); ++idt) {
    const TType* type = declaration.Types().GetType(idt);
    if (!type) continue;
    for (int32_t ida = 1; ida <= type->Attrs().GetCount(); ++ida) {
      const uint8_t state = type->Attrs().GetState(ida);
      if (state != amrsBase && state != amrsRedefined) continue;
      const TAttr* attr = type->GetAttr(ida);
      if (!attr) continue;
      for (int32_t ids = 1; ids <= attr->Sockets().GetCount(); ++ids) {
        if (attr->Sockets().GetState(ids) != srsBase) continue;
        TSocket* socket = attr->Sockets().GetSocket(ids);
        if (!socket) continue;
        if (socket->GetS == removed) socket->GetS = nullptr;
        if (socket->SetS == removed) socket->SetS = nullptr;
        if (socket->GetCtxS == removed) socket->GetCtxS = nullptr;
        if (socket->GetCtxS2 == removed) socket->GetCtxS2 = nullptr;
      }
    }
  }
}

}  // namespace

void TMetaConstructor::OptimizeSockets() {
  MetaConstructorLog(kOptimizeFrameBegin);
  const TDeclaration* declaration = GetDeclaration();
  const int32_t typeCount = declaration ? declaration->Types().GetCount() : 0;
  MetaConstructorLog(Format(kOptimizeTypeCount, {typeCount}));
  bool opened = false;
  int32_t removed = 0;
  try {
    for (int32_t idt = 1; idt <= typeCount; ++idt) {
      TType* type = declaration->Types().GetType(idt);
      if (!type) continue;
      MetaConstructorLog(Format(kOptimizeCurrentType, {type->name, type->IDT}));
      if (type->Deleted) continue;
      for (int32_t ida = 1; ida <= type->Attrs().GetCount(); ++ida) {
        const uint8_t attrState = type->Attrs().GetState(ida);
        if (attrState != amrsBase && attrState != amrsRedefined) continue;
        TAttr* attr = type->GetAttr(ida);
        if (!attr) continue;
        for (int32_t ids = attr->Sockets().GetCount(); ids >= 1; --ids) {
          const uint8_t state = attr->Sockets().GetState(ids);
          if (state == srsInherited) continue;
          const TSocket* own = attr->Sockets().GetSocket(ids);
          if (state == srsBase && own && !own->Deleted) continue;
          if (state != srsBase && state != srsHole) MetaConstructorLog(kOptimizeUnknownState);

          const std::vector<TType*> family = SockOptFamily(*this, *type, ida);
          if (!SockOptSlotDeadEverywhere(family, ida, ids)) continue;

          // Every own copy is checked before any of them changes: a live socket there is a broken
          // invariant, and nothing of this slot is removed.
          std::vector<TAttr*> copies;
          for (TType* member : family) {
            if (!member->HasAttrSlot(ida)) continue;
            const uint8_t memberState = member->Attrs().GetState(ida);
            if (memberState != amrsBase && memberState != amrsRedefined) continue;
            TAttr* copy = member->GetAttr(ida);
            if (!copy || !copy->Sockets().HasSlot(ids)) continue;
            const uint8_t slotState = copy->Sockets().GetState(ids);
            const TSocket* socket = slotState == srsBase ? copy->Sockets().GetSocket(ids) : nullptr;
            if (socket && !socket->Deleted)
              RaiseAlgorithmError(Format(kOptimizeLiveSocket, {member->name, member->IDT, copy->GetCaption(), ida, ids,
                                                               SocketStateText(slotState)}));
            copies.push_back(copy);
          }
          if (copies.empty()) continue;
          if (!opened) {
            BeginAlteration();
            opened = true;
          }
          for (TAttr* copy : copies) {
            if (copy->Sockets().GetState(ids) == srsBase)
              if (const TSocket* socket = copy->Sockets().GetSocket(ids)) SockOptUnlink(*declaration, socket);
            copy->Sockets().Delete(ids);
          }
          ++removed;
          if (removed % 10 == 0) MetaConstructorLog(Format(kOptimizeProgress, {removed}));
        }
      }
    }
    if (removed > 0) MetaConstructorLog(Format(kOptimizeDone, {removed}));
    MetaConstructorLog(kOptimizeFrameEnd);
    MetaConstructorLog("");
    MetaConstructorLog("");
  } catch (const std::exception& failure) {
    if (opened) {
      EndAlteration(false);
      throw;
    }
    // Nothing was changed yet: the start-up goes on, but the failure is not lost.
    MetaConstructorLog(failure.what());
    return;
  }
  if (opened) EndAlteration(true);
}

}  // namespace kx
