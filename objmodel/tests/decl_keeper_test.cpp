/*
 * Checks how a declaration is written to an index keeper and read back. Most tests build a sample
 * declaration, write it, sometimes alter bytes in the keeper, detach the container and read it
 * again. Then they examine the objects, the log and the warnings handed to the program. Good
 * records must come back with the same bytes and the same object links. Damaged ones must either
 * raise an error that names the problem or load with reported unbound links. Functionals are
 * recreated by name from a process-wide registry, which therefore has to be filled before reading.
 */
#include "objmodel/decl_keeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "foundation/obj_container.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/declaration.h"
#include "objmodel/tests/keeper_declaration.h"
#include "platform/tests/error_text.h"

namespace kx {
namespace {

using testing::MessageOf;
using testing::TKeeperDeclaration;
using testing::TLogCapture;

// Reading looks functionals up by class name, so the registry is filled before each test. It is
// one shared instance, and clearing it afterwards also removes the classes that single tests add.
class DeclKeeper : public ::testing::Test {
 protected:
  void SetUp() override { testing::RegisterKeeperTestFunctionals(); }
  void TearDown() override { TFuncManager::Instance().Clear(); }
};

// Collects the load warnings the reads hand to the program while it lives.
class TLoadWarnings {
 public:
  std::vector<std::string> texts;

 private:
  // Must stay below texts: members are destroyed in reverse order, so the handler is gone before
  // the vector it appends to. The handler captures this, which ties it to the address of this
  // object.
  TScopedLoadWarningHandler install_{[this](const std::string& text) { texts.push_back(text); }};
};

// Writes the declaration and answers the compact container (owned).
TCellPtr WriteToContainer(const TDeclaration& d) {
  auto keeper = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper writer;
  writer.Write(d, *keeper);
  EXPECT_EQ(writer.FormatVersion, 3);
  // ExtractObject passes the cell to raw, which frees it on return once the compact copy has been
  // made.
  TCellPtr raw(keeper->ExtractObject());
  return TCellPtr(CompactObjectCopy(raw.get()));
}

// Takes the whole cell as raw bytes, with the length from the cell itself, so two declarations can
// be compared without knowing their layout.
std::string DeclKeeperBytesOf(const TCell* c) { return std::string(reinterpret_cast<const char*>(c), GetCellSize(c)); }

bool HasLine(const std::vector<std::string>& lines, std::string_view part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// Equal bytes alone would not reveal something that the writer leaves out or the reader binds to
// the wrong object, so the fields and pointers are compared one after another as well.
TEST_F(DeclKeeper, WriteThenReadKeepsEveryRecordAndWritesTheSameBytes) {
  TKeeperDeclaration source;
  TCellPtr first = WriteToContainer(*source.Decl);
  std::unique_ptr<TDeclaration> read = TomDeclarationKeeper::ReadFromContainer(first.get());
  TCellPtr second = WriteToContainer(*read);
  EXPECT_EQ(DeclKeeperBytesOf(first.get()), DeclKeeperBytesOf(second.get()));

  const TDeclaration& d = *read;
  EXPECT_EQ(d.MetaUID, source.Decl->MetaUID);
  EXPECT_EQ(d.TaskUID, "task-1");
  EXPECT_EQ(d.ConstructorVersion, 15);
  EXPECT_EQ(d.MetaVersion, 7);
  EXPECT_EQ(d.LastChange, "12.12.2026");
  ASSERT_NE(d.GetOMData(), nullptr);
  EXPECT_EQ(DeclKeeperBytesOf(d.GetOMData()), DeclKeeperBytesOf(source.Decl->GetOMData()));
  ASSERT_EQ(d.Types().GetCount(), source.Decl->Types().GetCount());
  // Types, attributes and sockets are numbered from 1, and their numbers must survive the trip,
  // because links are stored as numbers.
  for (int32_t idt = 1; idt <= d.Types().GetCount(); ++idt) {
    const TType& a = *source.Decl->GetType(idt);
    const TType& b = *d.GetType(idt);
    EXPECT_EQ(b.UID, a.UID);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.Deleted, a.Deleted);
    EXPECT_EQ(b.Ancestors.GetCount(), a.Ancestors.GetCount());
    ASSERT_EQ(b.Attrs().GetCount(), a.Attrs().GetCount()) << idt;
    for (int32_t ida = 1; ida <= a.Attrs().GetCount(); ++ida) {
      // The state is compared next to the UID because a slot need not hold an attribute of its
      // own: it can be inherited or a hole, like slot 8 of Employee.
      EXPECT_EQ(b.Attrs().GetState(ida), a.Attrs().GetState(ida));
      EXPECT_EQ(GetEntityUID(b.GetAttr(ida)), GetEntityUID(a.GetAttr(ida))) << idt << "." << ida;
    }
    EXPECT_EQ(b.Resources().GetCount(), a.Resources().GetCount());
  }
  EXPECT_EQ(d.Entities().GetCount(), source.Decl->Entities().GetCount());

  const TType& person = *d.GetType(source.Person->IDT);
  const TType& employee = *d.GetType(source.Employee->IDT);
  EXPECT_EQ(person.GUID, source.Person->GUID);
  // Compared by pointer: the stored number must lead to the very attribute in the slot and not to
  // an equal copy.
  EXPECT_EQ(person.NameAttr, person.GetAttr(5));
  EXPECT_EQ(person.PrimaryAttr, person.GetAttr(7));
  // Both form fields may name the same resource, and each is bound separately.
  EXPECT_EQ(person.FormModify, person.Resources().GetResource(1));
  EXPECT_EQ(person.FormList, person.Resources().GetResource(1));
  EXPECT_EQ(employee.Resources().GetResource(1), person.Resources().GetResource(1));  // inherited
  EXPECT_EQ(employee.FormCreate, employee.Resources().GetResource(2));
  EXPECT_TRUE(employee.FormCreate->Deleted);
  EXPECT_EQ(person.Resources().GetResource(1)->Value3, -3);
  EXPECT_EQ(employee.Attrs().GetAttr(5), person.GetAttr(5));  // inherited attribute shared
  EXPECT_TRUE(employee.Attrs().GetAttr(9)->Deleted);
  EXPECT_TRUE(employee.Attrs().IsHole(8));

  const TAttr& code = *person.GetAttr(7);
  EXPECT_TRUE(code.isHidden);
  // 0x0061 is bits 0, 5 and 6. Bit 6 is the stored form of isHidden, so both views of the flag
  // must agree after reading.
  EXPECT_EQ(code.Options, 0x0061);
  EXPECT_EQ(code.X1, 0x1122334455667788ull);
  EXPECT_EQ(code.ChangeVersion, 0x01020304);
  EXPECT_EQ(code.ElementNames, source.Code->ElementNames);
  EXPECT_EQ(code.VTL_TABOO.GetItem(2), &employee);
  // A registered class comes back as a real object with its parameters, here "beta" as the second.
  auto* init = dynamic_cast<testing::TInFunc_KeeperParams*>(code.GetInFunc(kInitFunc));
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init->GetParamValue(2)->GetText(), "beta");
  auto* unknown = dynamic_cast<TFuncEx*>(code.GetInFunc(kCalcFunc));
  // An unregistered class comes back as a substitute that keeps the stored name and parameter
  // texts, including the empty middle line. That is what allows the second write to give the same
  // bytes.
  ASSERT_TRUE(TFuncManager::IsSubstitute(unknown));
  EXPECT_EQ(unknown->StoredClassName, "TInFunc_NotThere");
  EXPECT_EQ(unknown->StoredParamTexts, "line 1\r\n\r\nline 3");

  // Links: bound to the entities with the stored numbers, both ends.
  const TAttr& name = *person.GetAttr(5);
  const TAttr& age = *person.GetAttr(6);
  const TSocket& s1 = *name.Sockets().GetSocket(1);
  // A link is stored at one end as attribute and socket numbers. After reading, GetA and GetS must
  // point to the objects, and the partner's SetS must point back to this socket.
  EXPECT_EQ(s1.GetA, &age);
  EXPECT_EQ(s1.GetS, age.Sockets().GetSocket(1));
  EXPECT_EQ(s1.GetS->SetS, &s1);
  EXPECT_EQ(s1.ChangeVersion, 9);
  EXPECT_EQ(s1.FuncParam, 300);
  const TSocket& s2 = *name.Sockets().GetSocket(2);
  EXPECT_EQ(s2.GetCtxS, age.Sockets().GetSocket(2));
  EXPECT_EQ(s2.GetCtxS->SetA, &name);
  EXPECT_EQ(FunctionalName(s2.GetSourceFunc()), "TSourceFunc");
  const TSocket& s3 = *name.Sockets().GetSocket(3);
  EXPECT_EQ(s3.Priority, 5);
  EXPECT_EQ(s3.GetCtxS2, code.Sockets().GetSocket(1));
  EXPECT_EQ(code.Sockets().GetSocket(2)->LinkType, &employee);
  EXPECT_EQ(code.Sockets().GetSocket(2)->Options, 0x0005);
  EXPECT_TRUE(code.Sockets().GetSocket(3)->Deleted);
  // Slot 4 is empty but keeps its place, so the socket behind it is still number 5.
  EXPECT_EQ(code.Sockets().GetState(4), srsHole);
  EXPECT_EQ(code.Sockets().GetFlags(5), 3);
  // The redefined attribute of "Сотрудник" gets the inherited sockets of "Персона".
  EXPECT_EQ(employee.GetAttr(6)->Sockets().GetSocket(1), age.Sockets().GetSocket(1));
}

// Pins the 39-byte attribute block and the 32-byte socket block of "Код" and of "Имя".1.
TEST_F(DeclKeeper, AttributeAndSocketBlocksArePinned) {
  TKeeperDeclaration source;
  auto keeper = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper().Write(*source.Decl, *keeper);
  // The expected text below gets just the lowest byte of each UID, with zeros in the other three,
  // so the UIDs have to stay under 256.
  const int32_t stringUID = source.Decl->Types().GetStringType()->UID;
  const int32_t numberUID = source.Decl->Types().GetNumberType()->UID;
  ASSERT_LT(stringUID, 256);
  ASSERT_LT(numberUID, 256);
  ASSERT_LT(source.Code->UID, 256);
  // Reads a value at the keeper's current position, after checking its stored size, so a changed
  // layout shows up as a size failure too.
  auto block = [&](int32_t value, int32_t size) {
    std::string b(static_cast<size_t>(size), '\0');
    EXPECT_EQ(keeper->GetValueSize(value), size);
    keeper->ReadBuffer(value, b.data(), size);
    return b;
  };
  // The path is list 1 for types, then list 2 for attributes, then list 3 for sockets. At the last
  // two levels value 1 holds the short head and value 2 the block.
  keeper->EnterChild(1, source.Person->IDT);
  keeper->EnterChild(2, 7);
  EXPECT_EQ(block(1, 5), std::string("\x00\x00\x00\x00\x00", 5));  // base, SourceIDT 0, order 0
  // Numbers are stored with the low byte first, so Exactness -2 is fe ff. The explicit 39 is
  // needed because the literal contains zero bytes.
  const std::string expected = std::string(
      "\x61\x00"                  // Options: bits 0 and 5, and 6 for Hidden
      "\x00\x00\x00\x00"          // UID (below)
      "\x85"                      // Physic
      "\x00\x00\x00\x00"          // AType UID (below)
      "\xfe\xff"                  // Exactness -2
      "\x03\x00"                  // ElementCount
      "\x00\x00\x00\x00"          // KeyType UID (below)
      "\x07"                      // KeyComplex
      "\xfb\xff"                  // KeyEtn -5
      "\x88\x77\x66\x55"          // X1 low
      "\x44\x33\x22\x11"          // X1 high
      "\x04\x03\x02\x01"          // ChangeVersion
      "\x01\x02\x03\x04\x05", 39);  // DelTrigger, RstrDelTrgr, RstrLackTrgr, Store, EVisibility
  std::string withIds = expected;
  // The offsets follow from the field sizes above: UID starts after the 2 bytes of Options, AType
  // at 2 + 4 + 1 = 7, and KeyType at 7 + 4 + 2 + 2 = 15.
  withIds[2] = static_cast<char>(source.Code->UID);
  withIds[7] = static_cast<char>(stringUID);
  withIds[15] = static_cast<char>(numberUID);
  EXPECT_EQ(block(2, 39), withIds);
  keeper->LeaveChild();

  keeper->EnterChild(2, 5);  // "Имя"
  keeper->EnterChild(3, 1);
  std::string head = block(1, 8);
  EXPECT_EQ(head.substr(0, 4), std::string("\x00\x00\x00\x00", 4));  // base, flags 0, Options 0
  // Char may be signed, so without the cast a UID above 127 would be compared as a negative
  // number.
  EXPECT_EQ(static_cast<uint8_t>(head[4]), source.Name->Sockets().GetSocket(1)->UID);
  // Adding up the sizes gives the offsets that other tests patch: GetA at 3, GetCtxA at 11,
  // GetCtxS at 13 and LinkType at 24. FuncParam 2c 01 is 0x012C, that is 300.
  EXPECT_EQ(block(2, 32), std::string(
      "\x00"              // Kind skMain
      "\x02\x00"          // Elem
      "\x06\x00\x01\x00"  // GetA "Возраст" (IDA 6), GetS 1
      "\x00\x00\x00\x00"  // SetA, SetS
      "\x00\x00\x00\x00"  // GetCtxA, GetCtxS
      "\x00\x00\x00\x00"  // GetCtxA2, GetCtxS2
      "\x01"              // Vector svIn
      "\x01"              // FuncKind
      "\x2c\x01"          // FuncParam 300
      "\x06"              // Setting
      "\x00\x00\x00\x00"  // LinkType none
      "\x09\x00\x00\x00", 32));  // ChangeVersion
  keeper->LeaveChild();
  keeper->LeaveChild();
  keeper->LeaveChild();
}

// Reads a hand-built record per old version and expects the same small declaration from each,
// apart from the fields where the versions differ.
TEST_F(DeclKeeper, OlderVersionsReadByTheirLayouts) {
  for (int32_t version : {0, 1, 2}) {
    SCOPED_TRACE(version);
    auto k = testing::HandBuiltKeeper(version);
    TomDeclarationKeeper reader;
    std::unique_ptr<TDeclaration> d = reader.Read(*k);
    EXPECT_EQ(reader.FormatVersion, version);
    // Reading sets the keeper's child mode to match the record: version 0 uses mode 0, the later
    // ones mode 1.
    EXPECT_EQ(k->GetChildMode(), version != 0 ? 1 : 0);
    ASSERT_EQ(d->Types().GetCount(), 2);
    const TType& child = *d->GetType(2);
    EXPECT_EQ(child.PrimaryAttr, nullptr);  // written before PrimaryAttr existed
    EXPECT_EQ(child.GUID, version >= 0 ? "g" : "");
    EXPECT_EQ(d->GetType(1)->GUID, "");
    EXPECT_EQ(child.Ancestors.GetItem(1), d->GetType(1));
    const TAttr& attr = *child.GetAttr(1);
    EXPECT_EQ(attr.UID, 30);
    EXPECT_EQ(attr.Name, "Attr");
    EXPECT_EQ(attr.AType, d->GetType(1));
    EXPECT_EQ(child.Attrs().GetSourceIDT(1), 1);
    EXPECT_EQ(child.Attrs().GetOrder(1), 0);
    EXPECT_EQ(child.Attrs().GetRecord(1).Attr->Sockets().GetFlags(1), 1);
    EXPECT_EQ(attr.Sockets().GetSocket(1)->UID, 40);
    // For versions 0 and 1 the fill and key flags, X1, element names and socket kind are checked
    // on a live attribute. The version 2 record holds a deleted one instead.
    if (version < 2) {
      EXPECT_FALSE(attr.Deleted);
      EXPECT_TRUE(attr.isDynamic());
      EXPECT_FALSE(attr.isAutoFill());
      EXPECT_TRUE(attr.isLateFill());
      EXPECT_TRUE(attr.KeyUnique());
      EXPECT_EQ(attr.X1, 5u);
      EXPECT_EQ(attr.ElementNames, (std::vector<std::string>{"a", "b"}));
      EXPECT_EQ(attr.Sockets().GetSocket(1)->Kind, skParam);
      EXPECT_EQ(attr.Sockets().GetSocket(1)->Vector, svIn);
    } else {
      EXPECT_TRUE(attr.Deleted);
    }
  }
}

TEST_F(DeclKeeper, EmptyKeeperIsRefused) {
  auto k = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper reader;
  EXPECT_EQ(MessageOf([&] { reader.Read(*k); }), std::string(kEmptyMetadata));
  // A null container gives the same message as a keeper without content.
  EXPECT_EQ(MessageOf([&] { TomDeclarationKeeper::ReadFromContainer(nullptr); }), std::string(kEmptyMetadata));
}

// A few values without types are enough to make the record valid: the result has no types and no
// error is raised. ReadMetaUID gets at value 1 straight from the keeper.
TEST_F(DeclKeeper, RecordWithoutChildListsIsAnEmptyDeclaration) {
  auto k = TContainerIndexKeeper::CreateNew();
  k->SetValue(1, "x");
  k->SetValue(6, 3);
  std::unique_ptr<TDeclaration> d = TomDeclarationKeeper().Read(*k);
  EXPECT_EQ(d->Types().GetCount(), 0);
  EXPECT_EQ(TomDeclarationKeeper::ReadMetaUID(*k), "x");
}

// This class and the next are targets of the rename rules. They have to be registered in the test,
// or the renamed functional would still end up as a substitute.
class TInFunc_AtomBack : public TIncomingFunc {
  KX_CLASS(TInFunc_AtomBack, TIncomingFunc)
};
class TInFunc_Script : public TIncomingFunc {
  KX_CLASS(TInFunc_Script, TIncomingFunc)
};

TEST_F(DeclKeeper, FunctionalNamesFollowTheRenameRules) {
  TKeeperDeclaration source;
  TFuncManager& m = TFuncManager::Instance();
  m.RegisterClass(kFuncKindIncoming, TInFunc_AtomBack::StaticClass());
  m.RegisterClass(kFuncKindIncoming, TInFunc_Script::StaticClass());
  struct Case {
    std::string_view Stored;
    std::string_view ReadAs;
    bool Substitute;
  };
  // The second rule goes by length and ending: "TInFunc_Zzzript" has 8 + 7 = 15 characters and is
  // read as TInFunc_Script, while one more "z" makes 16 and the name stays as it is.
  const Case cases[] = {
      {kOldAtomBackName, "TInFunc_AtomBack", false},
      {"TInFunc_Zzzript", "TInFunc_Script", false},  // 15 characters ending in "ript"
      {"TInFunc_Zzzzript", "TInFunc_Zzzzript", true},
      {"TInFunc_Unknown", "TInFunc_Unknown", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Stored));
    // A substitute writes whatever name it was given, so an old or unknown name gets into the
    // record without a class for it. release() passes it to the attribute.
    source.Code->SetLimitFunc(m.CreateSubstitute(c.Stored, kFuncKindIncoming).release());
    TCellPtr container = WriteToContainer(*source.Decl);
    // Created after the write, so that the captured lines come from the read alone.
    TLogCapture log;
    std::unique_ptr<TDeclaration> d = TomDeclarationKeeper::ReadFromContainer(container.get());
    TFunctional* read = d->GetType(source.Person->IDT)->GetAttr(7)->GetInFunc(kLimitFunc);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(TFuncManager::IsSubstitute(read), c.Substitute);
    // A substitute has to be asked for the name it stores, since its own class is TFuncEx
    // whichever functional it stands in for.
    std::string name = c.Substitute ? dynamic_cast<TFuncEx*>(read)->StoredClassName : FunctionalName(read);
    EXPECT_EQ(name, c.ReadAs);
    const std::string line = "Функционал [" + std::string(c.ReadAs) + "] для атрибута [Код] не найден.";
    // The line must appear for a substitute and must be absent when the functional was found, also
    // after a rename.
    EXPECT_EQ(HasLine(log.Get(), line), c.Substitute);
  }
}

// A functional with one logic parameter.
class TInFunc_LogicParam : public TIncomingFunc {
  KX_CLASS(TInFunc_LogicParam, TIncomingFunc)
 public:
  int32_t GetParamCount() const override { return 1; }
  TAtomValue* GetParamValue(int32_t n) const override { return n == 1 ? param_.get() : nullptr; }
  void SetParamValue(int32_t n, std::unique_ptr<TAtomValue> value) override {
    // Parameter 1 is the single one: a value for another number is dropped, and reading another
    // number gives null.
    if (n == 1) param_ = std::move(value);
  }
  // The default is a logic atom, and the test below depends on such an atom being unable to parse
  // its text.
  std::unique_ptr<TAtomValue> GetDefaultParamValue(int32_t) const override { return std::make_unique<TAtomLogic>(); }

 private:
  std::unique_ptr<TAtomValue> param_;
};

TEST_F(DeclKeeper, AParameterTextTheAtomCannotParseNamesTheFunctionalAndAttribute) {
  TKeeperDeclaration source;
  TFuncManager::Instance().RegisterClass(kFuncKindIncoming, TInFunc_LogicParam::StaticClass());
  // The substitute can store a text that the real class would refuse. On reading, the name is
  // found in the registry, the real class is created, and its parameter fails to parse.
  auto stored = TFuncManager::Instance().CreateSubstitute("TInFunc_LogicParam", kFuncKindIncoming);
  stored->StoredParamTexts = "нечто"_cp;
  source.Code->SetLimitFunc(stored.release());
  TCellPtr container = WriteToContainer(*source.Decl);
  const std::string message = MessageOf([&] { TomDeclarationKeeper::ReadFromContainer(container.get()); });
  // rfind with position 0 tests for a prefix, which leaves the reason at the end of the message
  // open.
  EXPECT_EQ(message.rfind("Параметр 1 функционала [TInFunc_LogicParam] атрибута [Код] не читается: "_cp, 0), 0u)
      << message;
}

// A resource slot marked as inherited needs an ancestor that supplies it. Unlike an attribute or
// socket in the same situation, which is logged, a missing one stops the read.
TEST_F(DeclKeeper, MissingInheritedResourceIsRefused) {
  TKeeperDeclaration source;
  testing::AddTestResource(*source.DeletedType, rrsInherited, nullptr);
  TCellPtr container = WriteToContainer(*source.Decl);
  EXPECT_EQ(MessageOf([&] { TomDeclarationKeeper::ReadFromContainer(container.get()); }),
            std::string(kResourceAncestorNotFound));
}

TEST_F(DeclKeeper, UnfilledInheritedAttributeAndSocketAreLogged) {
  TKeeperDeclaration source;
  TAttrRec rec;
  rec.State = amrsInherited;  // "Удаленный" has no ancestor with slot 6
  for (int i = 0; i < 2; ++i) source.DeletedType->Attrs().Add(rec);
  TSocketRec srec;
  srec.State = srsInherited;  // "Персона" has no ancestor with that socket
  // "Код" already has five socket slots, so the added one is number 6, the number expected in the
  // log line.
  source.Code->Sockets().Add(srec);
  TCellPtr container = WriteToContainer(*source.Decl);
  TLogCapture log;
  TomDeclarationKeeper::ReadFromContainer(container.get());
  EXPECT_TRUE(HasLine(log.Get(), "незаполненный унаследованный атрибут"));
  EXPECT_TRUE(HasLine(log.Get(), "незаполненный унаследованный сокет ... type=Персона attr=Код socket=6"));
}

// The declaration written with the context link of "Код".5 (a transport socket) naming socket 9 of
// "Возраст", which is not there.
TCellPtr WithUnboundLink(TKeeperDeclaration& source) {
  TSocket* c5 = source.Code->Sockets().GetSocket(5);
  // Changed before writing, so the stored block and the later log text both show the transport
  // kind.
  c5->Kind = skTrpSet;
  auto keeper = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper().Write(*source.Decl, *keeper);
  keeper->EnterChild(1, source.Person->IDT);
  keeper->EnterChild(2, 7);
  keeper->EnterChild(3, 5);
  std::string block(32, '\0');
  keeper->ReadBuffer(2, block.data(), 32);
  // Writes the low byte of each two-byte number. The high bytes at 12 and 14 keep what the writer
  // stored.
  block[11] = 6;  // GetCtxA "Возраст"
  block[13] = 9;  // GetCtxS 9
  keeper->WriteBuffer(2, block.data(), 32);
  keeper->LeaveChild();
  keeper->LeaveChild();
  keeper->LeaveChild();
  return TCellPtr(keeper->ExtractObject());
}

TEST_F(DeclKeeper, UnboundLinksAreLoggedOrDropped) {
  TKeeperDeclaration source;
  TCellPtr damaged = WithUnboundLink(source);
  TLoadWarnings warnings;
  TLogCapture log;
  std::unique_ptr<TDeclaration> again = TomDeclarationKeeper::ReadFromContainer(damaged.get());
  EXPECT_TRUE(HasLine(log.Get(), "Найден несвязанный указатель ... Персона.Код ids=5 kind=skTrpSet GetCtxA  PtrVal = 6"));
  EXPECT_TRUE(HasLine(log.Get(), "Найден несвязанный указатель ... Персона.Код ids=5 kind=skTrpSet GetCtxS  PtrVal = 9"));
  const std::vector<std::string> boxes = warnings.texts;
  // Two pointers are unbound and give two log lines, but the program gets one summary text for the
  // read.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::string(kLoadErrorsFound));
  // Without DropUnbound the socket stays alive, and the problem is merely reported.
  EXPECT_FALSE(again->GetType(source.Person->IDT)->GetAttr(7)->Sockets().GetSocket(5)->Deleted);

  warnings.texts.clear();
  auto params = std::make_unique<TOmDeclarationKeeperParams>();
  params->DropUnbound = true;
  TomDeclarationKeeper dropper(std::move(params));
  // The cell still belongs to damaged, which the false tells the maker, so damaged has to outlive
  // this keeper.
  TContainerIndexKeeper keeper(std::make_unique<TObjMaker>(damaged.get(), false));
  std::unique_ptr<TDeclaration> dropped = dropper.Read(keeper);
  EXPECT_TRUE(HasLine(log.Get(), "Несвязанный сокет удаляется: Персона.Код.5"));
  EXPECT_TRUE(dropped->GetType(source.Person->IDT)->GetAttr(7)->Sockets().GetSocket(5)->Deleted);
  const std::vector<std::string> dropBoxes = warnings.texts;
  ASSERT_EQ(dropBoxes.size(), 1u);
  // The summary grows by the number of deleted sockets, here 1, and by a note on the fixes.
  EXPECT_EQ(dropBoxes[0], std::string(kLoadErrorsFound) + "\r\n" + std::string(kUnboundSocketsDeleted) +
                                   "1)\r\n" + std::string(kFixesAfterModification));
}


// Damaged records: a clear error (the partly read declaration is freed), or for links that lead
// nowhere or round in a circle, unbound links that are reported.
struct TDamage {
  const char* Name;
  // Called with the keeper at its root and must bring it back there, because the container is
  // extracted right afterwards.
  std::function<void(TContainerIndexKeeper&, const TKeeperDeclaration&)> Apply;
  const char* Error;  // part of the error text; none: the read succeeds and reports unbound links
};

void PatchBlock(TContainerIndexKeeper& k, int32_t value, size_t offset, std::string_view bytes) {
  std::string block(static_cast<size_t>(k.GetValueSize(value)), '\0');
  k.ReadBuffer(value, block.data(), static_cast<int32_t>(block.size()));
  // Replaces as many bytes as it inserts, so the block keeps its size and the damage is in the
  // content alone.
  block.replace(offset, bytes.size(), bytes);
  k.WriteBuffer(value, block.data(), static_cast<int32_t>(block.size()));
}

std::string Le32(int32_t v) {
  // Low byte first, as in the stored blocks: 999999 is 0x000F423F and becomes 3F 42 0F 00.
  return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// Enters type idt, attribute ida and (when not 0) socket ids, applies f, leaves again.
void AtSlot(TContainerIndexKeeper& k, int32_t idt, int32_t ida, int32_t ids, const std::function<void()>& f) {
  k.EnterChild(1, idt);
  if (ida) k.EnterChild(2, ida);
  if (ids) k.EnterChild(3, ids);
  f();
  // Leaves exactly the levels that were entered, under the same conditions, so the keeper is back
  // where it started.
  if (ids) k.LeaveChild();
  if (ida) k.LeaveChild();
  k.LeaveChild();
}

TEST_F(DeclKeeper, DamagedRecordsAreRefusedOrReported) {
  const TDamage cases[] = {
      {"AType UID naming nothing",
       [](TContainerIndexKeeper& k, const TKeeperDeclaration& s) {
         // Offset 7 of the attribute block is the AType UID, and no entity in the sample has the
         // UID 999999.
         AtSlot(k, s.Person->IDT, 5, 0, [&] { PatchBlock(k, 2, 7, Le32(999999)); });
       },
       "не найден"},
      {"AType UID naming an attribute",
       [](TContainerIndexKeeper& k, const TKeeperDeclaration& s) {
         // This UID does exist, so the lookup succeeds and the failure comes from using an
         // attribute where a type is required.
         AtSlot(k, s.Person->IDT, 5, 0, [&] { PatchBlock(k, 2, 7, Le32(s.Decl->Types().GetClassRoot()->GetAttr(1)->UID)); });
       },
       "Invalid class typecast"},
      {"odd hexadecimal text",
       [](TContainerIndexKeeper& k, const TKeeperDeclaration& s) {
         // Three digits cannot be split into whole bytes, so the length is refused.
         AtSlot(k, s.Person->IDT, 0, 0, [&] { k.SetValue(8, "0a0"); });
       },
       "нечетной"},
      {"capital hexadecimal digits",
       [](TContainerIndexKeeper& k, const TKeeperDeclaration& s) {
         // Eight digits pass the length rule, which leaves the capital "A" as the cause of the
         // error.
         AtSlot(k, s.Person->IDT, 0, 0, [&] { k.SetValue(8, "0A000000"); });
       },
       "цифра"},
      {"attribute block of 38 bytes",
       [](TContainerIndexKeeper& k, const TKeeperDeclaration& s) {
         // One byte short of the 39 that the writer produces. The message names the value number,
         // 2.
         AtSlot(k, s.Person->IDT, 5, 0, [&] { k.WriteBuffer(2, std::string(38, '\0').data(), 38); });
       },
       "блок значения 2"},
      {"socket head of 7 bytes",
       [](TContainerIndexKeeper& k, const TKeeperDeclaration& s) {
         AtSlot(k, s.Person->IDT, 5, 1, [&] { k.WriteBuffer(1, std::string(7, '\0').data(), 7); });
       },
       "блок значения 1"},
      {"attribute state 9",
       [](TContainerIndexKeeper& k, const TKeeperDeclaration& s) {
         // The first byte of value 1 is the slot state, where 0 means a slot of the type's own. 9
         // is outside the known states.
         AtSlot(k, s.Person->IDT, 5, 0, [&] { PatchBlock(k, 1, 0, std::string(1, '\x09')); });
       },
       "состояние атрибута"},
      {"cyclic ancestors",
       [](TContainerIndexKeeper& k, const TKeeperDeclaration& s) {
         AtSlot(k, s.Person->IDT, 0, 0, [&] {
           k.EnterChild(1, 1);
           // Employee descends from Person, so naming Employee as an ancestor of Person closes a
           // circle, which must be detected and not followed without end.
           k.SetValue(1, s.Employee->UID);
           k.LeaveChild();
         });
       },
       "циклическое"},
      {"type kind 9",
       [](TContainerIndexKeeper& k, const TKeeperDeclaration& s) {
         AtSlot(k, s.Person->IDT, 0, 0, [&] { k.SetValue(3, 9); });
       },
       "вид типа"},
      {"IDS beyond the map",
       [](TContainerIndexKeeper& k, const TKeeperDeclaration& s) {
         // Offset 13 is GetCtxS, and 28 00 makes it 40, more sockets than the attribute has. The
         // read goes on and reports the link as unbound.
         AtSlot(k, s.Person->IDT, 5, 2, [&] { PatchBlock(k, 2, 13, std::string("\x28\x00", 2)); });
       },
       nullptr},
      {"socket chain that loops",
       [](TContainerIndexKeeper& k, const TKeeperDeclaration& s) {
         const std::string person = Le32(s.Person->UID);
         // "Имя".1 -> "Возраст".1 -> "Имя".1 ..., both looking up in "Персона".
         AtSlot(k, s.Person->IDT, 5, 1, [&] { PatchBlock(k, 2, 24, person); });
         AtSlot(k, s.Person->IDT, 6, 1, [&] {
           // Offset 3 holds GetA and GetS. They become 5 and 1, which is "Имя".1, the socket that
           // already leads here, so following the chain would not end.
           PatchBlock(k, 2, 3, std::string("\x05\x00\x01\x00", 4));
           PatchBlock(k, 2, 24, person);
         });
       },
       nullptr},
  };
  for (const TDamage& c : cases) {
    SCOPED_TRACE(c.Name);
    // The sample is rebuilt for each case, so one damage cannot influence the next.
    TKeeperDeclaration source;
    auto keeper = TContainerIndexKeeper::CreateNew();
    TomDeclarationKeeper().Write(*source.Decl, *keeper);
    c.Apply(*keeper, source);
    TCellPtr container(keeper->ExtractObject());
    TLoadWarnings warnings;
    if (c.Error) {
      const std::string message = MessageOf([&] { TomDeclarationKeeper::ReadFromContainer(container.get()); });
      // The expected parts are plain UTF-8 literals while messages use the program's own encoding,
      // so the part is converted for the search and the message is converted back for the failure
      // output.
      EXPECT_NE(message.find(FromUtf8(c.Error)), std::string::npos) << ToUtf8(message);
    } else {
      TLogCapture log;
      EXPECT_NE(TomDeclarationKeeper::ReadFromContainer(container.get()), nullptr);
      EXPECT_TRUE(HasLine(log.Get(), "Найден несвязанный указатель ... Персона."));
      EXPECT_EQ(warnings.texts.size(), 1u);
    }
  }
}

TEST_F(DeclKeeper, NumbersBeyondTheMapsBindToNothing) {
  TKeeperDeclaration source;
  auto keeper = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper().Write(*source.Decl, *keeper);
  AtSlot(*keeper, source.Person->IDT, 0, 0, [&] {
    // Values 9 and 11 of a type hold the numbers for NameAttr and FormModify. Numbers past the end
    // of the attribute and resource maps must give null pointers, not an error or a read outside
    // the maps.
    keeper->SetValue(9, 500);
    keeper->SetValue(11, 70000);
  });
  TCellPtr container(keeper->ExtractObject());
  std::unique_ptr<TDeclaration> d = TomDeclarationKeeper::ReadFromContainer(container.get());
  EXPECT_EQ(d->GetType(source.Person->IDT)->NameAttr, nullptr);
  EXPECT_EQ(d->GetType(source.Person->IDT)->FormModify, nullptr);
}

// Cancel set from another thread while Write runs: the keeper leaves what it entered and stops.
class TCancellingKeeper : public TContainerIndexKeeper {
 public:
  // Starts from a new empty object that the keeper owns. The writer is held by reference and must
  // outlive the keeper.
  TCancellingKeeper(TomDeclarationKeeper& writer, int32_t after)
      : TContainerIndexKeeper(std::make_unique<TObjMaker>(CreateObject(CELL_OBJECT, 0), true)),
        writer_(writer),
        after_(after) {}
  void EnterChild(int32_t list, int32_t element) override {
    TContainerIndexKeeper::EnterChild(list, element);
    ++depth_;
    // The flag is set by another thread, but joining at once means it is set before EnterChild
    // returns. The write is thus cancelled at a fixed entry and the test does not depend on
    // timing.
    if (++entered_ == after_) std::thread([this] { writer_.Cancel = true; }).join();
  }
  void LeaveChild() override {
    TContainerIndexKeeper::LeaveChild();
    --depth_;
  }
  // Goes up on entering and down on leaving, so 0 after the write proves that the two were
  // balanced.
  int32_t depth_ = 0;
  int32_t entered_ = 0;

 private:
  TomDeclarationKeeper& writer_;
  int32_t after_;
};

TEST_F(DeclKeeper, CancelStopsWritingBetweenSlots) {
  TKeeperDeclaration source;
  TomDeclarationKeeper writer;
  // Cancels at the 40th entry, which falls before the sample has been written completely.
  TCancellingKeeper keeper(writer, 40);
  writer.Write(*source.Decl, keeper);
  EXPECT_TRUE(writer.Cancel);
  // A cancelled write returns normally, without an exception, and must first leave the children it
  // had entered. The type list is then shorter than in the source.
  EXPECT_EQ(keeper.depth_, 0);
  EXPECT_LT(keeper.GetChildCount(1), source.Decl->Types().GetCount());
}

}  // namespace
}  // namespace kx
