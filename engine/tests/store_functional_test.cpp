// Store functionals on a real object service: the fill states and bits of the standard store, parked
// modifiers named by live handles, the kinds that keep nothing (dynamic, user objects, open context)
// and the dynamic store's cache and clean-up.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/array_val.h"
#include "engine/incoming_funcs.h"
#include "engine/session_context.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "foundation/errors.h"
#include "objmodel/modifiers.h"
#include "objmodel/obj_headers.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/error_text.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx::testing {
namespace {

// A calculating function that counts its runs and answers the open-context value of "Проведен" as 1
// or 0 plus 100 times the runs; it fails while Fail is set.
class TStoreTestCalc : public TAtomIncomingFunc {
  KX_CLASS(TStoreTestCalc, TAtomIncomingFunc)

 public:
  // Shared by every instance, so a test that expects exact results sets it to 0 before its first
  // read.
  static inline int Runs = 0;
  static inline bool Fail = false;
  void Calc_Again(TInExec& rec) override {
    // Counted before the failure check, so a run that raises still counts. Each run therefore
    // gives a different number: the third one with "Проведен" true answers 301, and a repeated
    // answer can only come from a cache.
    ++Runs;
    if (Fail) RaiseKxError("расчет не удался"_cp);
    auto* object = dynamic_cast<TStructValEx*>(rec.GetExecStruct());
    // Reads the parameter through the object like any other attribute. Once its store is the
    // open-context kind, this finds what was pushed for the calculation; before that it reads the
    // object's own cell.
    std::unique_ptr<TCustomVal> posted = object->GetAttrVal(kDocPosted, 0);
    const auto* logic = dynamic_cast<const TAtomLogic*>(TAtomVal::GetValue(dynamic_cast<TAtomVal*>(posted.get())));
    const long double value = (logic && logic->GetValue() ? 1 : 0) + 100.0L * Runs;
    // The result travels through the modifier of the execution record. Nothing is returned, so a
    // run that raises above leaves no new value there.
    rec.GetSingleModifier()->SetNewValue(std::make_unique<TAtomVal>(TAtomFloat::CreateValue(value), nullptr));
  }
};

// Ignores its arguments and answers true, which shows up as the final 1 in the calculated number,
// for example 401 instead of 400.
std::unique_ptr<TCustomVal> StoreTestSocketValue(TStructValEx&, TAttr&, TSocket&, int32_t) {
  return std::make_unique<TAtomVal>(TAtomLogic::CreateValue(true), nullptr);
}

struct StoreFixture : ::testing::Test {
  // Declared before the reference below, which is bound to a member of it; members are initialised
  // in this order.
  TViewSession session;
  TViewDeclaration& d = session.declaration;

  void Modify(const std::function<void()>& work, int32_t user = 7) { session.Modify(work, user); }
  void Read(const std::function<void()>& work, int32_t user = 0) { session.Read(work, user); }
  // The view made here dies on return, so the store has to take over what it needs during the
  // call. A null atom still passes a view, one without content, which is a different input from
  // passing a null view to WriteValue.
  static void Write(TStructValEx& view, int32_t ida, std::unique_ptr<TAtomValue> atom, int32_t element = 0) {
    TAtomVal value(std::move(atom), nullptr);
    view.WriteValue(ida, element, &value);
  }
  static long double ReadFloat(TStructValEx& view, int32_t ida) {
    // A read that gives no view becomes -1, which no test here expects as a real sum, so a lost
    // value cannot pass for a stored one.
    std::unique_ptr<TCustomVal> value = view.GetAttrVal(ida, 0);
    return value ? dynamic_cast<TAtomVal*>(value.get())->AsFloat() : -1;
  }
  std::unique_ptr<TStructValEx> NewDoc(uint32_t ido) {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateNewObject(d.Doc, ido);
    // The type value lets a later session open the object by its identifier with the right type.
    // Callers may drop the returned view at once: the object belongs to the session, not to the
    // view.
    Write(*view, kIdaType, TAtomFloat::CreateValue(d.Doc->IDT));
    return view;
  }
};

TEST_F(StoreFixture, FillStatesOfTheStandardStore) {
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewDoc(10);
    Write(*doc, kDocNumber, nullptr);                              // an empty atom
    doc->WriteValue(kDocPosted, 0, nullptr);                       // none
    Write(*doc, kDocLines, TAtomFloat::CreateValue(4), 2);         // one array element
    std::unique_ptr<TStructValEx> address = TStructValEx::CreateDetached(nullptr, d.Address);
    Write(*address, kIdaType, TAtomFloat::CreateValue(d.Address->IDT));
    Write(*address, kAddressCity, TAtomString::CreateValue("Тверь"_cp));
    doc->WriteValue(kDocAddress, 0, address.get());                // an embedded structure
    // The cell keeps a handle, not the modifier, so this object has to live as long as the cell is
    // read as parked. It is replaced by a plain value at the end of the block, before the modifier
    // is destroyed.
    TSingleModifier parked;
    doc->WriteModifier(kDocSum, 0, &parked);
    // The data state is set after the writes, on a cell that holds an empty atom and on one array
    // element. Neither changes the fill state, as the table below shows.
    doc->SetDataState(kDocNumber, 0, true);
    doc->SetDataState(kDocLines, 2, true);
    // Each row gives an element with its expected fill state and data state. Writing element 2 of
    // the array affects that element alone: element 1 and the array as a whole (element 0) still
    // count as never written.
    const struct {
      const char* Name;
      int32_t Ida, Element;
      uint8_t Fill;
      bool Hidden;
    } cases[] = {{"never written", kDocPeriod, 0, kFillNever, false},
                 {"empty atom, hidden", kDocNumber, 0, kFillEmpty, true},
                 {"none", kDocPosted, 0, kFillEmpty, false},
                 {"parked", kDocSum, 0, kFillParked, false},
                 {"array element, hidden", kDocLines, 2, kFillValue, true},
                 {"array as a whole", kDocLines, 0, kFillNever, false},
                 {"array element not written", kDocLines, 1, kFillNever, false},
                 {"embedded structure", kDocAddress, 0, kFillValue, false}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Name);
      EXPECT_EQ(doc->GetState(c.Ida, c.Element), c.Fill);
      EXPECT_EQ(doc->GetDataState(c.Ida, c.Element), c.Hidden);
      // Both at once answer the same.
      uint8_t fill = 0xFF;
      // Both outputs start with a wrong answer, the opposite flag here and 0xFF for the fill
      // state, so a call that leaves one of them untouched fails the comparison.
      bool hidden = !c.Hidden;
      doc->GetStates(c.Ida, c.Element, fill, hidden);
      EXPECT_EQ(fill, c.Fill);
      EXPECT_EQ(hidden, c.Hidden);
    }
    EXPECT_EQ(doc->GetModifier(kDocSum, 0), &parked);
    // The embedded structure is reached through its fill state.
    EXPECT_EQ(ReadAttrText(*doc->StepCopy(kDocAddress, 0), kAddressCity, 0), "Тверь"_cp);
    Write(*doc, kDocSum, TAtomFloat::CreateValue(1));
  });
  // The outer list without an identifier is stored explicitly empty.
  Modify([&] {
    std::unique_ptr<TStructValEx> reg = TStructValEx::CreateNewObject(d.Register, 11);
    std::unique_ptr<TCustomVal> rates = reg->GetAttrVal(kRegisterRates, 0);
    reg->WriteValue(kRegisterRates, 0, rates.get());
    EXPECT_EQ(reg->GetState(kRegisterRates, 0), kFillEmpty);
  });
}

// What a view of a value shows, for comparing two reads of one element.
std::string ViewPicture(const TCustomVal* view) {
  // Null gets its own word, so "no view" and "a view that is empty" stay different in the
  // comparison.
  if (!view) return "none";
  std::string text = std::string(view->ClassName()) + "/" + (view->Type ? view->Type->name : std::string("-")) + "/" +
                     std::to_string(view->Method) + "/" + std::to_string(view->Complex) + "/" +
                     (view->IsEmpty() ? "empty" : "full") + "/" + view->GetText();
  // The atom part is added only when the view holds an atom. A view without one and a view around
  // an empty atom therefore give different texts, although both may report themselves empty.
  if (const auto* atom = dynamic_cast<const TAtomVal*>(view); atom && atom->GetValue()) {
    text += std::string("/") + atom->GetValue()->ClassName() + "/" +
            std::to_string(TAtomValue::GetDataSize(atom->GetValue())) + "/" +
            (TAtomValue::GetDataPtr(atom->GetValue()) ? "data" : "nodata") + "/" +
            (atom->GetValue()->IsEmpty() ? "empty" : "full");
  }
  return text;
}

// An element written empty reads the same through the store's shortcut as through the cell, for every
// kind of single element; the whole of an array and a list are left to the cell.
TEST_F(StoreFixture, AnEmptyElementReadsTheSameWithoutTheCell) {
  // Made tells whether the shortcut is expected to answer. Where it is false, for the array as a
  // whole and the list, nothing is written and only the refusal is checked.
  struct TCase {
    int32_t Ida;
    int32_t Element;
    bool Made;
  };
  const TCase cases[] = {{kIdaType, 0, true},   {kDocNumber, 0, true}, {kDocSum, 0, true},    {kDocAuthor, 0, true},
                         {kDocAddress, 0, true}, {kDocLines, 2, true},  {kDocPeriod, 0, true}, {kDocParent, 0, true},
                         {kDocPosted, 0, true},  {kDocBasis, 0, true},  {kDocLines, 0, false}, {kDocChildren, 0, false}};
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateNewObject(d.Doc, 10);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.Ida) + "." + std::to_string(c.Element));
      if (c.Made) {
        doc->WriteValue(c.Ida, c.Element, nullptr);
        ASSERT_EQ(doc->GetState(c.Ida, c.Element), kFillEmpty);
      }
      // Starts as the opposite of the expected answer, so the shortcut has to set it in both
      // directions.
      bool made = !c.Made;
      std::unique_ptr<TCustomVal> quick = doc->GetEmptyAttrVal(c.Ida, c.Element, made);
      EXPECT_EQ(made, c.Made);
      // After a refusal there is no quick view to compare; the caller would go on to the ordinary
      // read.
      if (!made) continue;
      std::unique_ptr<TCustomVal> read = doc->GetAttrVal(c.Ida, c.Element);
      EXPECT_EQ(ViewPicture(quick.get()), ViewPicture(read.get()));
    }
    // The structure's empty slot reads as none; an atom's as an empty atom of its class.
    bool made = false;
    // A null result is not a refusal. The loop above saw the flag come back true for this same
    // element, so callers must look at the flag and not at the pointer.
    EXPECT_EQ(doc->GetEmptyAttrVal(kDocAddress, 0, made), nullptr);
    std::unique_ptr<TCustomVal> sum = doc->GetEmptyAttrVal(kDocSum, 0, made);
    ASSERT_NE(dynamic_cast<TAtomVal*>(sum.get()), nullptr);
    EXPECT_TRUE(sum->IsEmpty());
  });
}

TEST_F(StoreFixture, ARewriteKeepsTheMarkDataStateAndRecalculationBits) {
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewDoc(10);
    TStoreFunctional& store = GetStore(*d.Doc->GetAttr(kDocSum));
    // The mark goes through the store itself, while the other two bits below go through the view.
    // The cell that this creates carries the bit only: its fill state is still "never written".
    store.SetMark(*doc, kDocSum, 0, true);  // a setter on a missing cell makes it first
    EXPECT_EQ(doc->GetState(kDocSum, 0), kFillNever);
    doc->SetDataState(kDocSum, 0, true);
    doc->SetRecalcNeeded(kDocSum, 0, true);
    // First a value, then an empty atom over it. Both kinds of rewrite have to change the fill
    // state and leave all three bits alone.
    for (const bool empty : {false, true}) {
      Write(*doc, kDocSum, empty ? nullptr : std::unique_ptr<TAtomValue>(TAtomFloat::CreateValue(5)));
      EXPECT_EQ(doc->GetState(kDocSum, 0), empty ? kFillEmpty : kFillValue);
      EXPECT_TRUE(store.GetMark(*doc, kDocSum, 0));
      EXPECT_TRUE(doc->GetDataState(kDocSum, 0));
      EXPECT_TRUE(doc->GetRecalcNeeded(kDocSum, 0));
    }
    // Clearing one bit must not disturb its neighbours, so the data state is read again
    // afterwards.
    doc->SetRecalcNeeded(kDocSum, 0, false);
    EXPECT_FALSE(doc->GetRecalcNeeded(kDocSum, 0));
    EXPECT_TRUE(doc->GetDataState(kDocSum, 0));
  });
}

TEST_F(StoreFixture, AViewOfAnUnknownClassIsRefusedAndTheCellStays) {
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewDoc(10);
    Write(*doc, kDocSum, TAtomFloat::CreateValue(5));
    TArrayVal array;
    // An array view is not something a single-value cell can take. The message ends with the class
    // name of the refused view, and the checks below show that the refusal came before any change
    // to the cell.
    EXPECT_EQ(MessageOf([&] { doc->WriteValue(kDocSum, 0, &array); }), std::string(kStoreUnknownViewFmt) + "TArrayVal");
    EXPECT_EQ(ReadFloat(*doc, kDocSum), 5);
    EXPECT_EQ(doc->GetState(kDocSum, 0), kFillValue);
  });
}

TEST_F(StoreFixture, AParkedHandleOfAFreedModifierNamesNothing) {
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewDoc(10);
    // Counts are compared with this starting number, so modifiers parked elsewhere do not affect
    // the result.
    const int32_t live = ParkedModifierCount();
    auto first = std::make_unique<TSingleModifier>();
    doc->WriteModifier(kDocSum, 0, first.get());
    // Parking the same modifier in a second cell reuses its handle, so the count grows by one and
    // not by two.
    doc->WriteModifier(kDocNumber, 0, first.get());  // one modifier, one handle
    EXPECT_EQ(ParkedModifierCount(), live + 1);
    // Has to be saved before the reset, because the handle is kept in the modifier itself.
    const uint32_t oldHandle = first->ParkHandle;
    // Freeing the modifier gives its slot back at once, although two cells still hold the handle.
    // Those cells are not touched; they fail when they are read.
    first.reset();
    EXPECT_EQ(ParkedModifierCount(), live);
    const std::string lost = Format(kParkedModifierLost, {kDocSum, 0});
    EXPECT_EQ(MessageOf([&] { doc->GetModifier(kDocSum, 0); }), lost);
    // The slot is used again under a new generation: the old handle still names nothing.
    TSingleModifier second;
    doc->WriteModifier(kDocPosted, 0, &second);
    // The low 20 bits are the slot and the bits above them the generation. With slot 5, for
    // instance, 0x100005 would be followed by 0x200005: same slot, different handle. That
    // difference is what keeps an old cell from reaching the new modifier.
    EXPECT_EQ(second.ParkHandle & 0xFFFFF, oldHandle & 0xFFFFF);
    EXPECT_NE(second.ParkHandle, oldHandle);
    EXPECT_EQ(FindParkedModifier(oldHandle), nullptr);
    EXPECT_EQ(MessageOf([&] { doc->GetModifier(kDocSum, 0); }), lost);
    EXPECT_EQ(doc->GetModifier(kDocPosted, 0), &second);
    // The cell: kind 3 and the handle's 4 bytes, little-endian (doc/hds_point.md).
    uint32_t size = 0;
    const uint8_t* payload = doc->GetPoint()->GetData(size, StorageIndex(*doc, kDocPosted), 0);
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(doc->GetPoint()->GetFlagByte(StorageIndex(*doc, kDocPosted), 0), 3);
    // The top byte is widened to unsigned before the shift, because shifting it as an int could
    // reach the sign bit.
    EXPECT_EQ(payload[0] | payload[1] << 8 | payload[2] << 16 | static_cast<uint32_t>(payload[3]) << 24, second.ParkHandle);
    EXPECT_EQ(second.ParkHandle >> 20, (oldHandle >> 20) + 1);  // the next generation
    // A cell that holds a value parks nothing.
    Write(*doc, kDocSum, TAtomFloat::CreateValue(1));
    // Asking a cell with a plain value for its modifier raises the same error as a dead handle; it
    // does not answer null. Callers check the fill state first.
    EXPECT_EQ(MessageOf([&] { doc->GetModifier(kDocSum, 0); }), lost);
    // Both cells still carry handles, one already dead and one whose modifier ends with this
    // block, so they are overwritten before the session commits.
    Write(*doc, kDocNumber, nullptr);
    Write(*doc, kDocPosted, nullptr);
  });
}

TEST_F(StoreFixture, TheRegistryHoldsTheFiveKindsInOrder) {
  const char* names[] = {"TStoreStd", "TStoreDynamic", "TStoreUserObject", "TStoreUserVarsObject", "TStoreOpenCtx"};
  // The position in the list is the number an attribute carries in its Store field, so changing
  // the order would give existing attributes another store.
  for (uint8_t kind = 0; kind < kStoreKindCount; ++kind) {
    SCOPED_TRACE(names[kind]);
    TStoreFunctional& store = GetStoreByKind(kind);
    EXPECT_EQ(store.ClassName(), names[kind]);
    EXPECT_EQ(store.IsStored(), kind == 0);
    EXPECT_EQ(store.IsComputed(), kind == 1);
  }
  // Five kinds are numbered 0 to 4, which makes 5 the first number without a store.
  EXPECT_EQ(MessageOf([] { GetStoreByKind(5); }), Format(kStoreNotInstalledFmt, {5}));
  EXPECT_EQ(GetStore(*d.Doc->GetAttr(kDocSum)).ClassName(), "TStoreStd");  // no kind given: standard
}

TEST_F(StoreFixture, KindsThatKeepNothingRefuseEveryWrite) {
  const std::string refused = std::string(kAlgorithmErrorPrefix) + std::string(kStoreInvalidCall);
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewDoc(10);
    TSingleModifier modifier;
    TAtomVal value(TAtomFloat::CreateValue(1), nullptr);
    // Starts at 1 because kind 0 is the standard store, the one that does keep cells.
    for (uint8_t kind = 1; kind < kStoreKindCount; ++kind) {
      SCOPED_TRACE(static_cast<int>(kind));
      TStoreFunctional& store = GetStoreByKind(kind);
      // The calls are built anew for each kind because they capture the store by reference.
      // GetModifier is among them although it only reads: with nothing parked there is no answer
      // to give, while the three flag getters below simply answer false.
      const std::function<void()> writers[] = {
          [&] { store.SetState(*doc, kDocSum, 0, 1); },        [&] { store.SetMark(*doc, kDocSum, 0, true); },
          [&] { store.SetDataState(*doc, kDocSum, 0, true); }, [&] { store.SetRecalcNeeded(*doc, kDocSum, 0, true); },
          [&] { store.WriteValue(*doc, kDocSum, 0, &value); }, [&] { store.WriteModifier(*doc, kDocSum, 0, &modifier); },
          [&] { store.GetModifier(*doc, kDocSum, 0); }};
      for (const auto& writer : writers) EXPECT_EQ(MessageOf(writer), refused);
      EXPECT_FALSE(store.GetMark(*doc, kDocSum, 0));
      EXPECT_FALSE(store.GetDataState(*doc, kDocSum, 0));
      EXPECT_FALSE(store.GetRecalcNeeded(*doc, kDocSum, 0));
    }
    // The attribute itself still uses the standard store, so this reads the real cell and would
    // show anything the other kinds had let through.
    EXPECT_EQ(doc->GetState(kDocSum, 0), kFillNever);  // nothing reached the cell
  });
}

TEST_F(StoreFixture, UserObjectsComeFromTheSession) {
  // The class gives the user reference its type, and the attribute is the step that leads from the
  // user to the user's variables.
  d.Decl->UserClass = d.Person;
  d.Decl->UserVarsAttr = d.Person->GetAttr(5);
  d.Doc->GetAttr(kDocAuthor)->Store = 2;
  d.Doc->GetAttr(kDocBasis)->Store = 3;
  Modify([&] { NewDoc(10); });
  Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    // Read runs with user 0 unless told otherwise, and without a user the reference is empty.
    EXPECT_EQ(doc->GetState(kDocAuthor, 0), kFillEmpty);  // no session user
  });
  Read(
      [&] {
        std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
        EXPECT_EQ(doc->GetState(kDocAuthor, 0), kFillValue);
        // No object 42 is created in this test: the reference is built from the session's user
        // number and the declared class alone.
        std::unique_ptr<TCustomVal> author = doc->GetAttrVal(kDocAuthor, 0);
        EXPECT_EQ(author->Type, d.Person);
        EXPECT_EQ(author->GetText(), TAtomDataAddr::CreateForObject(42)->GetText());
        std::unique_ptr<TAtomDataAddr> own = TAtomDataAddr::CreateForObject(42);
        // The expected address of the variables is the user object followed by one step, attribute
        // 5 with element 1.
        own->Add(5, 1);
        EXPECT_EQ(doc->GetAttrVal(kDocBasis, 0)->GetText(), own->GetText());
      },
      42);
}

TEST_F(StoreFixture, AnOpenParameterReadsTheInnermostPushedValue) {
  TAttr& posted = *d.Doc->GetAttr(kDocPosted);
  posted.Store = 4;
  Modify([&] { NewDoc(10); });
  Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    EXPECT_EQ(doc->GetAttrVal(kDocPosted, 0), nullptr);
    // The fill state of an open parameter says nothing about a pushed value: it is "value" even
    // here, where the read before it gave none.
    EXPECT_EQ(doc->GetState(kDocPosted, 0), kFillValue);
    ThreadContext->CloseStack = std::make_unique<TCloseCtxStack>();
    ThreadContext->CloseStack->Push(OpenCtxKey(posted), std::make_unique<TAtomVal>(TAtomLogic::CreateValue(false), nullptr));
    // The second push under the same key hides the first. The two values differ, so reading true
    // proves that the last one pushed wins.
    ThreadContext->CloseStack->Push(OpenCtxKey(posted), std::make_unique<TAtomVal>(TAtomLogic::CreateValue(true), nullptr));
    std::unique_ptr<TCustomVal> value = doc->GetAttrVal(kDocPosted, 0);
    EXPECT_EQ(value->GetText(), TAtomLogic::CreateValue(true)->GetText());
    EXPECT_NE(value.get(), ThreadContext->CloseStack->Find(OpenCtxKey(posted)));  // a copy
    // Takes off both entries pushed here, so the context goes back with an empty stack.
    ThreadContext->CloseStack->Pop(2);
  });
}

TEST_F(StoreFixture, ADynamicAttributeComputesCachesAndCleansUp) {
  TAttr& sum = *d.Doc->GetAttr(kDocSum);
  sum.Store = 1;
  Modify([&] { NewDoc(10); });
  // Without a calculating function: none, and always fill state 1.
  Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    EXPECT_EQ(doc->GetAttrVal(kDocSum, 0), nullptr);
    EXPECT_EQ(doc->GetState(kDocSum, 0), kFillValue);
  });
  sum.SetCalcFunc(new TStoreTestCalc);
  TStoreTestCalc::Runs = 0;
  Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    // One run and a "Проведен" that was never written give 0 + 100 * 1.
    EXPECT_EQ(ReadFloat(*doc, kDocSum), 100);
    EXPECT_EQ(ReadFloat(*doc, kDocSum), 100);  // the cache answers outside write blocks
    EXPECT_EQ(TStoreTestCalc::Runs, 1);
  });
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    // The value cached in the read session is not used here: the second run gives 200 and the next
    // read a third run with 300. Data may change between two reads in a write block, so each one
    // calculates afresh.
    EXPECT_EQ(ReadFloat(*doc, kDocSum), 200);
    EXPECT_EQ(ReadFloat(*doc, kDocSum), 300);  // never inside them
  });

  // An open-context socket feeds the calculation; the stack is emptied again.
  TAttr& posted = *d.Doc->GetAttr(kDocPosted);
  posted.Store = 4;
  TSocket* socket = AddTestSocket(sum);
  socket->IDS = 1;
  // Together with the parameter set below, this makes the socket supply the value of "Проведен"
  // for the calculation of the sum.
  socket->FuncKind = 4;
  socket->GetCtxA = &posted;
  // The calculation follows the sorted order, so sockets have to be sorted after one is added or
  // changed. The size check confirms that the new one is in it.
  sum.SortSockets();
  ASSERT_EQ(sum.GetSocketOrder().size(), 1u);
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    EXPECT_EQ(MessageOf([&] { doc->GetAttrVal(kDocSum, 0); }), std::string(kOpenCtxReaderMissing));
    // The reader is global to the process, so the previous one is kept and put back at the end of
    // the block.
    const TOpenCtxSocketReader previous = SetOpenCtxSocketReader(&StoreTestSocketValue);
    // Taken here so the expected number does not depend on whether the refused read above reached
    // the calculation. With 3 runs so far, the next result is 100 * 4 + 1 = 401.
    const int32_t runs = TStoreTestCalc::Runs;
    EXPECT_EQ(ReadFloat(*doc, kDocSum), 100.0L * (runs + 1) + 1);
    EXPECT_EQ(ThreadContext->CloseStack->Count(), 0);

    // A failing calculation leaves depth, stack and parked modifiers as they were.
    const int32_t depth = ThreadContext->WaveDepth;
    const int32_t live = ParkedModifierCount();
    TStoreTestCalc::Fail = true;
    EXPECT_EQ(MessageOf([&] { doc->GetAttrVal(kDocSum, 0); }), "расчет не удался"_cp);
    // Switched off right after the failing read, since the flag is shared by later calculations
    // too.
    TStoreTestCalc::Fail = false;
    EXPECT_EQ(ThreadContext->WaveDepth, depth);
    EXPECT_EQ(ThreadContext->CloseStack->Count(), 0);
    EXPECT_EQ(ParkedModifierCount(), live);
    SetOpenCtxSocketReader(previous);
  });
}

}  // namespace
}  // namespace kx::testing
