/*
 * Checks who owns attributes, sockets and functionals, how slots are numbered and ordered, and how
 * names, kinds and links are answered. Tests that need types build their own TTestDeclaration, in
 * which Employee inherits from Person, so changes to it do not reach the next test. Ownership is
 * observed through the static counter of TCountedFunc, through entity lookups by UID and through
 * pointers that must stay the same. The counter is shared by the tests, so each one that creates
 * such functionals has to have them freed by its end.
 */
#include "objmodel/attrs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/errors.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/declaration.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/error_text.h"

namespace kx {
namespace {

using testing::AddTestAttr;
using testing::AddTestSocket;
using testing::MessageOf;
using testing::TTestDeclaration;

// A functional that counts live instances, to see what the maps free.
class TCountedFunc : public TFunctional {
  KX_CLASS(TCountedFunc, TFunctional)
 public:
  TCountedFunc() { ++live; }
  ~TCountedFunc() override { --live; }
  // The cast is unchecked, so the source must be a TCountedFunc. Only value is taken over; live
  // counts instances and is left to the constructor and destructor.
  TFunctional* Assign(const TFunctional& source) override {
    value = static_cast<const TCountedFunc&>(source).value;
    return this;
  }
  int value = 0;
  static inline int live = 0;
};

// Starts from null and lets NextSocketInOrder advance the pointer until it answers false,
// collecting each IDS in sorted order rather than slot order.
std::vector<int32_t> OrderIds(const TAttr& attr) {
  std::vector<int32_t> ids;
  for (TSocket* s = nullptr; attr.NextSocketInOrder(s);) ids.push_back(s->IDS);
  return ids;
}

TEST(AttrMaps, ReplacingTheEntityOfAnInheritedRecordLeavesTheAncestorsAlive) {
  TTestDeclaration t;
  TAttr* ancestors = t.Person->GetAttr(5);
  // The functional serves as a probe: if the ancestor's attribute were freed along with the
  // replaced record, live would drop to 0.
  ancestors->SetCalcFunc(new TCountedFunc);
  ASSERT_EQ(TCountedFunc::live, 1);
  auto* own = new TAttr(t.Decl.get());
  own->Name = "своё"_cp;
  // The record is still inherited at this point, so the attribute it held belongs to Person and
  // must not be freed. Marking the record redefined has to come after the replacement, because an
  // owned entity is freed when it is replaced.
  t.Employee->Attrs().SetAttr(5, own);
  t.Employee->Attrs().SetState(5, amrsRedefined);  // now the record owns it
  EXPECT_EQ(t.Employee->GetAttr(5), own);
  EXPECT_EQ(own->IDA, 5);
  EXPECT_EQ(t.Person->GetAttr(5), ancestors);
  EXPECT_EQ(ancestors->Name, "Имя"_cp);
  EXPECT_EQ(TCountedFunc::live, 1);
  EXPECT_EQ(t.Decl->GetEntity(own->UID), own);

  // Replacing an owned entity frees it.
  const int32_t ownUid = own->UID;
  // The UID was saved beforehand because own is gone after this call. The lookup by UID then shows
  // that the declaration no longer lists it.
  t.Employee->Attrs().SetAttr(5, new TAttr(t.Decl.get()));
  EXPECT_EQ(t.Decl->GetEntity(ownUid), nullptr);
  t.Decl.reset();
  EXPECT_EQ(TCountedFunc::live, 0);
}

TEST(AttrMaps, AttributeChangingItsIdaIsLogged) {
  TTestDeclaration t;
  testing::TLogCapture log;
  TAttr* moved = AddTestAttr(*t.Person, "x", nullptr);  // IDA 7
  ASSERT_EQ(moved->IDA, 7);
  // Making a hole takes the attribute out of slot 7 without freeing it, so moved can be used
  // again. The added hole record becomes slot 8, and placing moved there changes its IDA from 7 to
  // 8, which is what gets logged.
  t.Person->Attrs().MakeHole(7);
  t.Person->Attrs().Add(TAttrRec{amrsHole, nullptr, 0, 0});
  t.Person->Attrs().SetAttr(8, moved);
  EXPECT_EQ(moved->IDA, 8);
  const auto lines = log.Get();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "omDeclaration: ВНИМАНИЕ! Смена IDA у атрибута."), lines.end());
}

TEST(SocketMaps, DeleteRenumbersOnlyBaseSockets) {
  TTestDeclaration t;
  TAttr& attr = *t.Person->GetAttr(5);  // base sockets 1-3
  TSocket* inherited = t.Person->GetAttr(6)->Sockets().GetSocket(1);
  attr.Sockets().Add(TSocketRec{srsInherited, inherited, 0, 0, 0});  // slot 4, another attribute's socket
  inherited->IDS = 1;  // an inherited socket keeps its own IDS
  TSocket* third = attr.Sockets().GetSocket(3);
  // Slots 3 and 4 move down to 2 and 3. The third socket is a base one and follows its slot, so
  // its IDS goes from 3 to 2, while the inherited one lands in slot 3 with IDS 1.
  attr.Sockets().Delete(2);
  ASSERT_EQ(attr.Sockets().GetCount(), 3);
  EXPECT_EQ(attr.Sockets().GetSocket(2), third);
  EXPECT_EQ(third->IDS, 2);
  EXPECT_EQ(attr.Sockets().GetSocket(3), inherited);
  EXPECT_EQ(inherited->IDS, 1);
  EXPECT_EQ(t.Person->GetAttr(6)->Sockets().GetSocket(1), inherited);  // not freed
}

TEST(SocketMaps, SetSocketOverANonBaseRecordWarns) {
  TTestDeclaration t;
  TAttr& attr = *t.Employee->GetAttr(6);  // inherited socket records
  TSocket* ancestors = attr.Sockets().GetSocket(1);
  testing::TLogCapture log;
  auto* own = new TSocket(t.Decl.get());
  // The slot pointed at the ancestor's socket in an inherited record. Writing a base record over
  // it logs the warning but leaves Person's own slot and socket as they were.
  attr.Sockets().SetRecord(1, own, srsBase);
  EXPECT_EQ(attr.Sockets().GetState(1), srsBase);
  EXPECT_EQ(t.Person->GetAttr(6)->Sockets().GetSocket(1), ancestors);
  const auto lines = log.Get();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "omDeclaration: WARNING! TSockets.SetSocket: assigned(rec.Socket) and (OldState <> srsBase)"),
            lines.end());
  EXPECT_EQ(SocketStateText(srsBase), "Base");
  EXPECT_EQ(SocketStateText(srsInherited), "Inherited");
  EXPECT_EQ(SocketStateText(srsHole), "Hole");
  // A state number outside the three known ones gives a placeholder text instead of raising.
  EXPECT_EQ(SocketStateText(3), "<?>");
  // Slot numbers count from 1: slot 0 is answered with null, whereas slot 5 raises.
  EXPECT_EQ(attr.Sockets().GetSocket(0), nullptr);
  EXPECT_THROW(attr.Sockets().GetSocket(5), EKxException);
}

// A destroyed socket leaves its marks (UID and change version 88888888, IDS 888888) in its storage,
// in the optimised build too: a stale reference reads an impossible id.
TEST(Sockets, ADestroyedSocketLeavesItsMarksInItsStorage) {
  // Placement into a local buffer lets the destructor run without the storage being released, so
  // its bytes can still be examined afterwards.
  alignas(TSocket) unsigned char storage[sizeof(TSocket)];
  auto* socket = new (storage) TSocket();
  socket->UID = 17;
  socket->ChangeVersion = 4;
  socket->IDS = 3;
  const auto offsetOf = [&](const void* field) {
    return size_t(static_cast<const unsigned char*>(field) - storage);
  };
  // The offsets are taken while the socket is alive; after the destructor the fields are read by
  // copying bytes from the buffer, not through the object.
  const size_t uid = offsetOf(&socket->UID), version = offsetOf(&socket->ChangeVersion), ids = offsetOf(&socket->IDS);
  socket->~TSocket();
  const auto read = [&](size_t at, auto sample) {
    decltype(sample) v;
    std::memcpy(&v, storage + at, sizeof v);
    return v;
  };
  EXPECT_EQ(read(uid, int32_t()), kDestroyedEntityId);
  EXPECT_EQ(read(version, int32_t()), kDestroyedEntityId);
  // The mark is converted to the type of IDS first, so that both sides are compared at the field's
  // own width.
  EXPECT_EQ(read(ids, decltype(TSocket::IDS)()), decltype(TSocket::IDS)(kDestroyedSocketIDS));
}

TEST(Sockets, SortSocketsByPriority) {
  struct Case {
    std::vector<int8_t> priorities;
    std::vector<int32_t> order;
  };
  // Higher priorities come first and equal ones keep their slot order: with 0, 5, 5, 1 the sockets
  // 2 and 3 tie at 5, then come 4 and 1.
  const Case cases[] = {
      {{0, 5, 5, 1}, {2, 3, 4, 1}},
      {{1, 2, 3}, {3, 2, 1}},
  };
  for (const Case& c : cases) {
    TTestDeclaration t;
    TAttr* attr = AddTestAttr(*t.Person, "s", nullptr);
    for (int8_t p : c.priorities) AddTestSocket(*attr, p);
    attr->SortSockets();
    EXPECT_EQ(OrderIds(*attr), c.order);
    // GetOrder maps an IDS back to its position counted from 0, so in the first case socket 2
    // answers 0 and socket 1 answers 3.
    for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(attr->Sockets().GetOrder(c.order[i]), int16_t(i));
  }
}

TEST(Sockets, NextSocketSkipsHolesDeletedExcludedAndMaskedRecords) {
  TTestDeclaration t;
  TAttr* attr = AddTestAttr(*t.Person, "s", nullptr);
  for (int i = 0; i < 6; ++i) AddTestSocket(*attr);
  // MakeHole hands back the old record, and the caller has to free the socket in it.
  delete attr->Sockets().MakeHole(2).Socket;
  attr->Sockets().GetSocket(3)->Deleted = true;
  attr->Sockets().GetSocket(4)->Excluded = 1;
  attr->Sockets().SetFlags(5, 1);
  std::vector<int32_t> ids;
  // Slot 2 is a hole, 3 is deleted, 4 is excluded, and 5 carries flag 1, which the mask 1 filters
  // out. That leaves 1 and 6.
  for (TSocket* s = nullptr; attr->NextSocket(s, 1);) ids.push_back(s->IDS);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 6}));
  ids.clear();
  // Mask 2 shares no bit with the flag 1 of slot 5, so that socket is returned again; the other
  // three stay skipped whatever the mask.
  for (TSocket* s = nullptr; attr->NextSocket(s, 2);) ids.push_back(s->IDS);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 5, 6}));
}

TEST(Attrs, CopyAsInheritedSharesTheSockets) {
  TTestDeclaration t;
  TAttr* source = t.Person->GetAttr(5);
  source->GUID = "{guid}";
  source->ChangeVersion = 7;
  source->SetOption(kOptKeyUnique, true);
  source->SetOption(6, true);  // the stored form's bit: not copied
  delete source->Sockets().MakeHole(2).Socket;
  source->SetInitFunc(new TCountedFunc);
  static_cast<TCountedFunc*>(source->GetInFunc(kInitFunc))->value = 9;
  {
    // The inner scope destroys the copy before the last checks, which show that its functional
    // went with it and the shared sockets did not.
    std::unique_ptr<TAttr> copy = source->CopyAsInherited();
    EXPECT_EQ(copy->UID, 0);
    EXPECT_EQ(copy->ChangeVersion, 0);
    EXPECT_EQ(copy->GUID, "");
    EXPECT_EQ(copy->IDA, 0);
    EXPECT_EQ(copy->Name, source->Name);
    EXPECT_TRUE(copy->KeyUnique());
    EXPECT_FALSE(copy->HasOption(6));
    // The hole still counts as a record, which keeps the slot numbers of the copy equal to those
    // of the source.
    ASSERT_EQ(copy->Sockets().GetCount(), 3);
    EXPECT_EQ(copy->Sockets().GetState(1), srsInherited);
    EXPECT_EQ(copy->Sockets().GetSocket(1), source->Sockets().GetSocket(1));
    EXPECT_EQ(copy->Sockets().GetState(2), srsHole);
    EXPECT_EQ(copy->Sockets().GetSocket(2), nullptr);
    // Unlike the sockets, the functional is duplicated: a separate instance with the same value,
    // so live rises from 1 to 2.
    auto* func = dynamic_cast<TCountedFunc*>(copy->GetInFunc(kInitFunc));
    ASSERT_NE(func, nullptr);
    EXPECT_NE(func, source->GetInFunc(kInitFunc));
    EXPECT_EQ(func->value, 9);
    EXPECT_EQ(TCountedFunc::live, 2);
  }
  EXPECT_EQ(TCountedFunc::live, 1);
  EXPECT_EQ(source->Sockets().GetSocket(1)->IDS, 1);  // still alive
}

TEST(Attrs, NamesKindsAndCaptions) {
  TTestDeclaration t;
  TAttr attr;
  attr.ElementNames = {"первый", ""};
  EXPECT_EQ(attr.GetElementName(1), "первый");
  // Element names count from 1. An empty name and a number past the list both fall back to the
  // number in angle brackets.
  EXPECT_EQ(attr.GetElementName(2), "<2>");
  EXPECT_EQ(attr.GetElementName(3), "<3>");

  struct KindCase {
    uint8_t physic;
    std::string text;
  };
  // The element count passed in appears only for arrays. 0xA4 is 0x80 + 0x20 + 0x04, which reads
  // as array, list and interval, joined in that order.
  const KindCase kinds[] = {
      {0x00, ""},
      {0x80, "<" + std::string("массив"_cp) + "/4>"},
      {0x10, "<" + std::string("список"_cp) + ">"},
      {0xA4, "<" + std::string("массив"_cp) + "/4, " + std::string("список"_cp) + ", " + std::string("интервал"_cp) + ">"},
  };
  for (const KindCase& k : kinds) {
    attr.Physic = k.physic;
    EXPECT_EQ(attr.GetKindText(4), k.text);
  }

  attr.Physic = 0;
  attr.AType = t.Person;
  attr.Name = "";
  // Without a name the caption is the type's name alone; with one, the two are joined by an
  // underscore.
  EXPECT_EQ(attr.GetCaption(), "Персона"_cp);
  attr.Name = "владелец"_cp;
  EXPECT_EQ(attr.GetCaption(), "Персона_владелец"_cp);
  attr.VTL_LEGAL.Add(t.Employee);  // narrowed: the value type names the caption
  EXPECT_TRUE(attr.IsNarrowed());
  EXPECT_EQ(attr.GetNarrowedIDT(), 33);
  EXPECT_EQ(attr.GetCaption(), "Сотрудник_владелец"_cp);
  attr.SetOption(kOptKeyUnique, true);
  EXPECT_EQ(attr.GetCaption(), "[U] Сотрудник_владелец"_cp);
  // A string type is not named in the caption, so only the key mark and the attribute's name
  // remain. The narrowing is cleared as well, since a narrowed type would be named in place of
  // AType.
  attr.AType = t.Decl->Types().GetStringType();
  attr.VTL_LEGAL.Clear();
  EXPECT_EQ(attr.GetCaption(), "[U] владелец"_cp);
  EXPECT_FALSE(attr.HasOption(16));
  // Option 16 is out of range: setting it has no effect and asking for it answers false.
  attr.SetOption(16, true);
  EXPECT_FALSE(attr.HasOption(16));
}

TEST(Attrs, PhysicsAndStandardQueries) {
  TTestDeclaration t;
  TAttr* age = t.Person->GetAttr(6);
  EXPECT_TRUE(age->IsNumeric());
  EXPECT_TRUE(age->IsSingleAtomic());
  age->Physic = 0x20;  // list kind 2
  EXPECT_TRUE(age->IsList());
  EXPECT_FALSE(age->IsSingleAtomic());
  age->Physic = 0x8C;  // array, method, interval
  EXPECT_TRUE(age->IsArray() && age->IsInterval() && age->GetMethod() == 1);
  // Element 0 stands for the array as a whole, and 1 for a single element.
  EXPECT_TRUE(age->IsWholeArray(0));
  EXPECT_FALSE(age->IsWholeArray(1));
  EXPECT_TRUE(t.Person->GetAttr(1)->IsTypeAttr());
  EXPECT_TRUE(t.Person->GetAttr(2)->IsDeletedAttr());
  EXPECT_TRUE(t.Person->GetAttr(3)->IsObjectAttr());
  EXPECT_TRUE(t.Person->GetAttr(4)->IsSuperclassRef());
  EXPECT_EQ(age->GetInFunc(0), nullptr);
  EXPECT_EQ(age->GetInFunc(4), nullptr);
  // Kinds 0 and 4 are answered with null, but 5 raises an error that names the offending
  // parameter.
  EXPECT_EQ(MessageOf([&] { age->GetInFunc(5); }), std::string(kCaseOutOfRangePrefix) + "AInFuncKind");
}

TEST(Sockets, LinksElementsAndOptions) {
  TTestDeclaration t;
  TAttr* name = t.Person->GetAttr(5);
  TAttr* age = t.Person->GetAttr(6);
  TSocket& s = *name->Sockets().GetSocket(1);
  TSocket& target = *age->Sockets().GetSocket(1);
  s.GetA = age;
  s.GetS = &target;
  s.SetA = age;
  s.SetS = &target;
  s.GetCtxA = name;
  s.GetCtxA2 = age;
  // Directions 0 to 3 select the get link, the set link, the first context and the second context;
  // 4 raises.
  EXPECT_EQ(s.GetLinkAttr(0), age);
  EXPECT_EQ(s.GetLinkSocket(1), &target);
  EXPECT_EQ(s.GetLinkAttr(2), name);
  EXPECT_EQ(s.GetLinkAttr(3), age);
  EXPECT_EQ(s.GetCtxAttr(true), age);
  EXPECT_EQ(MessageOf([&] { s.GetLinkAttr(4); }), std::string(kCaseOutOfRangePrefix) + "ADirection");
  // The type comes from the attribute at the set link until the target socket has a LinkType of
  // its own, which then takes precedence.
  EXPECT_EQ(s.GetSetLinkType(), age->AType);
  target.LinkType = t.Employee;
  EXPECT_EQ(s.GetSetLinkType(), t.Employee);

  s.Elem = 3;
  // The argument is the context's element. It is ignored in favour of Elem, 3 here, until the
  // option makes the socket take 7 from the context.
  EXPECT_EQ(s.GetElem(7), 3);
  s.SetOption(kSocketOptElemFromContext, true);
  EXPECT_EQ(s.GetElem(7), 7);
  EXPECT_FALSE(s.HasOption(16));

  // Assign copies the links and options 0-4 and 7, not IDS, Priority or option 5.
  s.Priority = 4;
  s.SetOption(5, true);
  s.SetOption(7, true);
  TSocket copy;
  copy.Assign(s);
  EXPECT_EQ(copy.IDS, 0);
  EXPECT_EQ(copy.Priority, 0);
  EXPECT_FALSE(copy.HasOption(5));
  EXPECT_TRUE(copy.HasOption(7) && copy.HasOption(0));
  EXPECT_EQ(copy.GetLinkAttr(0), age);
  // No context socket was ever set on the source, so the copied link is null too.
  EXPECT_EQ(copy.GetCtxSocket(false), nullptr);
}

TEST(Sockets, StepLookupsByPathKind) {
  TTestDeclaration t;
  TType* first = t.Person;
  TType* second = t.Employee;
  struct Case {
    int kind;
    TType* firstFrom;
    TType* secondFrom;
  };
  // Each row gives the type searched at the first and at the second step for one path kind, null
  // meaning that no type is searched.
  const Case cases[] = {
      {0, first, first}, {1, nullptr, first}, {2, second, first}, {3, first, second}, {4, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // An impossible non-null pointer, never dereferenced, shows that the lookup writes null to
    // from when it searches nowhere, rather than leaving it alone.
    TType* from = reinterpret_cast<TType*>(1);
    EXPECT_EQ(StepLookupFirst(first, second, c.kind, 7, &from), c.firstFrom ? c.firstFrom->GetAttr(7) : nullptr);
    EXPECT_EQ(from, c.firstFrom);
    EXPECT_EQ(StepLookupSecond(first, second, c.kind, 7, &from), c.secondFrom ? c.secondFrom->GetAttr(7) : nullptr);
    EXPECT_EQ(from, c.secondFrom);
  }
  TType* from = nullptr;
  // Kind 2 searches the second type at its first step, but falls back to the first type when there
  // is no second.
  EXPECT_EQ(StepLookupFirst(first, nullptr, 2, 5, &from), first->GetAttr(5));
  EXPECT_EQ(MessageOf([&] { StepLookupFirst(first, second, 5, 1, nullptr); }),
            std::string(kCaseOutOfRangePrefix) + "AKind");
  EXPECT_EQ(GetAttrSocket(first->GetAttr(5), 0), nullptr);
  EXPECT_EQ(GetAttrSocket(nullptr, 1), nullptr);
  EXPECT_EQ(GetAttrSocket(first->GetAttr(5), 2)->IDS, 2);
}

}  // namespace
}  // namespace kx
