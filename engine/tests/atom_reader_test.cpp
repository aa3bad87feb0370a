// Reading stored atoms without value views: one reader refilled object after object gives what the
// view GetAttrVal answers holds (data, empty flag, text, class), leaves every other kind of attribute to
// the view, and meets damaged cells as the view does.
#include "engine/atom_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"

namespace kx::testing {
namespace {

struct AtomReaderFixture : ::testing::Test {
  TViewSession session;
  TViewDeclaration& d = session.declaration;

};

// What a value view of the attribute holds, as text for comparison: "-" for no atom.
std::string Describe(const TAtomValue* atom) {
  if (!atom) return "-";
  std::string bytes;
  if (const void* data = TAtomValue::GetDataPtr(atom))
    bytes.assign(static_cast<const char*>(data), static_cast<size_t>(TAtomValue::GetDataSize(atom)));
  return std::string(atom->ClassName()) + (atom->IsEmpty() ? " empty " : " filled ") + atom->GetText() + " [" +
         bytes + "]";
}

TEST_F(AtomReaderFixture, OneReaderGivesWhatEachObjectsValueViewHolds) {
  session.Modify([&] {
    NewObjectOfType(d.Person, 30);
    std::unique_ptr<TStructValEx> full = NewObjectOfType(d.Doc, 10);
    WriteAtom(*full, kDocNumber, std::make_unique<TAtomString>("A-1"));
    WriteAtom(*full, kDocSum, std::make_unique<TAtomFloat>(12.5L));
    WriteAtom(*full, kDocLines, std::make_unique<TAtomFloat>(3), 2);
    const int32_t from = 40000, to = 40010;
    WriteAtom(*full, kDocPeriod, TAtomRange::CreateFromBounds(TAtomDate::Class, &from, 4, &to, 4));
    WriteAtom(*full, kDocPosted, std::make_unique<TAtomLogic>(true));
    WriteAtom(*full, kDocAuthor, TAtomDataAddr::CreateForObject(30));
    std::unique_ptr<TAtomDataAddr> basis = TAtomDataAddr::CreateForObject(11);
    basis->Add(static_cast<uint32_t>(kDocAddress), 0);
    basis->SetRelation(3);
    WriteAtom(*full, kDocBasis, std::move(basis));
    // Zeros, false and values written empty; everything else never written.
    std::unique_ptr<TStructValEx> sparse = NewObjectOfType(d.Doc, 11);
    WriteAtom(*sparse, kDocSum, std::make_unique<TAtomFloat>(0));
    WriteAtom(*sparse, kDocPosted, std::make_unique<TAtomLogic>(false));
    sparse->WriteValue(kDocNumber, 0, nullptr);
    sparse->WriteValue(kDocAuthor, 0, nullptr);
    // A cell marked absent that still holds a number's bytes reads empty.
    std::unique_ptr<TStructValEx> marked = NewObjectOfType(d.Doc, 12);
    const long double seven = 7;
    marked->GetPoint()->WriteDataKind(&seven, 10, kFlagAbsent, StorageIndex(*marked, kDocSum), 0);
  });
  session.Read([&] {
    struct Column {
      int32_t ida;
      int32_t element;
    } columns[] = {{kIdaType, 0},   {kDocNumber, 0}, {kDocSum, 0},    {kDocLines, 2},  {kDocLines, 3},
                   {kDocPeriod, 0}, {kDocPosted, 0}, {kDocAuthor, 0}, {kDocBasis, 0}, {kDocParent, 0}};
    for (const Column& c : columns) {
      SCOPED_TRACE(c.ida * 10 + c.element);
      TAtomReader reader;
      // Filled, sparse, never written and filled again: nothing of an earlier read stays in the atom.
      for (uint32_t ido : {10u, 11u, 12u, 10u, 12u}) {
        SCOPED_TRACE(ido);
        std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(ido);
        std::unique_ptr<TCustomVal> view = doc->GetAttrVal(c.ida, c.element);
        auto* atomView = dynamic_cast<TAtomVal*>(view.get());
        ASSERT_NE(atomView, nullptr);
        const TAtomValue* read = reader.Read(*doc, c.ida, c.element);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(Describe(read), Describe(atomView->GetValue()));
      }
    }
    // A few of them spelled out, so that the comparison above cannot pass on two wrong sides.
    TAtomReader reader;
    std::unique_ptr<TStructValEx> full = TStructValEx::CreateById(10), sparse = TStructValEx::CreateById(11);
    EXPECT_EQ(reader.Read(*full, kDocSum, 0)->GetText(), "12,5");
    EXPECT_EQ(reader.Read(*sparse, kDocSum, 0)->GetText(), "0");
    EXPECT_FALSE(reader.Read(*sparse, kDocSum, 0)->IsEmpty());
    EXPECT_TRUE(reader.Read(*TStructValEx::CreateById(12), kDocSum, 0)->IsEmpty());
    const auto* basis = dynamic_cast<const TAtomDataAddr*>(reader.Read(*full, kDocBasis, 0));
    ASSERT_NE(basis, nullptr);
    EXPECT_EQ(basis->GetObjectID(), 11u);
    EXPECT_EQ(basis->GetRelation(), 3u);
    EXPECT_EQ(basis->GetCount(), 1);
    EXPECT_EQ(reader.Read(*full, kDocNumber, 0)->GetText(), "A-1");
  });
}

TEST_F(AtomReaderFixture, AttributesNotHeldAsOneAtomAreLeftToTheView) {
  session.Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewObjectOfType(d.Doc, 10);
    WriteAtom(*doc, kDocLines, std::make_unique<TAtomFloat>(3), 1);
    NewObjectOfType(d.Register, 20);
  });
  session.Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10), registry = TStructValEx::CreateById(20);
    TAtomReader reader;
    // An embedded structure, a whole array, a list kept outside, lists of a register, no attribute.
    struct Case {
      TStructValEx* view;
      int32_t ida;
      int32_t element;
    } cases[] = {{doc.get(), kDocAddress, 0},       {doc.get(), kDocLines, 0},         {doc.get(), kDocChildren, 0},
                 {registry.get(), kRegisterRates, 0}, {registry.get(), kRegisterNotes, 0}, {doc.get(), 99, 0}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.ida);
      EXPECT_EQ(reader.Read(*c.view, c.ida, c.element), nullptr);
    }
    // After those the reader still serves an atom (and an array's element).
    ASSERT_NE(reader.Read(*doc, kDocLines, 1), nullptr);
    EXPECT_EQ(reader.Read(*doc, kDocLines, 1)->GetText(), "3");
  });
}

// The reader keeps what it looked up for the last view's type: one IDA read on objects of two types
// alternately is each type's own attribute (a document's number, a node's reference).
TEST_F(AtomReaderFixture, ObjectsOfTwoTypesReadInTurnGiveEachTypesAttribute) {
  session.Modify([&] {
    WriteAtom(*NewObjectOfType(d.Doc, 10), kDocNumber, std::make_unique<TAtomString>("A-1"));
    WriteAtom(*NewObjectOfType(d.Node, 20), kNodeUp, TAtomDataAddr::CreateForObject(21));
    NewObjectOfType(d.Node, 21);
  });
  session.Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10), node = TStructValEx::CreateById(20);
    ASSERT_EQ(kDocNumber, kNodeUp);
    TAtomReader reader;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      const TAtomValue* number = reader.Read(*doc, kDocNumber, 0);
      ASSERT_NE(number, nullptr);
      EXPECT_EQ(Describe(number), Describe(AtomOfView<TAtomValue>(doc->GetAttrVal(kDocNumber, 0).get())));
      EXPECT_EQ(number->GetText(), "A-1");
      const auto* up = dynamic_cast<const TAtomDataAddr*>(reader.Read(*node, kNodeUp, 0));
      ASSERT_NE(up, nullptr);
      EXPECT_EQ(up->GetObjectID(), 21u);
      ASSERT_TRUE(node->RebindById(21));  // the same type, another object: never written
      EXPECT_TRUE(reader.Read(*node, kNodeUp, 0)->IsEmpty());
      ASSERT_TRUE(node->RebindById(20));
    }
  });
}

TEST_F(AtomReaderFixture, DamagedCellsMeetTheViewsErrors) {
  session.Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewObjectOfType(d.Doc, 10);
    THDSPoint& point = *doc->GetPoint();
    // A structure where the number's atom belongs, and a float of three bytes.
    point.WriteData("x", 1, StorageIndex(*doc, kDocNumber), 1);
    point.WriteDataKind("abc", 3, kFlagPresent, StorageIndex(*doc, kDocSum), 0);
  });
  session.Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    TAtomReader reader;
    // The structure is left to the view, which names the damage.
    EXPECT_EQ(reader.Read(*doc, kDocNumber, 0), nullptr);
    EXPECT_THROW(
        {
          try {
            doc->GetAttrVal(kDocNumber, 0);
          } catch (const EKxException& e) {
            EXPECT_EQ(std::string(e.what()), std::string(kNodeInPlaceOfAtom));
            throw;
          }
        },
        EKxException);
    // Bytes the atom cannot take raise as the view's do.
    for (const std::function<void()>& read :
         {std::function<void()>([&] { reader.Read(*doc, kDocSum, 0); }),
          std::function<void()>([&] { doc->GetAttrVal(kDocSum, 0); })}) {
      try {
        read();
        ADD_FAILURE() << "no error";
      } catch (const EKxException& e) {
        EXPECT_EQ(std::string(e.what()), std::string(kBadDataSize));
      }
    }
  });
}

}  // namespace
}  // namespace kx::testing
