// The scheme model: element trees written into a keeper and read back, the record layout of a scheme
// file, damaged records refused without a change, captions from the model, placing, finding and
// deleting elements (relation points go in pairs).
#include "designdialogs/scheme_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "designdialogs/scheme_store.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/index_keeper.h"
#include "scenario/tests/om_fixture.h"

namespace kx::test {
namespace {

// A store that keeps what it is asked to save in memory.
class TMemorySchemeStore : public TKxschemeStore {
 public:
  // Names in the order they were filed, so a test can tell whether WriteTo reached the store, how
  // often and under which name.
  std::vector<std::string> saved;

 protected:
  bool DoExists(const std::string&) override { return false; }
  std::unique_ptr<TCustomIndexKeeper> DoNewKeeper() override { return TContainerIndexKeeper::CreateNew(); }
  std::unique_ptr<TCustomIndexKeeper> DoLoad(const std::string&) override { return TContainerIndexKeeper::CreateNew(); }
  // The keeper's content is ignored, because the tests read records straight from the keeper they
  // passed to WriteTo.
  void DoSave(const std::string& name, TCustomIndexKeeper&) override { saved.push_back(name); }
};

// Yields the message of an EKxException, or "(no error)" when the body completes. Any other
// exception escapes and fails the calling test.
std::string ErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const EKxException& e) {
    return e.what();
  }
  return "(no error)";
}

// Raw bytes of a slot in the record the keeper currently stands on. The size is asked first, so an
// empty value gives an empty string and zero bytes inside a value are kept.
std::string Value(TCustomIndexKeeper& keeper, int32_t slot) {
  std::string bytes(static_cast<size_t>(keeper.GetValueSize(slot)), '\0');
  keeper.ReadBuffer(slot, bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// Stored form of an id: one length byte, then room for 38 characters, padded with zeros. "{R}"
// becomes the byte 3, three characters and 35 zeros. The id must not exceed 38 characters, or the
// copy would run past the 39 bytes.
std::string IdBytes(std::string_view id) {
  std::string bytes(39, '\0');
  bytes[0] = static_cast<char>(id.size());
  std::memcpy(bytes.data() + 1, id.data(), id.size());
  return bytes;
}

// Everything a file keeps of an element, its subtree included, as one comparable text.
std::string Describe(const TKxSchemeElementCustom& e) {
  std::string text = e.Id + "|" + e.ParentId + "|" + e.Name + "|" + std::to_string(e.GetKind());
  // Fields are added according to the entity's actual class; kinds matching none of these casts
  // contribute nothing beyond the common part.
  if (auto* c = dynamic_cast<const TKxSchemeEntityClass*>(e.Entity.get())) text += "|T" + std::to_string(c->IDT);
  if (auto* a = dynamic_cast<const TKxSchemeEntityAttr*>(e.Entity.get()))
    text += "|A" + std::to_string(a->IDT) + "," + std::to_string(a->IDA) + "," + std::to_string(a->Element);
  if (auto* r = dynamic_cast<const TKxSchemeEntitySchemeRef*>(e.Entity.get())) text += "|R" + r->Target;
  if (auto* p = dynamic_cast<const TKxSchemeEntityRelationPoint*>(e.Entity.get()))
    text += "|P" + p->LinkedId + "," + std::to_string(p->IDT) + "," + std::to_string(p->IDA) + "," +
            std::to_string(p->Element);
  // Taken with an explicit size, because the visual properties may contain zero bytes that would
  // otherwise cut the text short.
  if (e.VisualProps)
    text += "|V" + std::string(reinterpret_cast<const char*>(GetCellData(e.VisualProps.get())),
                               GetCellDataSize(e.VisualProps.get()));
  // The braces make nesting part of the text: an element inside another and the same element
  // beside it give different results.
  text += "{";
  for (int32_t i = 1; i <= e.ChildCount(); ++i) text += Describe(*e.GetChild(i));
  return text + "}";
}

class SchemeModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The other end of "Покупатель" (Заказ -> Клиент) is "Заказы клиента" on Клиент.
    ClientOrders = testing::AddTestAttr(*fx.Client, "Заказы клиента"_cp, fx.Order);
    ClientOrders->X1 = testing::RelationWord(kRelRoleBase, 1, rkSingle, 2);
    // Both directions are registered, keyed by class and attribute, so the opposite end can be
    // looked up starting from either one.
    fx.constructor.Opposite[{fx.Order->IDT, fx.OrderClient->IDA}] = ClientOrders->IDA;
    fx.constructor.Opposite[{fx.Client->IDT, ClientOrders->IDA}] = fx.OrderClient->IDA;
  }

  // Hands the element over to the tree and returns a plain pointer to it, or null when the manager
  // refuses to place it. Without a parent it goes under the root.
  TKxSchemeElementCustom* Place(std::unique_ptr<TKxSchemeElementCustom> e, TKxSchemeElementCustom* parent = nullptr) {
    return manager.PlaceElement(*root, std::move(e), parent);
  }
  // Two class boxes joined by a relation: the begin point in Заказ, the end point in Клиент.
  void BuildRelation() {
    // The boxes come first because the points are placed inside them. The pointers are overwritten
    // on each call, so the tree can be cleared and built again within one test.
    order = Place(manager.NewClassElement(fx.Order->IDT));
    client = Place(manager.NewClassElement(fx.Client->IDT));
    auto points = manager.NewRelationPoints(fx.Order->IDT, fx.OrderClient->IDA, 0);
    begin = Place(std::move(points.Begin), order);
    end = Place(std::move(points.End), client);
  }
  // A tree of three levels with every kind and every field set.
  void BuildRichTree() {
    BuildRelation();
    // The third byte is zero, so the length is passed explicitly; a copy that stopped at zero
    // would lose the last byte and show up in the comparison.
    order->VisualProps.reset(CreateCell(CELL_NONE, "\x01\x02\x00\x03", 4));
    Place(manager.NewAttrElement(fx.Client->IDT, fx.Phone->IDA), client);
    // The end point is already the first child of this box, which makes the attribute just placed
    // the second.
    auto* attr = static_cast<TKxSchemeEntityAttr*>(client->GetChild(2)->Entity.get());
    attr->Element = 3;
    TKxSchemeElementCustom* text = Place(manager.NewTextElement(), order);
    // An empty name has to survive the round trip too, and must not come back as the default
    // "Text".
    text->Name.clear();
    Place(manager.NewSchemeRefElement("Склад"_cp));
    Place(manager.NewSchemeRefElement(""));
    // Third level below the root: box, text, arrow.
    Place(manager.NewElement(skArrow), text);
  }

  TOMFixture fx;
  TAttr* ClientOrders = nullptr;
  TKxschemeManager manager;
  // Built by the manager, so it must stay declared after it: members are initialized in
  // declaration order.
  std::unique_ptr<TKxSchemeElementCustom> root = manager.NewSchemeElement("Схема"_cp);
  TMemorySchemeStore store;
  // Plain pointers into the tree under root. They dangle once their element is deleted or the
  // children are cleared.
  TKxSchemeElementCustom *order = nullptr, *client = nullptr, *begin = nullptr, *end = nullptr;
};

TEST_F(SchemeModelTest, EntityKindsTheirClassesAndDefaultBoxes) {
  struct Case {
    uint8_t kind;
    const char* cls;
    float width, height;
  };
  const Case cases[] = {
      {1, "TKxSchemeEntityScheme", 50, 50},          {2, "TKxSchemeEntityRect", 200, 50},
      {3, "TKxSchemeEntityClass", 500, 300},         {4, "TKxSchemeEntityAttr", 300, 60},
      {6, "TKxSchemeEntitySchemeRef", 500, 50},      {7, "TKxSchemeEntityRelationPoint1", 60, 60},
      {8, "TKxSchemeEntityRelationPoint2", 60, 60},  {9, "TKxSchemeEntityArrow", 50, 50},
  };
  for (const Case& c : cases) {
    auto entity = CreateSchemeEntity(c.kind);
    EXPECT_EQ(entity->Kind, c.kind);
    EXPECT_EQ(entity->ClassName(), c.cls);
    EXPECT_EQ(entity->GetDefaultWidth(), c.width) << c.cls;
    EXPECT_EQ(entity->GetDefaultHeight(), c.height) << c.cls;
  }
  // 5 is a gap between valid kinds, 0 and 10 lie just outside them, and 255 is the largest value
  // the byte can hold.
  for (uint8_t kind : {0, 5, 10, 255}) EXPECT_EQ(ErrorOf([&] { CreateSchemeEntity(kind); }), "Не реализовано"_cp);
}

TEST_F(SchemeModelTest, NewElementsTakeTheirNamesFromTheModelOnce) {
  auto text = manager.NewTextElement();
  EXPECT_EQ(text->Name, "Text");
  // 36 characters of GUID text plus the two braces, which is also the most a stored id has room
  // for.
  EXPECT_EQ(text->Id.size(), 38u);
  EXPECT_EQ(text->Id.front(), '{');
  EXPECT_NE(text->Id, manager.NewTextElement()->Id);
  // The parent id stays empty until the element is placed.
  EXPECT_TRUE(text->ParentId.empty());
  EXPECT_EQ(manager.NewClassElement(fx.Client->IDT)->Name, "Клиент"_cp);
  EXPECT_EQ(manager.NewAttrElement(fx.Client->IDT, fx.ClientName->IDA)->Name, "Имя"_cp);
  EXPECT_EQ(manager.NewSchemeRefElement("Склад"_cp)->Name, "Переход: Склад"_cp);
  EXPECT_EQ(manager.NewSchemeElement("Моя"_cp)->Name, "Моя"_cp);
  // An element of an array attribute: the attribute's caption, "." and the element's name.
  TKxSchemeEntityAttr phone;
  phone.IDT = fx.Client->IDT;
  phone.IDA = fx.Phone->IDA;
  phone.Element = 3;
  EXPECT_EQ(phone.GetCaption(), "Телефон.Работа"_cp);
  // A renamed class keeps the element's name.
  auto cls = manager.NewClassElement(fx.X->IDT);
  // The name was copied when the element was created, so renaming the class in the model
  // afterwards does not reach it.
  fx.X->name = "Другое"_cp;
  EXPECT_EQ(cls->Name, "X(1)");
  // The model is asked only at creation: a class that does not exist fails then.
  EXPECT_THROW(manager.NewClassElement(999), EKxException);
}

TEST_F(SchemeModelTest, RelationPointsDescribeBothEndsAndLinkToEachOther) {
  // The element number 2 is passed once and must arrive at both ends.
  auto points = manager.NewRelationPoints(fx.Order->IDT, fx.OrderClient->IDA, 2);
  auto& b = static_cast<TKxSchemeEntityRelationPoint&>(*points.Begin->Entity);
  auto& e = static_cast<TKxSchemeEntityRelationPoint&>(*points.End->Entity);
  EXPECT_EQ(points.Begin->GetKind(), skRelationPoint1);
  EXPECT_EQ(points.End->GetKind(), skRelationPoint2);
  EXPECT_EQ(std::tie(b.IDT, b.IDA, b.Element), std::make_tuple(fx.Order->IDT, fx.OrderClient->IDA, 2));
  // The caller names just the begin side; the class and attribute of the end come from the
  // opposite registered in SetUp.
  EXPECT_EQ(std::tie(e.IDT, e.IDA, e.Element), std::make_tuple(fx.Client->IDT, ClientOrders->IDA, 2));
  // The link is by id and crosswise, so it already holds before either point is placed in a tree.
  EXPECT_EQ(b.LinkedId, points.End->Id);
  EXPECT_EQ(e.LinkedId, points.Begin->Id);
  EXPECT_EQ(b.GetAttr(), fx.OrderClient);
  EXPECT_EQ(e.GetAttr(), ClientOrders);
  // Points get no caption from the model, unlike class and attribute elements.
  EXPECT_TRUE(points.Begin->Name.empty());
  EXPECT_TRUE(points.End->Name.empty());
}

TEST_F(SchemeModelTest, TreeOfSeveralLevelsReadsBackAsItWasWritten) {
  BuildRichTree();
  auto keeper = TContainerIndexKeeper::CreateNew();
  // One call does both: it fills the keeper and files it in the store under the root's name.
  root->WriteTo(store, *keeper);
  EXPECT_EQ(store.saved, std::vector<std::string>{std::string("Схема"_cp)});

  auto copy = manager.NewSchemeElement("другая"_cp);
  // A child that is not in the record; it must be gone after reading, which shows that the content
  // is replaced and not added to.
  copy->AddChild(manager.NewTextElement());
  TKxSchemeElementCustom* kept = copy.get();
  copy->ReadFrom(store, *keeper);
  EXPECT_EQ(copy.get(), kept);
  // The description includes ids and parent ids, so the copy takes over the identity of the
  // written root along with its content.
  EXPECT_EQ(Describe(*copy), Describe(*root));
  // Children point at their new parent object.
  EXPECT_EQ(copy->GetChild(1)->Parent, copy.get());
  // Parent pointers are not part of the description, so the comparison above would miss wrong
  // ones; they are checked on two levels.
  EXPECT_EQ(copy->GetChild(1)->GetChild(1)->Parent, copy->GetChild(1));
}

TEST_F(SchemeModelTest, RecordSlotsHoldTheLayoutByteForByte) {
  // A fixed id makes the expected bytes independent of generated ones. It is set before placing,
  // since placing copies it into the child's parent id.
  root->Id = "{11111111-2222-3333-4444-555555555555}";
  TKxSchemeElementCustom* cls = Place(manager.NewClassElement(fx.Client->IDT));
  cls->Id = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
  cls->ParentId = root->Id;
  cls->VisualProps.reset(CreateCell(CELL_NONE, "vis", 3));
  auto ref = manager.NewSchemeRefElement("");
  ref->Name.clear();
  Place(std::move(ref));
  auto keeper = TContainerIndexKeeper::CreateNew();
  root->WriteTo(store, *keeper);

  // In an element's record slot 1 is the id, 2 the name, 4 the kind, 5 the visual properties and 7
  // the parent id. Child list 1 holds the entity's record and child list 2 the child elements.
  // Changing any of these makes existing scheme files unreadable.
  EXPECT_EQ(Value(*keeper, 1), IdBytes(root->Id));
  EXPECT_EQ(Value(*keeper, 2), "Схема"_cp);
  EXPECT_EQ(Value(*keeper, 4), std::string("\x01", 1));
  EXPECT_TRUE(keeper->HasValue(5));
  EXPECT_EQ(keeper->GetValueSize(5), 0);  // no visual properties: an empty value
  EXPECT_EQ(Value(*keeper, 7), std::string(39, '\0'));  // the root's parent id has length 0
  EXPECT_FALSE(keeper->HasValue(3) && keeper->GetValueSize(3) > 0);
  EXPECT_EQ(keeper->GetValueSize(6), 0);
  EXPECT_EQ(keeper->GetChildCount(1), 0);  // an entity without fields leaves its record empty
  // Both placed elements, in the order they were placed.
  EXPECT_EQ(keeper->GetChildCount(2), 2);

  // Moves the keeper into the first child element; slots are then read relative to that record.
  // Each EnterChild needs its LeaveChild, or the later reads would address the wrong record.
  keeper->EnterChild(2, 1);
  EXPECT_EQ(Value(*keeper, 1), IdBytes(cls->Id));
  EXPECT_EQ(Value(*keeper, 4), std::string("\x03", 1));
  EXPECT_EQ(Value(*keeper, 5), "vis");
  EXPECT_EQ(Value(*keeper, 7), IdBytes(root->Id));
  EXPECT_EQ(keeper->GetChildCount(1), 1);
  keeper->EnterChild(1, 1);
  const int32_t idt = fx.Client->IDT;
  // The class number is stored as four bytes, lowest first.
  EXPECT_EQ(Value(*keeper, 1), std::string({char(idt), char(idt >> 8), char(idt >> 16), char(idt >> 24)}));
  keeper->LeaveChild();
  keeper->LeaveChild();

  keeper->EnterChild(2, 2);  // a scheme reference with no name and no target
  EXPECT_EQ(keeper->GetValueSize(2), 0);
  keeper->EnterChild(1, 1);
  // An empty target is left out entirely, in contrast to the empty visual properties, which are
  // written as a value of size 0.
  EXPECT_EQ(keeper->GetCount(), 0);
  keeper->LeaveChild();
  keeper->LeaveChild();
}

TEST_F(SchemeModelTest, MissingValuesKeepWhatTheFieldHeld) {
  // A record written by hand: a child without slot 7 takes the enclosing record's id; a short integer
  // overwrites only its low bytes; an id length byte beyond 38 is taken as 38.
  auto keeper = TContainerIndexKeeper::CreateNew();
  const std::string rootId = IdBytes("{R}");
  keeper->WriteBuffer(1, rootId.data(), 39);
  keeper->WriteBuffer(2, "S", 1);
  keeper->WriteBuffer(4, "\x01", 1);
  // Entering and leaving without writing leaves an entity record with no values, the form a
  // scheme's own entity takes.
  keeper->EnterChild(1, 1);
  keeper->LeaveChild();
  keeper->EnterChild(2, 1);
  std::string longId(39, 'x');
  // Claims 200 characters where the field holds 38, so a reader trusting this byte would run far
  // past the value.
  longId[0] = char(200);
  keeper->WriteBuffer(1, longId.data(), 39);
  keeper->WriteBuffer(4, "\x03", 1);
  keeper->EnterChild(1, 1);
  // One byte for a four-byte field that starts at 0: the low byte becomes 5 and the other three
  // stay 0, so the class number reads as 5.
  keeper->WriteBuffer(1, "\x05", 1);
  keeper->LeaveChild();
  keeper->LeaveChild();

  root->ReadFrom(store, *keeper);
  EXPECT_EQ(root->Id, "{R}");
  ASSERT_EQ(root->ChildCount(), 1);
  TKxSchemeElementCustom* child = root->GetChild(1);
  EXPECT_EQ(child->ParentId, "{R}");
  EXPECT_EQ(child->Id, std::string(38, 'x'));
  EXPECT_EQ(static_cast<TKxSchemeEntityClass&>(*child->Entity).IDT, 5);
  // Name and visual properties were not written for this child, so it keeps the empty values of a
  // fresh element.
  EXPECT_TRUE(child->Name.empty());
  EXPECT_EQ(child->VisualProps, nullptr);
}

TEST_F(SchemeModelTest, DamagedRecordsAreRefusedAndChangeNothing) {
  BuildRichTree();
  // Taken before any damage. Every case reads into this same root, so a partial change made by one
  // case would also show in the ones after it.
  const std::string before = Describe(*root);
  struct Case {
    const char* what;
    std::function<void(TCustomIndexKeeper&)> damage;
    std::string error;
  };
  const Case cases[] = {
      {"no kind", [](TCustomIndexKeeper& k) { k.WriteBuffer(4, nullptr, 0); }, std::string("Не реализовано"_cp)},
      {"kind 5", [](TCustomIndexKeeper& k) { k.WriteBuffer(4, "\x05", 1); }, std::string("Не реализовано"_cp)},
      {"a deep child of unknown kind",
       [](TCustomIndexKeeper& k) {
         k.EnterChild(2, 1);
         k.EnterChild(2, 1);
         // Kind 11 does not exist. The record sits two levels down, so the top and its child are
         // already read when the failure comes; the old content may be replaced only after the
         // whole tree has been read.
         k.WriteBuffer(4, "\x0b", 1);
         k.LeaveChild();
         k.LeaveChild();
       },
       std::string("Не реализовано"_cp)},
      {"a text at the top", [](TCustomIndexKeeper& k) { k.WriteBuffer(4, "\x02", 1); },
       std::string("Схема повреждена: верхний элемент не является схемой"_cp)},
      {"a scheme name that leaves the store's folder",
       [](TCustomIndexKeeper& k) { k.WriteBuffer(2, "../x", 4); },
       std::string("Схема повреждена: имя схемы не является именем файла"_cp)},
  };
  for (const Case& c : cases) {
    // Each case starts from a freshly written valid scheme, so the single damage applied to it is
    // the one cause of the error.
    auto keeper = TContainerIndexKeeper::CreateNew();
    auto other = manager.NewSchemeElement("Другая"_cp);
    Place(manager.NewTextElement(), other.get());
    other->WriteTo(store, *keeper);
    c.damage(*keeper);
    EXPECT_EQ(ErrorOf([&] { root->ReadFrom(store, *keeper); }), c.error) << c.what;
    EXPECT_EQ(Describe(*root), before) << c.what;
  }
}

TEST_F(SchemeModelTest, NestingBeyondTheLimitIsRefused) {
  auto keeper = TContainerIndexKeeper::CreateNew();
  auto writeLevel = [&](int32_t depth) {
    // The top must be a scheme, kind 1, to get past the check of the top element; the levels below
    // are texts, kind 2.
    keeper->WriteBuffer(4, depth == 0 ? "\x01" : "\x02", 1);
    keeper->EnterChild(1, 1);
    keeper->LeaveChild();
  };
  // Depths run from 0 to the limit plus 1, so the deepest record lies beyond the limit.
  const int32_t levels = kMaxSchemeDepth + 2;
  for (int32_t d = 0; d < levels; ++d) {
    writeLevel(d);
    // The last level is written but not descended from, which makes the number of descents one
    // less than the number of levels.
    if (d + 1 < levels) keeper->EnterChild(2, 1);
  }
  // Undoes those descents, starting from 1 to match their number; reading has to begin at the top
  // record.
  for (int32_t d = 1; d < levels; ++d) keeper->LeaveChild();
  EXPECT_EQ(ErrorOf([&] { root->ReadFrom(store, *keeper); }), kSchemeTooDeep);
  EXPECT_EQ(root->ChildCount(), 0);
  EXPECT_EQ(root->Name, "Схема"_cp);
}

TEST_F(SchemeModelTest, SchemeWithoutNameIsNotFiled) {
  root->Name.clear();
  auto keeper = TContainerIndexKeeper::CreateNew();
  // The refusal comes before the store is asked to save, as the empty list below shows.
  EXPECT_EQ(ErrorOf([&] { root->WriteTo(store, *keeper); }), "Имя не назначено"_cp);
  EXPECT_TRUE(store.saved.empty());
  // Only the element asked to write files the keeper, never a scheme element among its children.
  root->Name = "Верх"_cp;
  Place(manager.NewSchemeElement("/tmp/elsewhere"), root.get());
  root->WriteTo(store, *keeper);
  EXPECT_EQ(store.saved, std::vector<std::string>{std::string("Верх"_cp)});
}

TEST_F(SchemeModelTest, FindCountAndCollectWalkTheTree) {
  BuildRelation();
  TKxSchemeElementCustom* other = Place(manager.NewClassElement(fx.X->IDT));
  TKxSchemeElementCustom* nested = Place(manager.NewClassElement(fx.X->IDT), order);
  Place(manager.NewTextElement());
  for (int i = 0; i < 3; ++i) Place(manager.NewAttrElement(fx.Client->IDT, fx.ClientName->IDA), other);

  EXPECT_EQ(root->FindById(root->Id), root.get());
  EXPECT_EQ(root->FindById(end->Id), end);
  EXPECT_EQ(root->FindById(nested->Id), nested);
  EXPECT_EQ(root->FindById("{00000000-0000-0000-0000-000000000000}"), nullptr);
  // An id cut by one character must not match: ids are compared whole, not by prefix.
  EXPECT_EQ(root->FindById(end->Id.substr(0, 37)), nullptr);

  EXPECT_EQ(end->DescendantCount(), 0);
  EXPECT_EQ(other->DescendantCount(), 3);
  // Four boxes, one text, two relation points and three attributes; the root itself is not
  // counted.
  EXPECT_EQ(root->DescendantCount(), 10);

  // Looks at direct children alone: the box nested in the order box is missing from the result,
  // and the order box is left out by the exclusion list.
  EXPECT_EQ(root->CollectChildren(SchemeKindBit(skClass), {order}),
            (std::vector<TKxSchemeElementCustom*>{client, other}));
  // Kinds combine as bits of a mask. The end point has a matching kind but sits in the other box,
  // so it is not found here.
  EXPECT_EQ(order->CollectChildren(SchemeKindBit(skRelationPoint1) | SchemeKindBit(skRelationPoint2), {}),
            std::vector<TKxSchemeElementCustom*>{begin});

  TKxSchemeElementRefs shown;
  // With true the element's descendants are listed after it, in tree order.
  manager.CollectToShow(*order, shown, true);
  ASSERT_EQ(shown.Count(), 3);
  EXPECT_EQ(std::vector<std::string>({shown.Get(1), shown.Get(2), shown.Get(3)}),
            std::vector<std::string>({order->Id, begin->Id, nested->Id}));
  // The list counts from 1 and throws past its end.
  EXPECT_THROW(shown.Get(4), Exception);

  // Any non-null pointer will do here, as the test just checks that it is cleared.
  order->Visual = end->Visual = root.get();
  // The end point lies two levels below the root, so clearing it shows that true reaches the
  // descendants as well.
  manager.DetachVisuals(*root, true);
  EXPECT_EQ(order->Visual, nullptr);
  EXPECT_EQ(end->Visual, nullptr);
}

TEST_F(SchemeModelTest, PlacingSetsParentsAndSchemeElementsStayOut) {
  TKxSchemeElementCustom* text = Place(manager.NewTextElement());
  EXPECT_EQ(text->Parent, root.get());
  EXPECT_EQ(text->ParentId, root->Id);
  TKxSchemeElementCustom* inner = Place(manager.NewTextElement(), text);
  EXPECT_EQ(inner->ParentId, text->Id);
  // A scheme element cannot be placed inside another scheme: the result is null and the tree keeps
  // its one child.
  EXPECT_EQ(Place(manager.NewSchemeElement("x")), nullptr);
  EXPECT_EQ(root->ChildCount(), 1);
}

TEST_F(SchemeModelTest, DeletingOneEndOfARelationDeletesTheOther) {
  for (int which = 0; which < 3; ++which) {
    root->ClearChildren();
    BuildRelation();
    TKxSchemeElementCustom* doomed[] = {order, begin, end};
    // Deleting the order box removes the begin point inside it, which in turn takes the end point
    // out of the other box. Just the client box is left, while deleting either point leaves both
    // boxes.
    manager.DeleteElement(*root, doomed[which]);
    EXPECT_EQ(client->ChildCount(), 0) << which;
    EXPECT_EQ(root->ChildCount(), which == 0 ? 1 : 2) << which;
    // In the first round the order box itself has been deleted, so its pointer must not be read.
    if (which != 0) {
      EXPECT_EQ(order->ChildCount(), 0) << which;
    }
  }
  // Null is accepted and does nothing.
  manager.DeleteElement(*root, nullptr);
}

TEST_F(SchemeModelTest, DamagedLinksNeverFreeAnElementTwice) {
  // Points linked to themselves, to their own box and to the box above, and a pair inside one box.
  BuildRelation();
  auto self = manager.NewElement(skRelationPoint1);
  // The cast goes to the common base of the point kinds, which holds the link. A point linked to
  // itself must not be deleted a second time as its own partner.
  static_cast<TKxSchemeEntityCutomPoint&>(*self->Entity).LinkedId = self->Id;
  Place(std::move(self), order);
  auto toBox = manager.NewElement(skRelationPoint2);
  static_cast<TKxSchemeEntityCutomPoint&>(*toBox->Entity).LinkedId = order->Id;
  Place(std::move(toBox), order);
  TKxSchemeElementCustom* holder = Place(manager.NewTextElement(), order);
  auto toTop = manager.NewElement(skRelationPoint1);
  // Links to a box two levels above, which is already being deleted when this point's turn comes.
  static_cast<TKxSchemeEntityCutomPoint&>(*toTop->Entity).LinkedId = order->Id;
  Place(std::move(toTop), holder);
  // Both ends share one box, so deleting that box meets each of them as a child and again as the
  // partner of the other.
  auto pair = manager.NewRelationPoints(fx.Order->IDT, fx.OrderClient->IDA, 0);
  Place(std::move(pair.Begin), client);
  Place(std::move(pair.End), client);

  // The links of the three odd points lead back into the subtree being deleted. The client box had
  // three children: the end of the first relation goes with its begin, and the pair remains.
  manager.DeleteElement(*root, order);
  EXPECT_EQ(root->ChildCount(), 1);
  EXPECT_EQ(root->GetChild(1), client);
  EXPECT_EQ(client->ChildCount(), 2);  // the pair inside Клиент was not linked to Заказ
  manager.DeleteElement(*root, client);
  EXPECT_EQ(root->ChildCount(), 0);
  // The root is kept: only its children go.
  Place(manager.NewTextElement());
  // The fixture owns the root and the editor relies on a root being there, so deleting it empties
  // it and keeps the object and its name.
  manager.DeleteElement(*root, root.get());
  EXPECT_EQ(root->ChildCount(), 0);
  EXPECT_EQ(root->Name, "Схема"_cp);
}

}  // namespace
}  // namespace kx::test
