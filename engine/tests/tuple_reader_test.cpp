// The tuple reader over the personal object service: a small query's tuple pinned byte for byte and read
// back field by field on the client side, the query's functions and element flags, nested sets through
// references, values that fail to read, single reads along paths with their log line, the cached
// reader, the reader's ownership of tuples, and received tuples whose bytes are damaged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/struct_val.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/view_session.h"
#include "engine/tuple_reader.h"
#include "foundation/cells.h"
#include "foundation/tests/log_capture.h"
#include "platform/tests/error_text.h"
#include "values/path_atoms.h"

namespace kx::testing {
namespace {

constexpr uint32_t kTupleDoc = 10, kTupleBareDoc = 11, kTupleAuthor = 30;
constexpr int32_t kPersonName = 5;

std::unique_ptr<TAtomPath> TuplePath(std::vector<uint32_t> ids, std::vector<uint32_t> indexes = {}) {
  indexes.resize(ids.size());
  return TAtomPath::CreateFromIds(ids, indexes);
}

std::string HexOf(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string BytesOfHex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// Empty value views of a string and a number, as a client prepares them for a field.
std::unique_ptr<TAtomVal> StringView() { return std::make_unique<TAtomVal>(std::make_unique<TAtomString>(), nullptr); }
std::unique_ptr<TAtomVal> NumberView() { return std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(), nullptr); }

struct TupleReaderFixture : ::testing::Test {
  TViewSession session;
  TViewDeclaration& d = session.declaration;
  // The small query: "Номер" and "Сумма" of the document, element 2 of its array "Строки", and the
  // name of its author (a nested set through the reference "Автор").
  std::unique_ptr<TAtomPath> number = TuplePath({kDocNumber});
  std::unique_ptr<TAtomPath> sum = TuplePath({kDocSum});
  std::unique_ptr<TAtomPath> line2 = TuplePath({kDocLines}, {2});
  std::unique_ptr<TAtomPath> authorName = TuplePath({kDocAuthor, kPersonName});

  TupleReaderFixture() { BindEngineEqualities(); }

  // Document 10 "A-1", sum 12.5, lines [_, 7, 9], written by person 30 "Анна", at an embedded address
  // in "Тверь"; document 11 "B-2" has neither lines nor author.
  void MakeDocuments() {
    session.Modify([&] {
      std::unique_ptr<TStructValEx> author = NewObjectOfType(d.Person, kTupleAuthor);
      WriteAtom(*author, kPersonName, std::make_unique<TAtomString>("Анна"_cp));
      std::unique_ptr<TStructValEx> doc = NewObjectOfType(d.Doc, kTupleDoc);
      WriteAtom(*doc, kDocNumber, std::make_unique<TAtomString>("A-1"));
      WriteAtom(*doc, kDocSum, std::make_unique<TAtomFloat>(12.5L));
      WriteAtom(*doc, kDocLines, std::make_unique<TAtomFloat>(7), 2);
      WriteAtom(*doc, kDocLines, std::make_unique<TAtomFloat>(9), 3);
      WriteAtom(*doc, kDocAuthor, TAtomDataAddr::CreateForObject(kTupleAuthor));
      std::unique_ptr<TStructValEx> address = TStructValEx::CreateDetached(nullptr, d.Address);
      WriteAtom(*address, kIdaType, std::make_unique<TAtomFloat>(d.Address->IDT));
      WriteAtom(*address, kAddressCity, std::make_unique<TAtomString>("Тверь"_cp));
      doc->WriteValue(kDocAddress, 0, address.get());
      std::unique_ptr<TStructValEx> bare = NewObjectOfType(d.Doc, kTupleBareDoc);
      WriteAtom(*bare, kDocNumber, std::make_unique<TAtomString>("B-2"));
    });
  }
  std::unique_ptr<TCQuery> SmallQuery() const {
    auto query = std::make_unique<TCQuery>();
    for (const TAtomPath* path : {number.get(), sum.get(), line2.get(), authorName.get()})
      query->AddFunc(*path, 0, nullptr, nullptr, nullptr);
    return query;
  }
  // The compact tuple of the object read with the query, in a read session.
  std::string ServerTuple(uint32_t ido, std::unique_ptr<TCQuery> query, int32_t readerElem = 0) {
    std::string bytes;
    session.Read([&] {
      TCortegeReader reader;
      reader.SetQuery(std::move(query));
      reader.ReaderElem = readerElem;
      TObjectPtr tuple = reader.ReadTuple(*TStructValEx::CreateById(ido));
      EXPECT_EQ(reader.GetResult(), nullptr);
      bytes = TupleBytes(tuple.get());
    });
    return bytes;
  }
};

// The small query's tuple of document 10 (doc/tuple.md walks through it).
constexpr std::string_view kSmallTupleHex =
    "cf0000640c00000004000000"  // header: 207 bytes, root at 12, no header data
    "280000fe00000000000000000000000000000000340000004b0000006900000000000000a5000000"  // 12: root NODE of 9 slots: 5, 6, 7 and 9 used
    "080000fe3c000000080000fe4400000007000001412d31"  // 52: (5), (5 1), (5 1 1) "A-1"
    "080000fe53000000080000fe5b0000000e00000100000000000000c80240"  // 75: (6), (6 1), (6 1 1) 12.5
    "0c0000fe0000000075000000"  // 105: (7): only slot 2, the author
    "180000fe000000000000000000000000000000008d000000"  // 117: (7 2): the author's set, slot 5
    "080000fe95000000080000fe9d00000008000001c0edede0"  // 141: (7 2 5), (7 2 5 1), (7 2 5 1 1) "Анна"
    "0c0000fe00000000b1000000"  // 165: (9): only slot 2, element 2
    "080000feb9000000080000fec10000000e00000100000000000000e00140";  // 177: (9 2), (9 2 1), (9 2 1 1) 7

TEST_F(TupleReaderFixture, ASmallQuerysTupleIsPinnedAndReadsBackFieldByField) {
  MakeDocuments();
  const std::string bytes = ServerTuple(kTupleDoc, SmallQuery());
  EXPECT_EQ(HexOf(bytes), kSmallTupleHex);

  // The client half: the same query, the received bytes, one GetValue per field.
  TObjectPtr received = TupleFromBytes(bytes.data(), bytes.size());
  TCortegeReader client;
  client.SetQuery(SmallQuery());
  client.SetResult(received.get());
  struct Field {
    const TAtomPath* Path;
    bool Text;
    std::string_view Expected;
  } fields[] = {{number.get(), true, "A-1"}, {sum.get(), false, "12,5"}, {line2.get(), false, "7"},
                {authorName.get(), true, "Анна"_cp}};
  session.Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(kTupleDoc);
    for (const Field& field : fields) {
      SCOPED_TRACE(field.Path->GetText());
      std::unique_ptr<TAtomVal> view = field.Text ? StringView() : NumberView();
      client.GetValue(d.Doc, *view, *field.Path, 0, nullptr);
      EXPECT_EQ(view->GetText(), field.Expected);
      // The same value as a single read along the path on the server.
      std::unique_ptr<TCustomVal> direct = ReadValueByPath(*doc, *field.Path, 0, nullptr, nullptr);
      EXPECT_EQ(TCustomVal::GetText(direct.get()), field.Expected);
    }
  });
}

TEST_F(TupleReaderFixture, FunctionsAreToldApartByIndexAndTagAndTheLaterValuesWin) {
  TCQuery query;
  TObject tagA, tagB;
  query.AddFunc(*number, 0, &tagA, std::make_unique<TAtomString>("near 1"), nullptr);
  query.AddFunc(*number, 0, &tagA, std::make_unique<TAtomString>("near 2"), std::make_unique<TAtomString>("far 2"));
  query.AddFunc(*number, 0, &tagB, nullptr, nullptr);
  query.AddFunc(*number, 3, &tagA, nullptr, nullptr);
  const TCElem* elem = query.FindElem(*number, false);
  ASSERT_NE(elem, nullptr);
  ASSERT_EQ(elem->GetFuncs()->Count(), 3);
  const TCFunc& first = elem->GetFuncs()->Get(1);
  EXPECT_EQ(first.NearValue->GetText(), "near 2");
  EXPECT_EQ(first.FarValue->GetText(), "far 2");
  EXPECT_EQ(elem->GetFuncs()->Find(0, &tagB), 2);
  EXPECT_EQ(elem->GetFuncs()->Find(3, &tagA), 3);
  EXPECT_EQ(elem->GetFuncs()->Find(3, &tagB), 0);

  // Element queries hang under the attribute query; a path's later steps search the nested sets.
  query.AddFunc(*authorName, 0, nullptr, nullptr, nullptr);
  query.AddFunc(*line2, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(query.FindElem(*TuplePath({kDocAuthor}), false), query.GetAttrs().Get(kDocAuthor));
  EXPECT_EQ(query.FindElem(*line2, false), query.GetAttrs().Get(kDocLines)->GetElem(2));
  EXPECT_EQ(query.GetAttrs().Get(kDocLines)->GetElem(1), nullptr);
  EXPECT_EQ(query.FindElem(*TuplePath({kDocLines}, {1}), false), nullptr);
  EXPECT_EQ(query.FindElem(*TuplePath({kDocSum}), false), nullptr);
  EXPECT_EQ(query.FindElem(TAtomPath(), false), nullptr);
  // A path that goes on below an element without a nested set names no element of the query (not the
  // last one found), so marking it flags nothing.
  std::unique_ptr<TAtomPath> longerPath = TuplePath({kDocNumber, 1});
  const TAtomPath& longer = *longerPath;
  EXPECT_EQ(query.FindElem(longer, false), nullptr);
  query.MarkElem(longer, true);
  EXPECT_EQ(elem->UseReaderElem, 0);
  EXPECT_EQ(MessageOf([&] { query.AddFunc(TAtomPath(), 0, nullptr, nullptr, nullptr); }), kBadTupleRoute);
  EXPECT_EQ(MessageOf([&] { query.AddFunc(*TuplePath({0}), 0, nullptr, nullptr, nullptr); }), kTupleBadIndex);
}

TEST_F(TupleReaderFixture, AFlaggedElementReadsTheReadersElementButKeepsItsOwnPlace) {
  MakeDocuments();
  auto query = std::make_unique<TCQuery>();
  std::unique_ptr<TAtomPath> line1Path = TuplePath({kDocLines}, {1});
  const TAtomPath& line1 = *line1Path;
  query->AddFunc(line1, 0, nullptr, nullptr, nullptr);
  query->MarkElem(line1, true);
  const std::string bytes = ServerTuple(kTupleDoc, std::move(query), 3);

  TObjectPtr tuple = TupleFromBytes(bytes.data(), bytes.size());
  TRoute own = MakeRoute({kDocLines, 1, 1, 1});
  EXPECT_NE(GetObjectCell(tuple.get(), own), nullptr);
  FreeRoute(own);
  TCortegeReader client;
  auto clientQuery = std::make_unique<TCQuery>();
  clientQuery->AddFunc(line1, 0, nullptr, nullptr, nullptr);
  client.SetQuery(std::move(clientQuery));
  client.SetResult(tuple.get());
  std::unique_ptr<TAtomVal> view = NumberView();
  client.GetValue(d.Doc, *view, line1, 0, nullptr);
  EXPECT_EQ(view->GetText(), "9");  // element 3's value, under element 1
}

TEST_F(TupleReaderFixture, ANestedSetUnderAnEmptyReferenceLeavesItsSlotEmpty) {
  MakeDocuments();
  const std::string bytes = ServerTuple(kTupleBareDoc, SmallQuery());
  TObjectPtr tuple = TupleFromBytes(bytes.data(), bytes.size());
  TRoute nested = MakeRoute({kDocAuthor, 2});
  EXPECT_EQ(GetObjectCell(tuple.get(), nested), nullptr);
  FreeRoute(nested);
  TCortegeReader client;
  client.SetQuery(SmallQuery());
  client.SetResult(tuple.get());
  std::unique_ptr<TAtomVal> name = StringView();
  client.GetValue(d.Doc, *name, *authorName, 0, nullptr);
  EXPECT_TRUE(name->GetValue()->IsEmpty());
  std::unique_ptr<TAtomVal> text = StringView();
  client.GetValue(d.Doc, *text, *number, 0, nullptr);
  EXPECT_EQ(text->GetText(), "B-2");
  // A path that cannot be walked reads as no value, without an error.
  session.Read([&] {
    EXPECT_EQ(ReadValueByPath(*TStructValEx::CreateById(kTupleBareDoc), *authorName, 0, nullptr, nullptr), nullptr);
  });
}

TEST_F(TupleReaderFixture, ANestedSetGoesIntoAnEmbeddedStructureToo) {
  MakeDocuments();
  std::unique_ptr<TAtomPath> city = TuplePath({kDocAddress, kAddressCity});
  auto query = std::make_unique<TCQuery>();
  query->AddFunc(*city, 0, nullptr, nullptr, nullptr);
  const std::string bytes = ServerTuple(kTupleDoc, std::move(query));
  TObjectPtr tuple = TupleFromBytes(bytes.data(), bytes.size());
  TCortegeReader client;
  auto clientQuery = std::make_unique<TCQuery>();
  clientQuery->AddFunc(*city, 0, nullptr, nullptr, nullptr);
  client.SetQuery(std::move(clientQuery));
  client.SetResult(tuple.get());
  std::unique_ptr<TAtomVal> view = StringView();
  client.GetValue(d.Doc, *view, *city, 0, nullptr);
  EXPECT_EQ(view->GetText(), "Тверь"_cp);
}

TEST_F(TupleReaderFixture, AValueThatFailsToReadIsLoggedAndLeftOutOfTheTuple) {
  MakeDocuments();
  // Outgoing number 50 is registered but not bound: creating it fails.
  auto query = SmallQuery();
  query->AddFunc(*sum, 50, nullptr, nullptr, nullptr);
  TLogCapture log;
  const std::string bytes = ServerTuple(kTupleDoc, std::move(query));
  EXPECT_EQ(log.Get(), std::vector<std::string>{"omDataReader: Ошибка при получении значения"});
  TObjectPtr tuple = TupleFromBytes(bytes.data(), bytes.size());
  TRoute failed = MakeRoute({kDocSum, 1, 2});
  TRoute read = MakeRoute({kDocSum, 1, 1});
  EXPECT_EQ(GetObjectCell(tuple.get(), failed), nullptr);
  EXPECT_NE(GetObjectCell(tuple.get(), read), nullptr);
  FreeRoute(failed);
  FreeRoute(read);
}

TEST_F(TupleReaderFixture, ASingleReadThatFailsLogsTheObjectAndPathAndPassesTheErrorOn) {
  MakeDocuments();
  session.Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(kTupleDoc);
    TLogCapture log;
    EXPECT_EQ(MessageOf([&] { ReadValueByPath(*doc, *TuplePath({99}), 0, nullptr, nullptr); }), kPathOwnerNoAttr);
    EXPECT_EQ(MessageOf([&] { ReadValueByPath(*doc, *TuplePath({kDocAuthor, 99}), 0, nullptr, nullptr); }),
              kPathOwnerNoAttr);
    EXPECT_NE(MessageOf([&] { ReadValueByPath(*doc, *sum, 50, nullptr, nullptr); }), "<nothing raised>");
    const std::vector<std::string> lines = log.Get();
    ASSERT_EQ(lines.size(), 3u);
    const std::string object = ToUtf8(doc->GetText());
    EXPECT_EQ(lines[0], " : Obj=" + object + " Path=99");
    EXPECT_EQ(lines[1], " : Obj=" + object + " Path=7/99");
    EXPECT_EQ(lines[2], " : Obj=" + object + " Path=6");
  });
}

TEST_F(TupleReaderFixture, ACachedReaderKeepsItsValuesUntilCleared) {
  MakeDocuments();
  session.Read([&] {
    TCachedReader cache;
    EXPECT_EQ(cache.Count(), 0);
    std::unique_ptr<TAtomDataAddr> doc = TAtomDataAddr::CreateForObject(kTupleDoc);
    std::unique_ptr<TAtomDataAddr> bare = TAtomDataAddr::CreateForObject(kTupleBareDoc);
    TSharedObj* name = ReadValueByPathShared(cache, *doc, *authorName, 0, nullptr, nullptr);
    TSharedObj* none = ReadValueByPathShared(cache, *bare, *authorName, 0, nullptr, nullptr);
    TSharedObj* text = ReadValueByPathShared(cache, *bare, *number, 0, nullptr, nullptr);
    EXPECT_EQ(cache.Count(), 3);
    EXPECT_EQ(none->GetSharedObject(), nullptr);
    // The first value is still held after the later reads.
    EXPECT_EQ(TCustomVal::GetText(name->GetAs<TCustomVal>()), "Анна"_cp);
    EXPECT_EQ(TCustomVal::GetText(text->GetAs<TCustomVal>()), "B-2");
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0);
    ReadValueByPathShared(cache, *doc, *number, 0, nullptr, nullptr);
    EXPECT_EQ(cache.Count(), 1);
  });
}

TEST_F(TupleReaderFixture, AReaderOwnsOnlyTheTuplesItReadItself) {
  MakeDocuments();
  session.Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(kTupleDoc);
    TObjectPtr given(CreateObjectCell(0));
    {
      TCortegeReader reader;
      reader.SetQuery(SmallQuery());
      reader.Read(*doc);
      EXPECT_TRUE(reader.OwnsResult());
      // A reader that has read still leaves a given tuple to its caller.
      reader.SetResult(given.get());
      EXPECT_FALSE(reader.OwnsResult());
      EXPECT_EQ(reader.TakeResult(), nullptr);
      EXPECT_EQ(reader.GetResult(), given.get());
      reader.Read(*doc);
      TObjectPtr taken = reader.TakeResult();
      EXPECT_NE(taken, nullptr);
      EXPECT_EQ(reader.GetResult(), nullptr);
      EXPECT_EQ(reader.TakeResult(), nullptr);
    }
    EXPECT_EQ(GetObjectTotalSize(given.get()), kObjectHeaderSize);
  });
}

TEST_F(TupleReaderFixture, FieldsTheQueryDoesNotHoldAreRefused) {
  TCortegeReader client;
  client.SetQuery(SmallQuery());
  TObjectPtr empty(CreateObjectCell(0));
  client.SetResult(empty.get());
  struct Case {
    const char* What;
    std::unique_ptr<TAtomPath> Path;
    int32_t Index;
  } cases[] = {{"another function", TuplePath({kDocNumber}), 4},
               {"an IDA 0", TuplePath({0}), 0},
               {"no element query", TuplePath({kDocPeriod}), 0},
               {"below an element without nested set", TuplePath({kDocNumber, 2}), 0},
               {"no steps", std::make_unique<TAtomPath>(), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TAtomVal> view = StringView();
    EXPECT_EQ(MessageOf([&] { client.GetValue(d.Doc, *view, *c.Path, c.Index, nullptr); }), kBadTupleRoute);
  }
  // A held field of an empty tuple is simply empty.
  std::unique_ptr<TAtomVal> view = StringView();
  client.GetValue(d.Doc, *view, *number, 0, nullptr);
  EXPECT_TRUE(view->GetValue()->IsEmpty());
}

// Received bytes of the small tuple with one change each: the damage is refused when the bytes are taken,
// or the field concerned reads as an error or no value, and every other field still reads.
TEST_F(TupleReaderFixture, DamagedReceivedTuplesGiveClearErrorsOrNoValue) {
  const std::string good = BytesOfHex(kSmallTupleHex);
  ASSERT_FALSE(good.empty());
  EXPECT_EQ(MessageOf([&] { TupleFromBytes(good.data(), good.size() - 1); }).rfind(kObjectDamaged, 0), 0u);
  std::string badLink = good;
  badLink.replace(4, 4, "\xff\xff\xff\x7f", 4);  // the root link far outside
  EXPECT_EQ(MessageOf([&] { TupleFromBytes(badLink.data(), badLink.size()); }).rfind(kObjectDamaged, 0), 0u);

  // Damage made through the container itself: a NODE where the sum's cell belongs, the number's slot
  // removed, the second line's cell cut to 4 bytes.
  TObjectPtr tuple = TupleFromBytes(good.data(), good.size());
  TRoute sumRoute = MakeRoute({kDocSum, 1, 1});
  TRoute numberRoute = MakeRoute({kDocNumber, 1, 1});
  TRoute lineRoute = MakeRoute({kDocLines, 2, 1, 1});
  SetObjectCell(tuple.get(), sumRoute, CreateNodeCell(1));
  ClearObjectCell(tuple.get(), numberRoute);
  SetObjectCell(tuple.get(), lineRoute, CreateCell(kFlagPresent, "\x01\x02\x03\x04", 4));
  FreeRoute(sumRoute);
  FreeRoute(numberRoute);
  FreeRoute(lineRoute);
  const std::string damaged = TupleBytes(tuple.get());
  TObjectPtr received = TupleFromBytes(damaged.data(), damaged.size());

  TCortegeReader client;
  client.SetQuery(SmallQuery());
  client.SetResult(received.get());
  std::unique_ptr<TAtomVal> text = StringView();
  client.GetValue(d.Doc, *text, *number, 0, nullptr);
  EXPECT_TRUE(text->GetValue()->IsEmpty());
  std::unique_ptr<TAtomVal> amount = NumberView();
  amount->GetValue()->SetText("5");
  EXPECT_EQ(MessageOf([&] { client.GetValue(d.Doc, *amount, *sum, 0, nullptr); }), kNodeInPlaceOfAtom);
  EXPECT_EQ(amount->GetText(), "5");  // left as it was
  std::unique_ptr<TAtomVal> line = NumberView();
  EXPECT_NE(MessageOf([&] { client.GetValue(d.Doc, *line, *line2, 0, nullptr); }), "<nothing raised>");
  std::unique_ptr<TAtomVal> name = StringView();
  client.GetValue(d.Doc, *name, *authorName, 0, nullptr);
  EXPECT_EQ(name->GetText(), "Анна"_cp);
}

}  // namespace
}  // namespace kx::testing
