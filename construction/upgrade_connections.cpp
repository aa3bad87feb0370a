// The steps of the upgrade of older declarations that work on value sources: groupings of the old
// layout, the correction of connections by the automatic activity, passive connections of dynamic
// attributes, the outgoing functional between additive analytics and the parameter of chain relations.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "construction/connection.h"
#include "construction/grouping_source.h"
#include "construction/meta_constructor.h"
#include "construction/upgrade_walk.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_addresses.h"
#include "objmodel/meta_routes.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// ConvertOldGroupings takes a live base socket for an old grouping when its FuncParam has this
// value.
constexpr int32_t kUpgradeGroupingParam = 5;
constexpr int32_t kUpgradeObjectIDA = 3;
constexpr uint8_t kUpgradePassiveActivity = 2;

// A socket found by a walk and handled after it, when the walk no longer runs over the maps.
struct TUpgradeSocketAt {
  // Numbers are kept instead of pointers because rebuilding one connection may delete or replace
  // the socket of another; LiveUpgradeSocket resolves them again just before use.
  int32_t IDT, IDA, IDS;
};

// Records in other states, holes among them, are not the type's own, and the walks here pass them
// by.
bool IsUpgradeOwnState(uint8_t state) { return state == amrsBase || state == amrsRedefined; }

// A missing function gives false, so callers pass the result of GetInFunc or GetOutFunc straight
// in without a null check.
bool DescendsFromFuncClass(const TFunctional* func, std::string_view className) {
  return func && FuncClassDescendsFrom(&func->ClassType(), className);
}

// Binds a connection object to the socket already at this position. Callers change its description
// and then call Apply, so they make sure beforehand that the numbers name a live socket.
std::unique_ptr<TConnection> BoundConnection(TMetaConstructor& constructor, int32_t IDT, int32_t IDA, int32_t IDS) {
  return TCustomSource::Create<TConnection>(&constructor, true, std::make_unique<TSocketAddr>(IDT, IDA, IDS));
}

// The incoming main sockets the correction scan looks at, in IDT, IDA and IDS order: live types, their
// slots holding a live own attribute, its base sockets with flag byte 0 that are not deleted.
template <class F>
bool ForEachCorrectableSocket(const TDeclaration& declaration, F&& visit) {
  for (TType* type = nullptr; declaration.NextType(type);) {
    const TAttrs& attrs = type->Attrs();
    for (int32_t ida = 1; ida <= attrs.GetCount(); ++ida) {
      const TAttrRec& record = attrs.GetRecord(ida);
      if (!IsUpgradeOwnState(record.State) || !record.Attr || record.Attr->Deleted) continue;
      const TSockets& sockets = record.Attr->Sockets();
      for (int32_t ids = 1; ids <= sockets.GetCount(); ++ids) {
        const TSocketRec& socketRecord = sockets.GetRecord(ids);
        const TSocket* socket = socketRecord.Socket;
        if (socketRecord.State != srsBase || socketRecord.Flags != 0 || !socket || socket->Deleted) continue;
        if (!socket->IsIncoming() || !socket->IsMain()) continue;
        // The loops hold references into the maps, so a visitor that changes the declaration has
        // to return true: that ends the walk before another record is read.
        if (visit(*type, *record.Attr, ids)) return true;
      }
    }
  }
  // False means the walk reached its end with no visitor asking to stop, which CorrectConnections
  // reads as "nothing left to correct".
  return false;
}

}  // namespace

// Reads each socket recognised as an old grouping through TGroupingVersion_Zero, copies its
// target, routes and condition into a fresh TGrouping, then deletes the old source and applies the
// new one. List attributes and those whose relation role is not kRelRoleBase are not searched.
void TMetaConstructor::ConvertOldGroupings() {
  TDeclaration& declaration = SessionDeclaration();
  for (TType* type = nullptr; declaration.NextType(type);) {
    const int32_t IDT = type->IDT;
    for (int32_t ida = 1; ida <= type->Attrs().GetCount(); ++ida) {
      const TAttrRec& record = type->Attrs().GetRecord(ida);
      TAttr* attr = record.Attr;
      if (!IsUpgradeOwnState(record.State) || !attr || attr->Deleted) continue;
      if (GetRelRole(*attr) != kRelRoleBase || attr->IsList()) continue;
      // Taken once before the loop, so sockets that a new grouping appends to this attribute are
      // not visited in turn.
      const int32_t socketCount = attr->Sockets().GetCount();
      for (int32_t ids = 1; ids <= socketCount; ++ids) {
        // The attribute is looked up again: a grouping built before may have replaced map entries.
        TSocket* socket = LiveUpgradeSocket(declaration.Types(), IDT, ida, ids);
        if (!socket || type->Attrs().GetAttr(ida)->Sockets().GetState(ids) != srsBase) continue;
        if (socket->FuncParam != kUpgradeGroupingParam) continue;
        auto old = TCustomSource::Create<TGroupingVersion_Zero>(this, true, std::make_unique<TSocketAddr>(IDT, ida, ids));
        auto grouping = TCustomSource::CreateNew<TGrouping>(this);
        // The address and the routes are copied rather than shared, since the old source keeps its
        // own and is destroyed at the end of this pass. An absent target stays absent.
        grouping->SetTargetAddr(old->TargetAddr ? TElemAddr::CopyElemAddr(*old->TargetAddr) : nullptr);
        grouping->FuncKind = old->FuncKind;
        grouping->SetKeyRoute(TMetaRoute::Clone(old->KeyRoute.get()));
        grouping->SetSourceRoute(TMetaRoute::Clone(old->SourceRoute.get()));
        grouping->SetConditionRoute(TMetaRoute::Clone(old->ConditionRoute.get()));
        grouping->ConditionConst = old->ConditionConst;
        grouping->ConditionValue = old->ConditionValue;
        // By now everything needed has been copied. Deleting first keeps the old and the new
        // grouping from standing on the same target at once.
        old->Delete();
        grouping->Apply();
      }
    }
  }
}

// Repeats the scan until a full pass corrects nothing. The step table lists this method at gates 1
// and 13, so a declaration of version 0 or 1 passes through it twice, and a second run over
// settled connections has to leave them alone.
void TMetaConstructor::CorrectConnections() {
  TDeclaration& declaration = SessionDeclaration();
  int32_t tc1 = 0, ac1 = 0;
  declaration.CountLive(tc1, ac1);
  // Each correction settles one connection; a scan that keeps correcting beyond twice the sockets it
  // started with goes round in circles on damaged data and is stopped.
  int32_t sockets = 0;
  // The comma expression counts the socket and then yields false, so this scan runs to the end.
  ForEachCorrectableSocket(declaration, [&](TType&, TAttr&, int32_t) { return ++sockets, false; });
  // With 10 sockets the limit is 2 * 10 + 16 = 36 and the 37th correction raises. The constant
  // part leaves room for a declaration with few sockets.
  const int32_t maxCorrections = 2 * sockets + 16;
  int32_t corrections = 0;
  for (;;) {
    // Stops at the first connection it corrects, because Apply may change the maps being walked.
    // The next turn of the outer loop starts again from the first type, so connections affected by
    // this correction are looked at again.
    const bool corrected = ForEachCorrectableSocket(declaration, [&](TType& type, TAttr& attr, int32_t ids) {
      std::unique_ptr<TConnection> connection = BoundConnection(*this, type.IDT, attr.IDA, ids);
      bool changed = false;
      Connection_Transport_Auto_Activity(*connection, changed);
      if (!changed) return false;
      // The function and parameter are read for the log before Apply, while the connection is
      // still as the scan found it. Either may be absent, and is then logged as an empty name.
      const TIncomingFunc* func = connection->GetInFunc();
      const TInParam* param = connection->GetParam();
      MetaConstructorLog(Format(kConnectionCorrected,
                                {type.IDT, type.name, attr.IDA, attr.GetCaption(), ids,
                                 func ? std::string(func->ClassType().Name()) : std::string(),
                                 param ? param->Name : std::string()}));
      connection->Apply();
      return true;
    });
    if (!corrected) break;
    if (++corrections > maxCorrections) RaiseKxErrorFmt(kConnectionsDoNotSettle, {corrections});
  }
  int32_t tc2 = 0, ac2 = 0;
  declaration.CountLive(tc2, ac2);
  // Corrections may rebuild connections but must not create or remove what CountLive counts; a
  // difference in either total stops the upgrade with an error.
  if (tc1 != tc2 || ac1 != ac2) RaiseKxError(kConnectionCountsMoved);
}

// Works in two passes: the first only collects the sockets of own attributes with Store 1, the
// second rebuilds their connections. Applying inside the first pass could change the maps under
// its iterators.
void TMetaConstructor::MakeDynamicConnectionsPassive() {
  std::vector<TUpgradeSocketAt> incoming;
  for (int32_t idt = 1; idt <= GetTypes().GetCount(); ++idt) {
    const TType& type = *GetTypes().GetType(idt);
    if (type.Deleted) continue;  // its connections are not rebuilt (see NarrowAllObjectAttrs)
    for (TAttr* attr = nullptr; type.NextAttr(attr);) {
      if (attr->Store != 1 || !IsUpgradeOwnAttr(type, *attr)) continue;
      for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);)
        if (socket->IsIncoming() && socket->IsMain()) incoming.push_back({idt, attr->IDA, socket->IDS});
    }
  }
  for (const TUpgradeSocketAt& at : incoming) {
    // An earlier Apply in this loop may have taken this socket away; such an entry is passed over
    // instead of raising.
    if (!LiveUpgradeSocket(GetTypes(), at.IDT, at.IDA, at.IDS)) continue;
    std::unique_ptr<TConnection> connection = BoundConnection(*this, at.IDT, at.IDA, at.IDS);
    // A connection that is already passive is not rebuilt, so its socket stays untouched.
    if (connection->Activity == kUpgradePassiveActivity) continue;
    connection->Activity = kUpgradePassiveActivity;
    connection->Apply();
  }
}

// Finds connections that join two additive analytics but end in some other outgoing function, and
// sets TOutFunc_AdditiveAnalytic at the end of their main route. Like the passive step, it
// collects first and applies afterwards.
void TMetaConstructor::FixAdditiveAnalyticOutFuncs() {
  std::vector<TUpgradeSocketAt> toFix;
  for (int32_t idt = 1; idt <= GetTypes().GetCount(); ++idt) {
    const TType& type = *GetTypes().GetType(idt);
    if (type.Deleted) continue;  // its connections are not rebuilt (see NarrowAllObjectAttrs)
    for (TAttr* attr = nullptr; type.NextAttr(attr);) {
      if (!IsUpgradeOwnAttr(type, *attr) || !DescendsFromFuncClass(attr->GetInFunc(2), "TInFunc_AdditiveAnalytic"))
        continue;
      for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);) {
        if (attr->Sockets().GetState(attr->Sockets().SlotOf(socket, socket->IDS)) != srsBase) continue;
        if (!socket->IsIncoming() || !socket->IsMain() || !socket->GetS) continue;
        TAttr* endAttr = nullptr;
        // Follows the socket to the end of its source and also returns the attribute there. Both
        // ends must have an additive incoming function; a source that leads nowhere is skipped.
        const TSocket* end = Alteration().GetSourceEnd(idt, socket, &endAttr, nullptr, attr);
        if (!end || !endAttr || !DescendsFromFuncClass(endAttr->GetInFunc(2), "TInFunc_AdditiveAnalytic")) continue;
        if (DescendsFromFuncClass(end->GetOutFunc(), "TOutFunc_AdditiveAnalytic")) continue;
        toFix.push_back({idt, attr->IDA, socket->IDS});
      }
    }
  }
  // Outgoing functions are stored by registry index, so the class name is turned into an index
  // once for the whole list.
  const int32_t additiveOut = TFuncManager::Instance().IndexOfClassName("TOutFunc_AdditiveAnalytic", kFuncKindOutgoing);
  for (const TUpgradeSocketAt& at : toFix) {
    if (!LiveUpgradeSocket(GetTypes(), at.IDT, at.IDA, at.IDS)) continue;
    std::unique_ptr<TConnection> connection = BoundConnection(*this, at.IDT, at.IDA, at.IDS);
    if (!connection->MainRoute) continue;
    connection->MainRoute->Last.OutFunc = additiveOut;
    connection->Apply();
  }
}

// Changes FuncParam directly in the socket instead of rebuilding a connection. No socket is added
// or removed, so one pass is enough, and deleted types need not be skipped as in the steps that
// use virtual objects.
void TMetaConstructor::SetChainParamIndex() {
  for (int32_t idt = 1; idt <= GetTypes().GetCount(); ++idt) {
    const TType& type = *GetTypes().GetType(idt);
    for (TAttr* attr = nullptr; type.NextAttr(attr);) {
      const int32_t slot = type.Attrs().SlotOf(attr, attr->IDA);
      // Narrower than the other steps here: a redefined record is left out and only a base one
      // goes on.
      if (!type.Attrs().HasSlot(slot) || type.Attrs().GetState(slot) != amrsBase) continue;
      if (GetRelRole(*attr) != kRelRoleBase) continue;
      const uint8_t kind = GetRelKind(*attr);
      if (kind != rkAccordance && kind != rkChain) continue;
      for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);) {
        if (!socket->IsIncoming() || !socket->IsMain() || socket->FuncParam != 1) continue;
        const TSocket* link = socket->GetS;
        // The parameter moves from 1 to 7 only when the source socket has a source of its own and
        // its GetA is the attribute with IDA 3. A chain that breaks off earlier keeps parameter 1.
        if (!link || !link->GetS || !link->GetA || link->GetA->IDA != kUpgradeObjectIDA) continue;
        socket->FuncParam = 7;
      }
    }
  }
}

}  // namespace kx
