// Socket operations of the metadata constructor: activating a source, the value source behind a socket,
// connections made from numbers, the open parameters an attribute depends on, the one-line socket text,
// and the correction of sources that read a logic locker through a calculation that skips unset values.
#include <memory>
#include <string>
#include <vector>

#include "construction/connection.h"
#include "construction/direct_source.h"
#include "construction/grouping_source.h"
#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "construction/value_sources.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_routes.h"
#include "objmodel/types.h"

namespace kx {

namespace {

constexpr std::string_view kNotSourceSocketText = "сокет не является сокетом источника"_cp;
constexpr std::string_view kSocketTextMissing = "сокет не найден: "_cp;
constexpr std::string_view kLockerFixedText = ": автоматическая корректировка функционала"_cp;

// The attribute at IDA of the type (any record but a hole); none otherwise.
TAttr* SockOpsAttrAt(const TType& type, int32_t IDA) {
  // The slot test has to come first, since the state is asked for by the same number. Callers get
  // null for a missing number as well as for a hole, and each tests for it.
  if (!type.HasAttrSlot(IDA) || type.Attrs().GetState(IDA) == amrsHole) return nullptr;
  return type.GetAttr(IDA);
}

// The socket serves the element: its own element, or the whole array.
bool SockOpsServesElem(const TSocket& socket, int32_t elem) {
  return socket.Elem == elem || socket.HasOption(kSocketOptElemFromContext);
}

// Covers the five kinds listed and raises on any other value, so GetSocketText fails on a damaged
// kind before it builds any text.
std::string SockOpsKindWord(const TSocket& socket) {
  switch (socket.Kind) {
    case skMain: return std::string("основн"_cp);
    case skParam: return std::string("контекст"_cp);
    case skTrpGet:
    case skTrpSet: return std::string("трансп"_cp);
    case skConstant: return std::string("конст"_cp);
    default: RaiseCaseOutOfRange(kSocketKindCase);
  }
}

}  // namespace

void TMetaConstructor::ActivateSource(TType& type, int32_t IDA, bool report, uint8_t wanted, int32_t IDS) {
  Alteration().ActivateSource(type, IDA, report, wanted, IDS);
}

// The seam's socket alteration (an inherited socket hidden by the outward model) is the activation.
void TMetaConstructor::AlterSocket(int32_t IDT, int32_t IDA, int32_t flag1, int32_t flag2, int32_t number) {
  TType* type = GetTypes().GetType(IDT);
  if (!type) RaiseKxError(std::string(kSocketTextMissing) + Format("%d.%d.%d", {IDT, IDA, number}));
  ActivateSource(*type, IDA, flag1 != 0, static_cast<uint8_t>(flag2), number);
}

// Goes through the source that owns the socket, so it accepts just what GetSourceOf accepts: an
// incoming socket that is constant or main. Others raise.
void TMetaConstructor::DeleteSocket(int32_t IDT, int32_t IDA, int32_t number) {
  DeleteSource(TSocketAddr(IDT, IDA, number));
}

// Picks the source class from the socket's kind and, for a main socket, from its incoming
// function. A function descending from TInFunc_Direct gives TGrouping when FuncParam is 5 and
// TDirect when it is 2; other main sockets become a TConnection. Context and transport sockets
// raise even when they are incoming.
std::unique_ptr<TCustomSource> TMetaConstructor::GetSourceOf(const TSocketAddr& address) {
  TSocket* socket = Alteration().GetSocket(address.IDT, address.IDA, address.IDS);
  if (!socket || !socket->IsIncoming()) RaiseKxError(kNotSourceSocketText);
  // Builds a new address per call, because the created source takes it over as a unique_ptr.
  auto bound = [&] { return std::make_unique<TSocketAddr>(address.IDT, address.IDA, address.IDS); };
  switch (socket->Kind) {
    case skConstant: return TCustomSource::Create<TFuncSource>(this, true, bound());
    case skMain: {
      const TAttr* attr = SockOpsAttrAt(*GetTypes().GetType(address.IDT), address.IDA);
      // With FuncKind 4, FuncParam holds a parameter's UID (see CollectOpenParams), so such
      // sockets must not reach the 5 and 2 tests below. A link to the parameter with UID 5 leaves
      // func null and becomes a TConnection, not a TGrouping.
      const TFunctional* func = attr && socket->FuncKind >= 1 && socket->FuncKind <= 3
                                    ? attr->GetInFunc(socket->FuncKind)
                                    : nullptr;
      if (func && FuncClassDescendsFrom(&func->ClassType(), "TInFunc_Direct")) {
        if (socket->FuncParam == 5) return TCustomSource::Create<TGrouping>(this, true, bound());
        if (socket->FuncParam == 2) return TCustomSource::Create<TDirect>(this, true, bound());
      }
      return TCustomSource::Create<TConnection>(this, true, bound());
    }
    default: RaiseCaseOutOfRange("AKind");
  }
}

// The choice of class in GetSourceOf decides which Delete runs; the source object lives only for
// this call.
void TMetaConstructor::DeleteSource(const TSocketAddr& address) {
  std::unique_ptr<TCustomSource> source = GetSourceOf(address);
  source->Delete();
}

// Fills a new TConnection and applies it. The target is element elem of IDT.IDA, and the main
// route is built from the four last... values. Both parameter routes are moved in, so the caller
// gives them up; either may be null, as CreateLinkConnection shows. Apply must stay last, after
// every field and route is set.
void TMetaConstructor::CreateConnection(uint8_t activity, int32_t IDT, uint8_t funcKind,
                                        std::unique_ptr<TMetaRoute> farParam, std::unique_ptr<TMetaRoute> nearParam,
                                        bool lastWholeArray, int32_t lastOutFunc, int32_t lastElem, int32_t lastIDA,
                                        bool wholeArray, int32_t paramNo, int32_t elem, int32_t IDA) {
  auto connection = TCustomSource::CreateNew<TConnection>(this);
  connection->Activity = activity;
  connection->SetTargetAddr(std::make_unique<TElemAddr>(IDT, IDA, elem));
  connection->FuncKind = funcKind;
  connection->ParamNo = paramNo;
  connection->WholeArray = wholeArray;
  connection->SetMainRoute(TMetaRoute::CreateTo(lastIDA, lastElem, lastOutFunc, lastWholeArray));
  connection->SetFarParamRoute(std::move(farParam));
  connection->SetNearParamRoute(std::move(nearParam));
  connection->Apply();
}

// A connection with FuncKind 4, activity 2, no parameter routes and output function 0. The
// integers and flags come in a different order than in CreateConnection, and the compiler won't
// notice a swap, so check each position when changing either signature.
void TMetaConstructor::CreateLinkConnection(int32_t paramNo, int32_t IDT, bool lastWholeArray, bool wholeArray,
                                            int32_t lastElem, int32_t lastIDA, int32_t elem, int32_t IDA) {
  CreateConnection(2, IDT, 4, nullptr, nullptr, lastWholeArray, 0, lastElem, lastIDA, wholeArray, paramNo, elem, IDA);
}

// Walks depth first from the attribute through the sources of its incoming main sockets and
// gathers the attributes with Store 4 that it meets. The outer caller may pass null for visited
// and an empty list pointer; nested calls share both.
void TMetaConstructor::CollectOpenParams(TType& type, int32_t IDA, TAddrList* visited, bool removeLinked,
                                         std::unique_ptr<TAddrList>& list, int32_t elem) {
  std::unique_ptr<TAddrList> ownVisited;
  if (!visited) {
    ownVisited = std::make_unique<TAddrList>();
    visited = ownVisited.get();
  }
  if (!list) list = std::make_unique<TAddrList>();
  std::unique_ptr<TTypeAddr> self = std::make_unique<TAttrAddr>(type.IDT, IDA);
  // An attribute already visited ends the branch here, which stops the recursion when sources
  // refer back to each other.
  if (!visited->AddUnique(self)) return;
  TAttr* attr = SockOpsAttrAt(type, IDA);
  if (!attr) return;

  std::vector<int32_t> elems;
  // Element 0 of an array stands for the whole of it: with ElementCount 3 the loop below runs for
  // 1, 2 and 3. Otherwise the one element given is used as it is.
  if (attr->IsArray() && elem == 0)
    for (int32_t n = 1; n <= attr->ElementCount; ++n) elems.push_back(n);
  else
    elems.push_back(elem);

  // A link (attribute, socket) as seen from `at`: the attribute it leads to is the link's own when its
  // socket reads nothing further, else the attribute at the source end of its path.
  auto consider = [&](TType& at, TAttr* linkAttr, TSocket* linkSocket) {
    if (!linkAttr || !linkSocket) return;
    TAttr* reached = linkAttr;
    TType* reachedType = &at;
    if (linkSocket->GetS) {
      // Cleared before the walk, so that if no end is reported the test below drops the link
      // instead of listing its starting attribute.
      reached = nullptr;
      reachedType = nullptr;
      Alteration().GetSourceEnd(at.IDT, linkSocket, &reached, &reachedType, linkAttr);
    }
    // Store 4 is what makes an attribute count as an open parameter here; the rest are passed
    // over.
    if (!reached || !reachedType || reached->Store != 4) return;
    std::unique_ptr<TTypeAddr> found = std::make_unique<TAttrAddr>(reachedType->IDT, reached->IDA);
    list->AddUnique(found);
  };

  for (int32_t element : elems) {
    for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);) {
      if (!socket->IsMain() || !socket->IsIncoming()) continue;
      // FuncKind 4 is left out because those sockets supply parameters; the removal loop at the
      // end handles them.
      if (socket->FuncKind < 1 || socket->FuncKind > 3 || !SockOpsServesElem(*socket, element)) continue;
      TAttr* endAttr = nullptr;
      TType* endType = nullptr;
      TSocket* end = Alteration().GetSourceEnd(type.IDT, socket, &endAttr, &endType, attr);
      // The socket's own context links are examined before the test of the end, so their
      // parameters are found even when the source path leads nowhere.
      consider(type, socket->GetCtxA, socket->GetCtxS);
      consider(type, socket->GetCtxA2, socket->GetCtxS2);
      if (!end || !endAttr || !endType) continue;
      // These links belong to the socket at the source end, so they are resolved from the type
      // reached there, not from the starting type.
      consider(*endType, end->GetCtxA, end->GetCtxS);
      consider(*endType, end->GetCtxA2, end->GetCtxS2);
      consider(type, endAttr, socket);
      // Nested calls pass true for removeLinked whatever the outer caller chose: a parameter that
      // an inner attribute already links is not open for the outer one.
      if (endType != &type || endAttr != attr)
        CollectOpenParams(*endType, endAttr->IDA, visited, true, list, end->Elem);
    }
  }

  if (!removeLinked) return;
  for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);) {
    if (!socket->IsMain() || !socket->IsIncoming() || socket->FuncKind != 4) continue;
    // Counts down, so that deleting entry i does not shift the entries still to be tested.
    // Positions run from 1.
    for (int32_t i = list->GetCount(); i >= 1; --i) {
      const auto* listed = dynamic_cast<const TAttrAddr*>(&list->GetItem(i));
      const TAttr* parameter = listed ? listed->GetAttr(*GetDeclaration()) : nullptr;
      if (parameter && parameter->UID == socket->FuncParam) list->Delete(i);
    }
  }
}

// Lists the FuncKind 4 sockets that serve the element; paramUID 0 accepts links to any parameter.
// The result tells whether this call added something, not whether the list has entries, and the
// list is created even when the attribute is missing.
bool TMetaConstructor::CollectParamLinks(TType& type, int32_t IDA, std::unique_ptr<TAddrList>& list,
                                         int32_t paramUID, int32_t elem) {
  if (!list) list = std::make_unique<TAddrList>();
  const TAttr* attr = SockOpsAttrAt(type, IDA);
  bool found = false;
  if (!attr) return false;
  for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);) {
    if (!socket->IsMain() || !socket->IsIncoming() || socket->FuncKind != 4 || !SockOpsServesElem(*socket, elem))
      continue;
    if (paramUID != 0 && socket->FuncParam != paramUID) continue;
    list->Add(std::make_unique<TSocketAddr>(type.IDT, IDA, socket->IDS));
    found = true;
  }
  return found;
}

// Builds one line from element, kind, options, arrow and connection. A main incoming socket of
// element 3 with options 2 and 4 starts " 3 основн SR <- ". Empty options or no connection leave
// their separating spaces in place.
void TMetaConstructor::GetSocketText(int32_t IDT, int32_t IDA, std::string& text, bool withSource, int32_t IDS) {
  TSocket* socket = Alteration().GetSocket(IDT, IDA, IDS);
  if (!socket) RaiseKxError(std::string(kSocketTextMissing) + Format("%d.%d.%d", {IDT, IDA, IDS}));
  const std::string kind = SockOpsKindWord(*socket);
  // A constant is described by its kind word alone, without the deleted mark or the source, even
  // if withSource is set.
  if (socket->IsConstant()) {
    text = kind;
    return;
  }
  // The element right-aligned in two places ("%:2d": argument 0, width 2).
  const std::string elemPart = socket->Elem != 0 ? Format("%2d", {socket->Elem}) : std::string("  ");
  std::string options;
  if (socket->HasOption(2)) options += "S";
  if (socket->HasOption(3)) options += "U";
  if (socket->HasOption(4)) options += "R";
  const char* arrow = socket->Vector == svOut ? "->" : socket->Vector == svIn ? "<-" : "?";

  TAttr* setAttr = nullptr;
  TType* setType = nullptr;
  TSocket* setEnd = Alteration().GetSetEnd(IDT, IDA, IDS, &setAttr, &setType);
  std::string connection;
  if (setEnd && setAttr && setType)
    connection = Format("соединение к: [%s.%s%s.%d] "_cp,
                        {setType->name, setAttr->GetKindText(0), setAttr->GetCaption(), setEnd->Elem});
  text = Format("%s %s %s %s %s", {elemPart, kind, options, arrow, connection});
  if (socket->Deleted) text = "[DELETED]! " + text;
  // The source is sought from the far end of the set chain, not from this socket, so it is shown
  // only when that end was found. If no source attribute turns up, the brackets stay empty.
  if (withSource && setEnd && setType) {
    TAttr* sourceAttr = nullptr;
    TType* sourceType = nullptr;
    Alteration().GetSourceEnd(setType->IDT, setEnd, &sourceAttr, &sourceType, setAttr);
    text += " ";
    text += "источник: ["_cp;
    if (sourceAttr) text += sourceAttr->GetKindText(0) + sourceAttr->GetCaption();
    text += "]";
  }
}

bool TMetaConstructor::IsLockerSourceToFix(TType& type, int32_t IDA, int32_t IDS) {
  const TAttr* attr = SockOpsAttrAt(type, IDA);
  if (!attr) return false;
  const TFunctional* calc = attr->GetInFunc(2);
  // Compares the exact class name, so descendants do not match. Once FixLockerSource has put
  // TInFunc_AnySimpleEqual in its place, the test no longer holds.
  if (!calc || calc->ClassType().Name() != "TInFunc_AnySimpleEqualWithoutUnset") return false;
  if (!attr->Sockets().HasSlot(IDS) || attr->Sockets().GetState(IDS) == srsInherited) return false;
  const TSocket* socket = attr->Sockets().GetSocket(IDS);
  if (!socket || !socket->IsIncoming() || !socket->IsMain()) return false;
  const TSocket* link = socket->GetS;
  // Accepts a path of exactly one link: the socket must read another, and that one must read
  // nothing further.
  if (!link || link->GetS) return false;
  const TFunctional* out = link->GetOutFunc();
  return out && FuncClassDescendsFrom(&out->ClassType(), "TOutFunc_EqualWithLogicLocker");
}

void TMetaConstructor::FixLockerSource(int32_t IDT, int32_t IDA, int32_t IDS) {
  TFuncManager& registry = TFuncManager::Instance();
  const TClassInfo* simpleEqual =
      registry.GetClass(kFuncKindIncoming, registry.IndexOfClassName("TInFunc_AnySimpleEqual", kFuncKindIncoming));
  // The function is replaced before the socket is activated, so that activation works with the new
  // calculation.
  SetInFunc(IDT, IDA, 2, simpleEqual);
  TType& type = *GetTypes().GetType(IDT);
  Alteration().ActivateSource(type, IDA, false, 0, IDS);
  const TAttr* attr = type.GetAttr(IDA);
  MetaConstructorLog(type.name + "." + (attr ? attr->GetCaption() : std::string()) + std::string(kLockerFixedText));
}

void TMetaConstructor::SourceBuilt(TType& type, int32_t IDA, int32_t IDS) {
  if (IsLockerSourceToFix(type, IDA, IDS)) FixLockerSource(type.IDT, IDA, IDS);
}

// Returns an empty list, never null, when there is no declaration. Inherited attributes are
// skipped here and inherited sockets by IsLockerSourceToFix, so just the type's own records are
// listed.
std::unique_ptr<TAddrList> TMetaConstructor::FindLockerSources() {
  auto found = std::make_unique<TAddrList>();
  const TDeclaration* declaration = GetDeclaration();
  if (!declaration) return found;
  for (TType* type = nullptr; declaration->NextType(type);)
    for (TAttr* attr = nullptr; type->NextAttr(attr);) {
      if (type->Attrs().GetState(attr->IDA) == amrsInherited) continue;
      for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);)
        if (IsLockerSourceToFix(*type, attr->IDA, socket->IDS))
          found->Add(std::make_unique<TSocketAddr>(type->IDT, attr->IDA, socket->IDS));
    }
  return found;
}

void TMetaConstructor::FixAllLockerSources() {
  // The sockets are gathered before any change. If two sockets of one attribute qualify, fixing
  // the first replaces the function they share and the second would then fail the test; listed
  // beforehand, both are activated.
  std::unique_ptr<TAddrList> sockets = FindLockerSources();
  if (sockets->GetCount() == 0) return;
  // All corrections run inside a single Alter call, and none is started when the list is empty.
  Alter([&] {
    for (int32_t i = 1; i <= sockets->GetCount(); ++i) {
      const auto& address = dynamic_cast<const TSocketAddr&>(sockets->GetItem(i));
      FixLockerSource(address.IDT, address.IDA, address.IDS);
    }
  });
}

}  // namespace kx
