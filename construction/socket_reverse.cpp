// Reverse sockets: a source socket with option 5 carries writes of its attribute back to the source.
// Refusals are only logged; the changes run in a session of their own.
#include <memory>
#include <string>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/virtual_meta.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// SourceFitsParam tests the same option as a literal 5, so the two must change together.
constexpr int kReverseOption = 5;

// Option 5 of socket IDS of (IDT, IDA) set or cleared through a bound virtual socket.
void ReverseSetOption(TMetaConstructor& constructor, int32_t IDT, int32_t IDA, int32_t IDS, bool on) {
  TVSocket socket(&constructor, true, std::make_unique<TSocketAddr>(IDT, IDA, IDS));
  socket.Props->SetOption(kReverseOption, on);
  socket.Apply();
}

}  // namespace

// The tests run from the socket outwards to its source, and the first one that fails leaves its
// text in message; on true the message is empty. Nothing is changed here.
bool TMetaConstructor::CanSetReverse(int32_t IDT, int32_t IDA, std::string& message, int32_t IDS) {
  message.clear();
  TSocket* socket = Alteration().GetSocket(IDT, IDA, IDS);
  TType* type = GetTypes().GetType(IDT);
  TAttr* attr = type && type->HasAttrSlot(IDA) ? type->GetAttr(IDA) : nullptr;
  if (!socket || !attr || !socket->IsMain() || !socket->IsIncoming()) {
    message = "только для входящего main сокета"_cp;
    return false;
  }
  // The functional below is fetched with a fixed kind 2, so a socket of another kind has to be
  // turned away before its FuncParam is looked up there.
  if (socket->FuncKind != 2) {
    message = "только для Calc функции"_cp;
    return false;
  }
  const auto* calc = dynamic_cast<const TIncomingFunc*>(attr->GetInFunc(2));
  const TInFuncDecl* decl = calc ? calc->GetInFuncDecl() : nullptr;
  // Parameters count from 1: with three of them, 1 to 3 are looked up, while 0 and 4 give null and
  // are refused like a parameter that cannot reverse.
  const TInParam* param = decl && socket->FuncParam >= 1 && socket->FuncParam <= decl->Params.GetCount()
                              ? &decl->Params.GetParam(socket->FuncParam)
                              : nullptr;
  if (!param || !param->CanReverse) {
    message = "параметр не может отработать реверс"_cp;
    return false;
  }
  TAttr* endAttr = nullptr;
  TType* endType = nullptr;
  const TSocket* end = Alteration().GetSourceEnd(IDT, socket, &endAttr, &endType, attr);
  const auto* out = end ? dynamic_cast<const TOutgoingFunc*>(end->GetOutFunc()) : nullptr;
  const TOutFuncDecl* outDecl = out ? out->GetDecl() : nullptr;
  // Only a known declaration can refuse. A source end that is missing, or has no outgoing
  // functional, passes this test.
  if (outDecl && !outDecl->AcceptsReverse) {
    message = "исходящий функционал не может принять реверс"_cp;
    return false;
  }
  if (Alteration().HasListHop(*socket) && !param->IterativeReverse) {
    message = "путь к источнику идет через списковый транспорт, но параметр не поддерживает итеративный реверс"_cp;
    return false;
  }
  return true;
}

void TMetaConstructor::SetReverse(int32_t IDT, int32_t IDA, int32_t IDS) {
  // A missing socket passes this test but is refused by CanSetReverse, so the pointer is not null
  // inside the alteration.
  const TSocket* socket = Alteration().GetSocket(IDT, IDA, IDS);
  if (socket && socket->HasOption(kReverseOption)) {
    MetaConstructorLog("сокет уже реверсный"_cp);
    return;
  }
  std::string message;
  if (!CanSetReverse(IDT, IDA, message, IDS)) {
    MetaConstructorLog(std::string("реверс не может быть назначен сокету ... "_cp) + message);
    return;
  }
  Alter([&] {
    TType& type = *GetTypes().GetType(IDT);
    TAttr& attr = *type.GetAttr(IDA);
    // Read before the first Apply, so the comparisons below do not depend on the socket record
    // after a change.
    const int32_t elem = socket->Elem;
    if (!FuncClassAllowsSeveralReverse(attr.GetInFunc(2))) {
      // Only one reverse socket an element: the others lose the option (element 0 of an array excepted).
      std::vector<int32_t> others;
      // The numbers are collected first because ReverseSetOption alters the attribute being
      // walked. For element 2 of an array, other reverse sockets on element 2 are listed, while
      // those on 0 and 3 keep the option.
      for (TSocket* other = nullptr; attr.NextSocket(other, 1);)
        if (other->IDS != IDS && other->HasOption(kReverseOption) && other->Elem == elem &&
            !(attr.IsArray() && other->Elem == 0))
          others.push_back(other->IDS);
      for (int32_t ids : others) ReverseSetOption(*this, IDT, IDA, ids, false);
    }
    ReverseSetOption(*this, IDT, IDA, IDS, true);
  });
}

void TMetaConstructor::ClearReverse(int32_t IDT, int32_t IDA, int32_t IDS) {
  const TSocket* socket = Alteration().GetSocket(IDT, IDA, IDS);
  if (!socket || !socket->HasOption(kReverseOption)) {
    MetaConstructorLog("сокет не обладает признаком реверса"_cp);
    return;
  }
  Alter([&] { ReverseSetOption(*this, IDT, IDA, IDS, false); });
}

// A missing functional answers false, so SetReverse then keeps to one reverse socket an element.
bool FuncClassAllowsSeveralReverse(const TFunctional* func) {
  if (!func) return false;
  const TClassInfo* funcClass = &func->ClassType();
  return FuncClassDescendsFrom(funcClass, "TInFunc_AnySimpleEqual") || FuncClassDescendsFrom(funcClass, "TInFunc_Direct");
}

}  // namespace kx
