// The journaled actions' fields, byte for byte, their texts, and the refusal of damaged fields.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_actions.h"
#include "engine/transaction.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "objmodel/hds_point.h"
#include "objmodel/meta_actions.h"
#include "platform/byte_order.h"
#include "values/atoms.h"

namespace kx::engine_actions_test {

// Returns the four bytes the tests expect for an integer field. The string is sized first because
// the encoder writes straight into its buffer, and the cast to unsigned keeps the bit pattern of a
// negative value.
std::string LeInt(int32_t v) {
  std::string s(4, '\0');
  EncodeFixed32(s.data(), static_cast<uint32_t>(v));
  return s;
}

// Object 77 with one step (9, 2), relation 0.
std::string AddrBytes() {
  // Must build the same address as Addr() below: the rows give Addr() to the action and expect
  // these bytes in the record. A change to one without the other breaks every row that has an
  // object.
  std::unique_ptr<TAtomDataAddr> a = TAtomDataAddr::CreateForObject(77);
  a->Add(9, 2);
  // The length is fixed, not asked of the atom. A step takes 8 bytes, and the object with its
  // relation takes as much as one step, so one added step gives 8 + 8 = 16. Adding a second step
  // to the address would need 24 here. The string copies the bytes before the atom is freed on
  // return.
  return std::string(static_cast<const char*>(TAtomValue::GetDataPtr(a.get())), 16);
}
// Makes a new atom on each call, since every action owns its address and two actions cannot share
// one.
std::unique_ptr<TAtomDataAddr> Addr() {
  std::unique_ptr<TAtomDataAddr> a = TAtomDataAddr::CreateForObject(77);
  a->Add(9, 2);
  return a;
}
// Steps (6, 0), (4, 1).
std::unique_ptr<TAtomPath> PathAtom() {
  auto p = std::make_unique<TAtomPath>();
  p->Add(6, 0);
  p->Add(4, 1);
  return p;
}
// The bytes of PathAtom() written out by hand, not read back from the atom, so the layout itself
// is pinned: two integers per step, steps in the order added, no count in front. Two steps give 16
// bytes. Keep it in step with PathAtom().
std::string PathBytes() { return LeInt(6) + LeInt(0) + LeInt(4) + LeInt(1); }
// Eight bytes holding the signed count. The cast keeps the bits of a negative count, which the -3
// of the period closing row relies on.
std::string EventBytes(int64_t count) {
  std::string s(8, '\0');
  EncodeFixed64(s.data(), static_cast<uint64_t>(count));
  return s;
}

// The whole record after one journal entry whose field point got `write`.
std::string RecordWith(const std::function<void(THDSPoint&)>& write) {
  // Each call starts from a transaction made with the same arguments and one entry with the same
  // arguments, so two results can differ only by what `write` put into the field point. That is
  // what lets the tests compare whole records with a plain string comparison.
  auto record = TTransaction::CreateNew(1, 1.0);
  const int32_t index = record->List1->Add(5, 0);
  {
    // The point lives only inside this block, so it is already destroyed when the container is
    // copied below.
    std::unique_ptr<THDSPoint> fields = record->List1->FieldPoint(index);
    write(*fields);
  }
  // The copy is owned by `compact`, and its bytes are taken up to its cell size. The comparison
  // therefore covers the whole stored object, and an extra or misplaced cell shows up as well as a
  // wrong payload.
  TObjectPtr compact(CompactObjectCopy(record->Container()));
  return std::string(reinterpret_cast<const char*>(compact.get()), GetCellSize(compact.get()));
}

// A point that remembers the payloads written through it, in order.
class TWriteOrderPoint : public HDSPPtr {
 public:
  TWriteOrderPoint() : HDSPPtr(true) {}
  using HDSPPtr::WriteDataKind;
  // Only the form without a child number is overridden. The using-declaration above keeps the form
  // with a child callable on this class, since an override hides its base overloads of the same
  // name. The order check expects the payloads of child cells in the list too, so writes to
  // children have to arrive here as well.
  void WriteDataKind(const void* data, uint32_t size, uint8_t kind) override {
    // A string may not be built from a null pointer, so null data is remembered as an empty
    // payload whatever size was passed. The base call below still gets the original arguments.
    Written.emplace_back(static_cast<const char*>(data ? data : ""), data ? size : 0);
    HDSPPtr::WriteDataKind(data, size, kind);
  }
  // Payloads only, without child numbers. Which child a payload went to is checked by comparing
  // the stored record with RecordOfCells().
  std::vector<std::string> Written;
};

// One expected or damaged cell of a field point: where it goes and its raw payload.
struct TFieldCell {
  int32_t Child;  // 0: the point's own cell
  std::string Bytes;
};

// Builds the expected record by writing the cells directly, without any action class. It goes
// through RecordWith() like the saved action does, so the surroundings are equal and a difference
// must come from the fields.
std::string RecordOfCells(const std::vector<TFieldCell>& cells) {
  return RecordWith([&](THDSPoint& p) {
    for (const TFieldCell& c : cells) {
      // Number 0 is not a child: it selects the overload that writes into the point's own cell, as
      // the path-only actions do.
      if (c.Child == 0)
        p.WriteDataKind(c.Bytes.data(), static_cast<uint32_t>(c.Bytes.size()), kFlagPresent);
      else
        p.WriteDataKind(c.Bytes.data(), static_cast<uint32_t>(c.Bytes.size()), kFlagPresent, c.Child);
    }
  });
}

// Fills the two fields shared by the object-and-path actions and returns the concrete type, not
// the base, so a row can still set TypeFilter before the pointer is converted.
template <class A>
std::unique_ptr<A> WithAttrOfObject(std::unique_ptr<A> a) {
  a->Object = Addr();
  a->Path = PathAtom();
  return a;
}

// What one journaled class is expected to save and say. It holds a maker instead of a finished
// action because the rows are copied out of an initializer list, and a row owning its action could
// not be copied.
struct TActionRow {
  const char* Name;
  std::function<std::unique_ptr<TOMDataAction>()> Make;
  // The order matters only for the check with TWriteOrderPoint; the stored record comes out the
  // same for any order.
  std::vector<TFieldCell> Cells;  // in the order written
  std::string Caption, Details, Description;
};

std::vector<TActionRow> ActionRows() {
  const std::string addr = AddrBytes(), path = PathBytes();
  // The texts of the address and the path come from the atoms themselves, so the rows pin the
  // wording around them and not how an atom prints itself.
  const std::string addrText = Addr()->GetText(), pathText = PathAtom()->GetText();
  // Takes any action with an Object field by its concrete type, fills the field, then moves it
  // into a base pointer so that every row returns the same type.
  auto objectAction = [](auto a) {
    a->Object = Addr();
    return std::unique_ptr<TOMDataAction>(std::move(a));
  };
  auto onlyPath = [](auto a) {
    a->Path = PathAtom();
    return std::unique_ptr<TOMDataAction>(std::move(a));
  };
  auto list = [](auto a) {
    a->Path = PathAtom();
    // The key has two bytes and the data five. The saved cells hold them raw, while the details
    // text gives only their sizes, hence "keyS=2 DataS=5" in the list rows.
    a->Key = "k1";
    a->Data = "data5";
    return std::unique_ptr<TOMDataAction>(std::move(a));
  };
  // Begins with a space because the details of these actions put it right after a colon.
  const std::string attrOfObjectText = " obj=" + addrText + " path=" + pathText;
  std::vector<TActionRow> rows = {
      {"TActionDObjSetCurrent", [&] { return objectAction(std::make_unique<TActionDObjSetCurrent>()); }, {{1, addr}},
       std::string("установить текущий объект"_cp), std::string("сurr: obj="_cp) + addrText, std::string("установить текущий объект"_cp)},
      {"TActionDObjDelete", [&] { return objectAction(std::make_unique<TActionDObjDelete>()); }, {{1, addr}},
       std::string("удалить объект"_cp), "del: " + addrText, std::string("удалить объект"_cp)},
      {"TActionDObjRestore", [&] { return objectAction(std::make_unique<TActionDObjRestore>()); }, {{1, addr}},
       std::string("восстановить объект"_cp), std::string("восстановить: "_cp) + addrText, std::string("восстановить объект"_cp)},
      {"TActionDObjDestroy", [&] { return objectAction(std::make_unique<TActionDObjDestroy>()); }, {{1, addr}},
       std::string("уничтожить объект"_cp), std::string("уничтожить: "_cp) + addrText, std::string("уничтожить объект"_cp)},
      {"TActionSetAtomValue",
       [] {
         // The three value bytes go raw into field 3 and show in the details as size=3. The
         // function number 12 is a four-byte integer in field 5.
         auto a = std::make_unique<TActionSetAtomValue>();
         a->Path = PathAtom();
         a->Bytes = "abc";
         a->FuncNumber = 12;
         return std::unique_ptr<TOMDataAction>(std::move(a));
       },
       {{1, path}, {3, "abc"}, {5, LeInt(12)}},
       std::string("установить значение атомарного атрибута"_cp), "set: path=" + pathText + " size=3 outfunc=12",
       std::string("установить значение атомарного атрибута"_cp)},
      {"TActionListInsert", [&] { return list(std::make_unique<TActionListInsert>()); },
       {{1, path}, {2, "k1"}, {3, "data5"}}, std::string("добавить элемент в писок"_cp),
       std::string("вставка в список: path="_cp) + pathText + " keyS=2 DataS=5", std::string("добавить элемент в писок"_cp)},
      {"TActionListDelete", [&] { return list(std::make_unique<TActionListDelete>()); },
       {{1, path}, {2, "k1"}, {3, "data5"}}, std::string("удалить элемент из списка"_cp),
       std::string("удаление из списка: path="_cp) + pathText + " keyS=2 DataS=5", std::string("удалить элемент из списка"_cp)},
      {"TActionRecalc", [&] { return onlyPath(std::make_unique<TActionRecalc>()); }, {{0, path}}, std::string("перерасчет"_cp),
       std::string("перерасчет: path="_cp) + pathText, std::string("перерасчет"_cp)},
      {"TActionPeriodClosing",
       [] {
         // The second event is negative and lies before the first. Both are expected to be saved
         // and loaded as they are, with no ordering or range imposed, and the details text does
         // not mention them.
         auto a = std::make_unique<TActionPeriodClosing>();
         a->First = std::make_unique<TAtomEvent>(1000);
         a->Second = std::make_unique<TAtomEvent>(-3);
         return std::unique_ptr<TOMDataAction>(std::move(a));
       },
       {{1, EventBytes(1000)}, {2, EventBytes(-3)}}, std::string("закрытие периода"_cp), std::string("Закрытие периода"_cp),
       std::string("закрытие периода"_cp)},
      {"TActionCreateNewObject",
       [] {
         auto a = std::make_unique<TActionCreateNewObject>();
         a->IDT = 36;
         a->IDO = 0;  // the starred fields are written also when 0
         return std::unique_ptr<TOMDataAction>(std::move(a));
       },
       {{1, LeInt(36)}, {2, LeInt(0)}}, std::string("создание нового объекта"_cp), "new: type=36 ido=0", std::string("создание нового объекта"_cp)},
      {"TActionFillEmpty", [] { return std::unique_ptr<TOMDataAction>(WithAttrOfObject(std::make_unique<TActionFillEmpty>())); },
       {{2, path}, {1, addr}}, std::string("заполнение пустого значения"_cp),
       std::string("[SYSTEM] заполнить, если пусто :"_cp) + attrOfObjectText, std::string("заполнение пустого значения"_cp)},
      {"TActionClear", [&] { return onlyPath(std::make_unique<TActionClear>()); }, {{0, path}}, std::string("очистка значения"_cp),
       std::string("очистить: path="_cp) + pathText, std::string("очистка значения"_cp)},
      {"TActionBlinkValue",
       [] { return std::unique_ptr<TOMDataAction>(WithAttrOfObject(std::make_unique<TActionBlinkValue>())); },
       {{2, path}, {1, addr}}, std::string("мигнуть значением"_cp), std::string("\"мигнуть\" значением:"_cp) + attrOfObjectText,
       std::string("мигнуть значением: сохр. старое, очистить, вписать старое"_cp)},
      {"TActionRecalc2", [] { return std::unique_ptr<TOMDataAction>(WithAttrOfObject(std::make_unique<TActionRecalc2>())); },
       {{2, path}, {1, addr}}, std::string("перерасчет 2"_cp), std::string("перерасчет персональный:"_cp) + attrOfObjectText, std::string("перерасчет 2"_cp)},
      {"TActionRecalcPath",
       [] {
         // The filter is 0 here and 36 in the TActionClearPath row, so both a zero and a non-zero
         // filter are covered. In neither row does it appear in the details.
         auto a = WithAttrOfObject(std::make_unique<TActionRecalcPath>());
         a->TypeFilter = 0;
         return std::unique_ptr<TOMDataAction>(std::move(a));
       },
       {{2, path}, {1, addr}, {3, LeInt(0)}}, std::string("пересчитать путь"_cp), std::string("перерасчет пути:"_cp) + attrOfObjectText,
       std::string("пересчитать путь"_cp)},
      {"TActionSetAtomValue2",
       [] {
         auto a = std::make_unique<TActionSetAtomValue2>();
         a->Path = PathAtom();
         // The length is given because the value starts with a zero byte, where a plain literal
         // would end at once. It shows that value bytes are stored and counted by length: size=2.
         a->Bytes = std::string("\0\1", 2);
         a->FuncNumber = 7;
         // The object goes into field 4 but is written last, after the function number in field 5.
         // The cells of this row are therefore listed as 1, 3, 5, 4.
         a->Object = Addr();
         return std::unique_ptr<TOMDataAction>(std::move(a));
       },
       {{1, path}, {3, std::string("\0\1", 2)}, {5, LeInt(7)}, {4, addr}}, std::string("установить значение атомарного атрибута"_cp),
       "set: path=" + pathText + " size=2 outfunc=7 / obj = " + addrText, std::string("установить значение атомарного атрибута"_cp)},
      {"TActionScenarioClear", [&] { return onlyPath(std::make_unique<TActionScenarioClear>()); }, {{0, path}},
       std::string("очистка значения из сценария"_cp), std::string("очистить сценарно: path="_cp) + pathText,
       std::string("Очистка значения из сценария (с поблажками)"_cp)},
      {"TActionObjReLateFill", [&] { return objectAction(std::make_unique<TActionObjReLateFill>()); }, {{1, addr}},
       std::string("Отложенное заполнение LateFill атрибутов"_cp), std::string("Отложенное заполнение LateFill атрибутов"_cp),
       std::string("Отложенное заполнение LateFill атрибутов"_cp)},
      {"TDisappearObj",
       [] {
         // The details expected here are the general "no description" words, so the 4242 is
         // visible only in the saved field.
         auto a = std::make_unique<TDisappearObj>();
         a->IDO = 4242;
         return std::unique_ptr<TOMDataAction>(std::move(a));
       },
       {{1, LeInt(4242)}}, std::string("Окончательное освобождение объекта. IDO и все списки."_cp), std::string("нет описания"_cp),
       std::string("Окончательное освобождение объекта. IDO и все списки."_cp)},
      {"TActionClearPath",
       [] {
         auto a = WithAttrOfObject(std::make_unique<TActionClearPath>());
         a->TypeFilter = 36;
         return std::unique_ptr<TOMDataAction>(std::move(a));
       },
       {{2, path}, {1, addr}, {3, LeInt(36)}}, std::string("очистить путь"_cp), std::string("очистка пути:"_cp) + attrOfObjectText,
       std::string("очистить путь"_cp)},
  };
  return rows;
}

// Each journaled class writes exactly its fields in their order (the starred integers also when 0; the
// object-and-path classes field 2 before field 1), reads them back, and writes the same bytes again.
TEST(EngineActionFields, EveryJournaledClassSavesItsFieldsInOrderAndLoadsThemBackByteForByte) {
  const std::vector<TActionRow> rows = ActionRows();
  // One row per journaled class. A newly registered class needs a row here, and the count here and
  // the one at the end of NamesParentsAndPlainConstructionArePinned must grow with it.
  ASSERT_EQ(rows.size(), 20u);
  for (const TActionRow& row : rows) {
    SCOPED_TRACE(row.Name);
    std::unique_ptr<TOMDataAction> action = row.Make();
    // Asserted, not just expected: if a row makes the wrong class, its other comparisons mean
    // nothing.
    ASSERT_EQ(std::string(action->ClassName()), row.Name);
    // The reference for the checks that follow: the hand-written cells, the action loaded back and
    // the deep copy must all give this same record.
    const std::string saved = RecordWith([&](THDSPoint& p) { action->SaveToPoint(p); });
    EXPECT_EQ(saved, RecordOfCells(row.Cells));
    // The stored record keeps cells by child number, so the order of writing is watched separately.
    TWriteOrderPoint order;
    // The same action is saved several times in this test, so saving must leave its fields
    // unchanged.
    action->SaveToPoint(order);
    std::vector<std::string> expectedOrder;
    for (const TFieldCell& c : row.Cells) expectedOrder.push_back(c.Bytes);
    EXPECT_EQ(order.Written, expectedOrder);
    // Made through the class info with the default constructor, the way replay makes an action.
    // `made` owns it, and `loaded` is only a typed view of the same object.
    std::unique_ptr<TObject> made(action->ClassType().CreatePlain());
    auto* loaded = dynamic_cast<TOMDataAction*>(made.get());
    ASSERT_NE(loaded, nullptr);
    auto record = TTransaction::CreateNew(1, 1.0);
    {
      const int32_t index = record->List1->Add(5, 0);
      std::unique_ptr<THDSPoint> fields = record->List1->FieldPoint(index);
      // Saving and loading go through the same point, so the load reads exactly what this class
      // wrote. The result is then judged by its bytes on a new save, which needs no comparison of
      // fields per class.
      action->SaveToPoint(*fields);
      loaded->LoadFromPoint(*fields);
    }
    EXPECT_EQ(RecordWith([&](THDSPoint& p) { loaded->SaveToPoint(p); }), saved);
    // A deep copy saves the same bytes too.
    std::unique_ptr<TOMDataAction> copy = CloneAction(*action, 1);
    EXPECT_EQ(RecordWith([&](THDSPoint& p) { copy->SaveToPoint(p); }), saved);

    std::string caption, details, description;
    action->GetCaption(caption);
    action->GetDetails(details);
    action->GetKindName(description);
    EXPECT_EQ(caption, row.Caption);
    EXPECT_EQ(details, row.Details);
    EXPECT_EQ(description, row.Description);
  }
}

TEST(EngineActionFields, TheStableTyposAreKeptAsTheyStand) {
  TActionDObjSetCurrent current;
  current.Object = Addr();
  std::string details;
  current.GetDetails(details);
  // The cast is needed because char may be signed, and then the byte 0xF1 would be negative and
  // never equal the constant. The value is the letter's single byte in the Windows-1251 code page;
  // a Latin "c" would be 0x63.
  EXPECT_EQ(static_cast<uint8_t>(details[0]), 0xF1);  // the Cyrillic "с" of "сurr"
  EXPECT_EQ(details.substr(1, 4), "urr:");
  std::string caption;
  TActionListInsert().GetCaption(caption);
  // The leading space is what proves the typo: the correct word "список" also contains "писок",
  // but not with a space before it.
  EXPECT_NE(caption.find(std::string(" писок"_cp)), std::string::npos);
  TActionNewObjState state;
  state.Object = Addr();
  // The text tells the direction of the change: state 1 reads as normal to deleted, state 0 as
  // deleted to normal.
  state.NewState = 1;
  state.GetDetails(details);
  EXPECT_NE(details.find(std::string(" / норама -> удален"_cp)), std::string::npos);
  state.NewState = 0;
  state.GetDetails(details);
  EXPECT_NE(details.find(std::string(" / удален -> норама"_cp)), std::string::npos);
}

TEST(EngineActionFields, TheEngineOwnActionsAnswerTheirTexts) {
  // Unlike TActionRow, this row owns its action. It can be moved but not copied, so the rows are
  // pushed one by one instead of being listed in an initializer.
  struct TRow {
    std::unique_ptr<TOMDataAction> Action;
    std::string Caption, Details, Description;
  };
  const std::string addrText = Addr()->GetText();
  // Only the object is set. The "isOptional = -1" expected below is what a newly made action
  // reports by itself.
  auto optional = std::make_unique<TActionDObjDeleteOptional>();
  optional->Object = Addr();
  auto deleteEx = std::make_unique<TActionDObjDeleteEx>();
  deleteEx->Object = Addr();
  auto setState = std::make_unique<TActionValSetState>();
  // Three different values, so a swap in the text would show: IDA prints as ida=7, Element as
  // ide=2, State as state=1.
  setState->IDA = 7;
  setState->Element = 2;
  setState->State = 1;
  // No element is set, and the details are expected to say ide=0. The key and data are whole
  // floats and print without a fraction, as 3 and 4.
  auto clearing = std::make_unique<TActionValClearing>();
  clearing->IDA = 12;
  clearing->Key = std::make_unique<TAtomFloat>(3);
  clearing->Data = std::make_unique<TAtomFloat>(4);
  std::vector<TRow> rows;
  rows.push_back({std::move(optional), std::string("опциональное удаление объекта"_cp),
                  std::string("[SYSTEM] удалить опционально: "_cp) + addrText + " isOptional = -1",
                  std::string("можно поставить признак отката удаления, в случае ошибки"_cp)});
  rows.push_back({std::move(deleteEx), std::string("удалить объект 2"_cp), std::string("[SYSTEM] удалить: "_cp) + addrText, std::string("удалить объект 2"_cp)});
  rows.push_back({std::move(setState), std::string("Установка состояния значению атрибута"_cp),
                  std::string("[SYSTEM]состояние ссылки: ida=7 ide=2 state=1"_cp), std::string("Установка состояния значению атрибута"_cp)});
  rows.push_back({std::move(clearing), std::string("Очистка значения"_cp),
                  std::string("[SYSTEM]несобытийная очистка значения/элемента списка: ida=12 ide=0 key=3 data=4"_cp),
                  std::string("Очистка значения"_cp)});
  rows.push_back({std::make_unique<TActionObjInit>(), std::string("[СЛУЖЕБНОЕ] инициализация объекта"_cp),
                  std::string("[СЛУЖЕБНОЕ] инициализация объекта"_cp), std::string("[СЛУЖЕБНОЕ] инициализация объекта"_cp)});
  for (TRow& row : rows) {
    SCOPED_TRACE(row.Action->ClassName());
    std::string caption, details, description;
    row.Action->GetCaption(caption);
    row.Action->GetDetails(details);
    row.Action->GetKindName(description);
    EXPECT_EQ(caption, row.Caption);
    EXPECT_EQ(details, row.Details);
    EXPECT_EQ(description, row.Description);
  }
  // None of them is among the journal's classes.
  for (const char* name : {"TActionDObjDeleteOptional", "TActionDObjDeleteEx", "TActionNewObjState",
                           "TActionValSetState", "TActionValClearing", "TActionObjInit"})
    EXPECT_EQ(EngineActionClassList().FindClassOrNil(name), nullptr) << name;
}

TEST(EngineActionFields, CloningKeepsKeyAndDataInPlaceAndModeZeroIsRefused) {
  TActionListInsert insert;
  insert.Path = PathAtom();
  insert.Key = "key";
  insert.Data = "the data";
  insert.Composite = 1;
  std::unique_ptr<TOMDataAction> copy = CloneAction(insert, 1);
  auto* list = dynamic_cast<TActionListInsert*>(copy.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Key, "key");
  EXPECT_EQ(list->Data, "the data");
  EXPECT_EQ(list->Composite, 1);
  // Equal content but another pointer: each action owns its path, so a clone that shared the
  // pointer would have it freed twice.
  EXPECT_TRUE(list->Path->IsEqual(insert.Path.get()));
  EXPECT_NE(list->Path.get(), insert.Path.get());
  EXPECT_THROW(CloneAction(insert, 0), EKxException);
  // The creation's without-late-fill byte is memory only.
  TActionCreateNewObject create;
  create.IDT = 36;
  create.IDO = 9;
  // Set to 1 so that the 0 expected in the clone can only mean the byte was not carried over. Code
  // that clones a creation and needs the flag has to set it again.
  create.WithoutLateFill = 1;
  auto* made = dynamic_cast<TActionCreateNewObject*>(CloneAction(create, 1).release());
  // Takes back the ownership given up by release() before the assertion below can leave the test
  // early.
  std::unique_ptr<TActionCreateNewObject> owned(made);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->IDT, 36);
  EXPECT_EQ(made->IDO, 9u);
  EXPECT_EQ(made->WithoutLateFill, 0);
}

// The function number is the one field of this action shown here to be optional when loading.
// Compare the IDO of TActionCreateNewObject, whose absence is refused in the next test.
TEST(EngineActionFields, ASetValueWithoutItsFunctionalFieldReadsFunctionalZero) {
  TActionSetAtomValue loaded;
  auto record = TTransaction::CreateNew(1, 1.0);
  const int32_t index = record->List1->Add(5, 0);
  std::unique_ptr<THDSPoint> fields = record->List1->FieldPoint(index);
  const std::string path = PathBytes();
  fields->WriteDataKind(path.data(), static_cast<uint32_t>(path.size()), kFlagPresent, 1);
  fields->WriteDataKind("v", 1, kFlagPresent, 3);
  // A value that no cell holds, set before loading. The 0 expected afterwards must then be
  // assigned by the load itself; without this line a load that skipped the missing field would
  // pass too.
  loaded.FuncNumber = 99;
  loaded.LoadFromPoint(*fields);
  EXPECT_EQ(loaded.FuncNumber, 0);
  EXPECT_EQ(loaded.Bytes, "v");
  EXPECT_TRUE(loaded.Path->IsEqual(PathAtom().get()));
}

// Damaged fields: a clear error naming the class and the field; the action is never made to run.
TEST(EngineActionFields, DamagedFieldsAreRefusedNamingClassAndField) {
  // Field is the number the error must name, with 0 for the point's own cell.
  struct TBad {
    const char* Class;
    std::vector<TFieldCell> Cells;
    int32_t Field;
  };
  const std::string addr = AddrBytes(), path = PathBytes();
  // A row spoils or leaves out one field and keeps the other required ones good, so the error has
  // one right answer. The damage is in the length: the 16-byte address cut to 12 ends in the
  // middle of a step, and a path with one byte added is 17 long, no whole number of steps.
  // Trailing bytes are refused as well as missing ones.
  const std::vector<TBad> cases = {
      {"TActionDObjSetCurrent", {{1, addr.substr(0, 12)}}, 1},             // an address of a step and a half
      {"TActionDObjDelete", {{1, "abc"}}, 1},                              // shorter than an object id
      {"TActionSetAtomValue", {{1, path.substr(0, 5)}, {3, "x"}}, 1},     // a path of five bytes
      {"TActionSetAtomValue", {{1, path}, {3, "x"}, {5, "\1\2\3"}}, 5},  // a functional number of three bytes
      {"TActionRecalc", {{0, path + "z"}}, 0},                             // the own-cell path
      {"TActionPeriodClosing", {{1, EventBytes(1)}, {2, "1234567"}}, 2},  // an event of seven bytes
      {"TActionCreateNewObject", {{1, "\1\0\0"}, {2, LeInt(0)}}, 1},       // an integer of three bytes
      {"TActionCreateNewObject", {{1, LeInt(36)}}, 2},                     // the starred IDO missing
      {"TActionFillEmpty", {{2, path}, {1, addr + "x"}}, 1},
      {"TActionRecalcPath", {{2, path}, {1, addr}}, 3},                    // the starred filter missing
      {"TActionClearPath", {{2, path}, {1, addr}, {3, LeInt(0) + "x"}}, 3},
      {"TActionSetAtomValue2", {{1, path}, {3, "v"}, {4, addr.substr(0, 9)}}, 4},
      {"TDisappearObj", {}, 1},
  };
  for (const TBad& bad : cases) {
    SCOPED_TRACE(bad.Class);
    // Looked up by name in the registered list and built plain, so the damaged fields meet the
    // action the way a journal entry would.
    const TClassInfo& info = EngineActionClassList().FindClass(bad.Class);
    std::unique_ptr<TObject> made(info.CreatePlain());
    auto* action = dynamic_cast<TOMDataAction*>(made.get());
    ASSERT_NE(action, nullptr);
    auto record = TTransaction::CreateNew(1, 1.0);
    const int32_t index = record->List1->Add(5, 0);
    std::unique_ptr<THDSPoint> fields = record->List1->FieldPoint(index);
    // The cells are written here and not through RecordOfCells(), because that returns only bytes,
    // while the load needs a live point.
    for (const TFieldCell& c : bad.Cells) {
      if (c.Child == 0)
        fields->WriteDataKind(c.Bytes.data(), static_cast<uint32_t>(c.Bytes.size()), kFlagPresent);
      else
        fields->WriteDataKind(c.Bytes.data(), static_cast<uint32_t>(c.Bytes.size()), kFlagPresent, c.Child);
    }
    // A try block instead of EXPECT_THROW, because the message has to be read too. A load that
    // returns normally reaches the failure line.
    try {
      action->LoadFromPoint(*fields);
      ADD_FAILURE() << "accepted";
    } catch (const EKxException& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(bad.Class), std::string::npos) << text;
      // The colon ends the number, so field 1 is not mistaken for a field such as 12.
      EXPECT_NE(text.find(std::string("поле "_cp) + std::to_string(bad.Field) + ":"), std::string::npos) << text;
    }
  }
}

// Every action class's name and parent, the bases, the registered and the engine's own: a journal names
// the registered ones, replay makes them by name with their default constructor, and callers ask the
// chain (a deletion is a TActionDObjCustom).
TEST(EngineActionClasses, NamesParentsAndPlainConstructionArePinned) {
  // Holds a reference to the class info, not a copy, because the lookup below compares addresses.
  struct Case {
    const TClassInfo& Class;
    const char* Name;
    const char* Parent;
  };
  // Each row pins one step up; longer chains follow by joining rows. TActionNewObjState leads to
  // TActionDObjDeleteEx and from there to TActionDObjCustom, so code asking for that base finds
  // it. Changing a parent changes the answers such callers get. The 31 rows are 5 bases, 20
  // registered classes and 6 of the engine's own.
  const Case cases[] = {
      {TActionDObjCustom::StaticClass(), "TActionDObjCustom", "TCustomTransactionAction"},
      {TActionDObjSetCurrent::StaticClass(), "TActionDObjSetCurrent", "TActionDObjCustom"},
      {TActionDObjDelete::StaticClass(), "TActionDObjDelete", "TActionDObjCustom"},
      {TActionDObjRestore::StaticClass(), "TActionDObjRestore", "TActionDObjCustom"},
      {TActionDObjDestroy::StaticClass(), "TActionDObjDestroy", "TActionDObjCustom"},
      {TActionObjReLateFill::StaticClass(), "TActionObjReLateFill", "TActionDObjCustom"},
      {TActionCustomSingleAttr::StaticClass(), "TActionCustomSingleAttr", "TCustomTransactionAction"},
      {TActionSetAtomValue::StaticClass(), "TActionSetAtomValue", "TActionCustomSingleAttr"},
      {TActionSetAtomValue2::StaticClass(), "TActionSetAtomValue2", "TActionSetAtomValue"},
      {TActionListCustom::StaticClass(), "TActionListCustom", "TActionCustomSingleAttr"},
      {TActionListInsert::StaticClass(), "TActionListInsert", "TActionListCustom"},
      {TActionListDelete::StaticClass(), "TActionListDelete", "TActionListCustom"},
      {TActionOnlyAttrPathData::StaticClass(), "TActionOnlyAttrPathData", "TCustomTransactionAction"},
      {TActionRecalc::StaticClass(), "TActionRecalc", "TActionOnlyAttrPathData"},
      {TActionClear::StaticClass(), "TActionClear", "TActionOnlyAttrPathData"},
      {TActionScenarioClear::StaticClass(), "TActionScenarioClear", "TActionOnlyAttrPathData"},
      {TActionPeriodClosing::StaticClass(), "TActionPeriodClosing", "TCustomTransactionAction"},
      {TActionCreateNewObject::StaticClass(), "TActionCreateNewObject", "TCustomTransactionAction"},
      {TActionAttrOfObjectCustom::StaticClass(), "TActionAttrOfObjectCustom", "TCustomTransactionAction"},
      {TActionFillEmpty::StaticClass(), "TActionFillEmpty", "TActionAttrOfObjectCustom"},
      {TActionBlinkValue::StaticClass(), "TActionBlinkValue", "TActionAttrOfObjectCustom"},
      {TActionRecalc2::StaticClass(), "TActionRecalc2", "TActionAttrOfObjectCustom"},
      {TActionRecalcPath::StaticClass(), "TActionRecalcPath", "TActionAttrOfObjectCustom"},
      {TActionClearPath::StaticClass(), "TActionClearPath", "TActionRecalcPath"},
      {TDisappearObj::StaticClass(), "TDisappearObj", "TCustomTransactionAction"},
      {TActionDObjDeleteOptional::StaticClass(), "TActionDObjDeleteOptional", "TActionDObjDelete"},
      {TActionDObjDeleteEx::StaticClass(), "TActionDObjDeleteEx", "TActionDObjCustom"},
      {TActionNewObjState::StaticClass(), "TActionNewObjState", "TActionDObjDeleteEx"},
      {TActionValSetState::StaticClass(), "TActionValSetState", "TCustomTransactionAction"},
      {TActionValClearing::StaticClass(), "TActionValClearing", "TCustomTransactionAction"},
      {TActionObjInit::StaticClass(), "TActionObjInit", "TCustomTransactionAction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Class.Name(), c.Name);
    // Must stop the test, since the next line follows the pointer.
    ASSERT_NE(c.Class.Parent(), nullptr);
    EXPECT_EQ(c.Class.Parent()->Name(), c.Parent);
  }
  // Replay finds a registered class by its name; the engine's own are not in the list.
  const TClassList& registered = EngineActionClassList();
  EXPECT_EQ(registered.GetCount(), 23);
  // Counts the rows that the list knows by name. The bases and the engine's own classes are in the
  // table too, so registering one of them by mistake raises the count above 20: 31 rows less 5
  // bases and 6 own classes.
  int32_t found = 0;
  for (const Case& c : cases)
    if (const TClassInfo* byName = registered.FindClassOrNil(c.Name)) {
      // The list must hold the very same class object that StaticClass() returns, not another one
      // with an equal name.
      EXPECT_EQ(byName, &c.Class) << c.Name;
      EXPECT_TRUE(byName->CanCreatePlain()) << c.Name;
      ++found;
    }
  EXPECT_EQ(found, 20);  // the data engine's; the three metadata actions are not listed here
}

}  // namespace kx::engine_actions_test
