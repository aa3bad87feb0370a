// The server half of "DP_DataImport": who may call it, which transactions it applies, and what it does
// with requests that are not what they should be.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/tests/log_capture.h"
#include "plugins/tests/import_world.h"

namespace kx::import_tests {
namespace {

// Calls the command handler directly with hand-built requests and a chosen requester, so that
// requests the client half would not build can be tried too. Applying a row reports a refusal in
// the reply, whereas finding by key raises it; so Apply unpacks reply fields while RaisedBy turns
// an exception into its text. Each test has its own world with its own store, and most of them end
// by listing the stored suppliers to show whether a request had an effect.
std::string RaisedBy(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Searching backwards from position 0 can match only at the start of the text. An empty prefix
// matches everything.
bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// A stored transaction that makes a supplier named as given.
PCell NewSupplierRecord(TImportWorld& w, const std::string& name) {
  // The order of the two actions matters. The second names only an attribute and no object, so it
  // applies to the object the first has just made.
  std::unique_ptr<TTransaction> record = TTransaction::CreateNew(0, 0);
  TActionCreateNewObject create;
  create.IDT = w.Supplier->IDT;
  record->AddAction(*record->List1, create, 0);
  TActionSetAtomValue set;
  set.SetPath(w.SupplierName->IDA, 0);
  TAtomString text(name);
  // The value travels as the raw data of a text atom, hence the pointer and size are taken from
  // the atom and not from the string.
  set.SetBytes(TAtomValue::GetDataPtr(&text), TAtomValue::GetDataSize(&text));
  record->AddAction(*record->List1, set, 0);
  // The compact copy is a block of its own that outlives the record destroyed on return. The
  // caller has to hand it on or free it with FreeCell.
  return CompactObjectCopy(record->Container());
}

// HasIDO tells a reply that carries a zero object number from one that has no such field; IDO
// alone is 0 in both cases.
struct TReply {
  uint32_t IDO = 0;
  bool HasIDO = false;
  std::string Error;
};

// Sends command 4 with the transaction in field 1 and unpacks the object number from field 2 and
// the error text from field 3. A null cell leaves field 1 out altogether.
TReply Apply(TImportWorld& w, TImportRequester who, PCell field1) {
  TObjMaker request, reply;
  if (field1) request.SetCell(1, field1);
  ServeImportCommand(*w.engine, who, kImportApplyRow, request, &reply);
  TReply out;
  out.HasIDO = reply.FindCell(2) != nullptr;
  if (out.HasIDO) out.IDO = reply.GetCardinal(2);
  if (reply.FindCell(3)) out.Error = reply.GetStr(3);
  return out;
}

// Session kind 2 is the one the handler accepts; the first test below tries 0, 1 and 3 under the
// same user and expects each to be refused.
const TImportRequester kDesigner{kDesignerIDO, 2};

TEST(ImportServer, OnlyADesignersSessionMayApplyOrFind) {
  TImportWorld w;
  // Alpha is stored beforehand so that the lookup in the loop would succeed if it were let
  // through; a refusal cannot be mistaken for a key that was not found.
  w.Store(*w.Supplier, *w.SupplierName, {"Alpha"});
  for (int32_t kind : {0, 1, 3}) {
    SCOPED_TRACE(kind);
    const TReply applied = Apply(w, {kDesignerIDO, kind}, NewSupplierRecord(w, "Beta"));
    EXPECT_EQ(applied.IDO, 0u);
    EXPECT_EQ(applied.Error, std::string(kImportNotDesigner));
    TObjMaker request, reply;
    request.WriteValues(0, {w.Supplier->IDT, w.SupplierName->IDA, 0, "Alpha"});
    // Unlike applying, this command raises its refusal, and field 1 of the reply must stay unset.
    EXPECT_EQ(RaisedBy([&] { ServeImportCommand(*w.engine, {kDesignerIDO, kind}, kImportFindByKey, request, &reply); }),
              std::string(kImportNotDesigner));
    EXPECT_FALSE(reply.FindCell(1));
  }
  EXPECT_EQ(w.Listed(*w.Supplier).size(), 1u) << "nothing applied";
}

// Only the three actions the client half builds are applied; any other refuses the whole
// transaction before anything runs.
TEST(ImportServer, ATransactionWithAnyOtherActionIsRefusedWhole) {
  TImportWorld w;
  const uint32_t alpha = w.Store(*w.Supplier, *w.SupplierName, {"Alpha"})[0];
  std::unique_ptr<TTransaction> record = TTransaction::CreateNew(0, 0);
  TActionCreateNewObject create;
  create.IDT = w.Supplier->IDT;
  // The permitted action comes first on purpose. If actions were checked one at a time as they
  // ran, a second supplier would exist by the time the delete was met.
  record->AddAction(*record->List1, create, 0);
  TActionDObjDelete remove;
  remove.Object = TAtomDataAddr::CreateForObject(alpha);
  record->AddAction(*record->List1, remove, 0);
  const TReply reply = Apply(w, kDesigner, CompactObjectCopy(record->Container()));
  EXPECT_EQ(reply.IDO, 0u);
  // The message names the class of the action that caused the refusal.
  EXPECT_EQ(reply.Error, Format(kImportActionRefused, {std::string("TActionDObjDelete")}));
  EXPECT_EQ(w.Listed(*w.Supplier), std::vector<uint32_t>{alpha}) << "no object made";
  EXPECT_EQ(w.Text(alpha, *w.SupplierName), "Alpha");
}

// A new object under a number the client names is refused before anything runs: the store would reserve
// every number up to it (a number near 2^32 kept the server busy for minutes).
TEST(ImportServer, ANewObjectUnderANumberTheClientNamesIsRefused) {
  TImportWorld w;
  std::unique_ptr<TTransaction> record = TTransaction::CreateNew(0, 0);
  TActionCreateNewObject create;
  create.IDT = w.Supplier->IDT;
  // This is 4294967280, sixteen below 2^32. The other tests leave the number unset and the store
  // assigns one.
  create.IDO = 0xFFFFFFF0u;
  record->AddAction(*record->List1, create, 0);
  const TReply reply = Apply(w, kDesigner, CompactObjectCopy(record->Container()));
  EXPECT_EQ(reply.IDO, 0u);
  // The refusal uses the same format as a forbidden action, with the reason standing where the
  // class name would be.
  EXPECT_EQ(reply.Error, Format(kImportActionRefused, {std::string("номер нового объекта задан клиентом"_cp)}));
  EXPECT_TRUE(w.Listed(*w.Supplier).empty()) << "no object made";
}

TEST(ImportServer, TheModifySessionBelongsToTheRequestingUser) {
  TImportWorld w;
  // User 42 is accepted as well, because the handler goes by the session kind. The object's writer
  // must then be the user of the request and not a fixed one.
  for (uint32_t user : {kDesignerIDO, 42u}) {
    const TReply reply = Apply(w, {user, 2}, NewSupplierRecord(w, "Beta"));
    ASSERT_NE(reply.IDO, 0u) << reply.Error;
    EXPECT_EQ(w.Writer(reply.IDO), user);
    EXPECT_EQ(w.Text(reply.IDO, *w.SupplierName), "Beta");
  }
}

// Field 1 of command 4 that is no stored transaction: a clear error in field 3, nothing applied, and
// the next request is served as usual.
TEST(ImportServer, Command4WithoutASoundTransactionAppliesNothing) {
  TImportWorld w;
  PCell sound = NewSupplierRecord(w, "Beta");
  const uint32_t size = GetCellSize(sound);
  // The sound transaction is kept as plain bytes, so each damaged case starts from an intact copy
  // and the original cell can be freed at once.
  std::string bytes(reinterpret_cast<const char*>(sound), size);
  FreeCell(sound);
  // Overwrites one byte in a private copy. The result must be cloned because the string holding
  // those bytes ends with the lambda.
  auto damaged = [&](size_t at, char value) {
    std::string copy = bytes;
    copy[at] = value;
    return CloneCell(reinterpret_cast<const TCell*>(copy.data()));
  };
  struct TCase {
    const char* Name;
    // A function and not a ready cell, so the cell is built only when its case runs and is handed
    // straight to Apply.
    std::function<PCell()> Field1;
  };
  const std::vector<TCase> cases = {
      {"a text", [] { return MakeStrCell("not a transaction"); }},
      {"a container of no journal record", [] { return CompactObjectCopy(TObjMaker().GetObject()); }},
      {"a root link out of the block", [&] { return damaged(5, '\x7f'); }},
      {"an entry of an unknown class", [&] {
         std::unique_ptr<TTransaction> record = TTransaction::CreateNew(0, 0);
         // The entry is put into the list directly, without AddAction, so that the record holds a
         // class number no action stands behind.
         record->List1->Add(99, 0);
         return CompactObjectCopy(record->Container());
       }},
      {"the first part of a record of several parts", [&] {
         std::unique_ptr<TTransaction> record = TTransaction::CreateNew(0, 0);
         TActionCreateNewObject create;
         create.IDT = w.Supplier->IDT;
         record->AddAction(*record->List1, create, 0);
         // Parts that hold one such action: the second opens part 2.
         record->PartLimit = uint32_t(GetObjectTotalSize(record->Container())) + kJournalPartMarkRoom;
         record->AddAction(*record->List1, create, 0);
         // Only the first part is sent. It holds a valid create action, so the refusal must come
         // from the record being incomplete.
         return CompactObjectCopy(record->Parts.at(0).get());
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TReply reply = Apply(w, kDesigner, c.Field1());
    // All three must hold for every case: no object number, some error text and an empty supplier
    // list. The exact wording of the error is left open.
    EXPECT_EQ(reply.IDO, 0u);
    EXPECT_FALSE(reply.Error.empty());
    EXPECT_TRUE(w.Listed(*w.Supplier).empty());
  }
  EXPECT_NE(Apply(w, kDesigner, NewSupplierRecord(w, "Beta")).IDO, 0u) << "the server goes on";
}

TEST(ImportServer, Command4WithoutATransactionAnswersZeroAndLogs) {
  TImportWorld w;
  testing::TLogCapture log;
  // Having no transaction at all is not reported to the client as an error. The reply carries a
  // zero object number with no error text, and only the log tells what happened.
  const TReply reply = Apply(w, kDesigner, nullptr);
  EXPECT_TRUE(reply.HasIDO);
  EXPECT_EQ(reply.IDO, 0u);
  EXPECT_TRUE(reply.Error.empty());
  const std::vector<std::string> lines = log.Get();
  // The message constant is in code page 1251 and the captured log in UTF-8, hence the conversion.
  // The whole line must match, not a part of it.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "DataImport: " + platform::Cp1251ToUtf8(std::string(kEmptyTransactionLog))),
            lines.end());
}

TEST(ImportServer, Command5WithMissingOrWrongFieldsIsAClearError) {
  TImportWorld w;
  w.Store(*w.Supplier, *w.SupplierName, {"Alpha"});
  struct TCase {
    const char* Name;
    std::function<void(TObjMaker&)> Fill;
    // The number of the field the error must blame. The values written from 0 become fields 1 to
    // 4: class, attribute, a third number and the text. So leaving out the text blames 4, and a
    // flag as the attribute blames 2. An empty request blames 1, the first field missing.
    int32_t Field;
  };
  const int32_t idt = w.Supplier->IDT, ida = w.SupplierName->IDA;
  const std::vector<TCase> cases = {
      {"no text", [&](TObjMaker& r) { r.WriteValues(0, {idt, ida, 0}); }, 4},
      {"a class as text", [&](TObjMaker& r) { r.WriteValues(0, {"1", ida, 0, "Alpha"}); }, 1},
      {"an attribute as a flag", [&](TObjMaker& r) { r.WriteValues(0, {idt, true, 0, "Alpha"}); }, 2},
      {"nothing", [](TObjMaker&) {}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TObjMaker request, reply;
    c.Fill(request);
    const std::string error =
        RaisedBy([&] { ServeImportCommand(*w.engine, kDesigner, kImportFindByKey, request, &reply); });
    // With its second argument empty the format yields just the opening that names the field, so
    // only that part is compared and the detail after it may vary.
    EXPECT_TRUE(StartsWith(error, Format(kImportBadRequest, {c.Field, std::string()}))) << error;
    // An exception in the middle of the command must still close the session on this thread, or
    // the next request would run into it.
    EXPECT_EQ(ThreadContext, nullptr) << "no session left open";
  }
  // Classes and attributes the model lacks find nothing.
  TObjMaker request, reply;
  // A well-formed request with unknown numbers is not an error: the reply says 0, the same as for
  // a key that no object has.
  request.WriteValues(0, {9999, ida, 0, "Alpha"});
  ServeImportCommand(*w.engine, kDesigner, kImportFindByKey, request, &reply);
  EXPECT_EQ(reply.GetCardinal(1), 0u);
  TObjMaker noAttr, noAttrReply;
  noAttr.WriteValues(0, {idt, 999, 0, "Alpha"});
  ServeImportCommand(*w.engine, kDesigner, kImportFindByKey, noAttr, &noAttrReply);
  EXPECT_EQ(noAttrReply.GetCardinal(1), 0u);
}

TEST(ImportServer, AnUnknownCommandIsLoggedAndAnswersNothing) {
  TImportWorld w;
  testing::TLogCapture log;
  TObjMaker request, reply;
  // Command 7 has no handler. The call neither raises nor fills the reply, so the log line is the
  // only trace of it.
  ServeImportCommand(*w.engine, kDesigner, 7, request, &reply);
  EXPECT_TRUE(reply.IsEmpty());
  // The line is put together from the prefix, the first text, the plugin's class name, the second
  // text and the command number.
  const std::string line = "DataImport: " + platform::Cp1251ToUtf8(std::string(kUnknownCommandLog)) +
                           "TDataImportPlugin" + platform::Cp1251ToUtf8(std::string(kUnknownCommandLog2)) + "7";
  const std::vector<std::string> lines = log.Get();
  EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end());
}

}  // namespace
}  // namespace kx::import_tests
