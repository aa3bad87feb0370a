#pragma once
// A small object model and stored data for the reference selector, its filters and the key search: the
// test declaration (objmodel/tests) with the classes below, the test constructor answering relations,
// far ends and sortings, and a data engine over a personal store in a temporary folder.
//
//   "Регион"  5 "Название", 6 "Клиенты" (the other end of the clients' region)
// The root object ("Суперкласс") keeps the regions in 41 "Регионы".
//   "Клиент"  5 "Имя" (string), 6 "Регион" (-> Регион), 7 "Заказы" (list of orders, the other end of the
//             orders' client references), 8 "ЗаказыПоНомеру" (sorting of 7 by the order's number, unique key)
//   "ВИП"     below "Клиент"
//   "Папка"   hierarchical: 4 "суперобъект", 5 "Дети" (its sub-object list), 6 "Основа" (-> Папка),
//             7 "Производные" (the other end of 6)
//   "Договор" 5 "Заказ" (-> Заказ, the other end of the order's accordance reference)
//   "Каталог" 5 "Клиенты" (list of clients), 6 "ПоИмени" (sorting of 5 by the client's name)
//   "Заказ"   the owner of the references under test; see the kOrder* numbers.
//
// Objects: regions 100, 101; clients 200 "Иванов" (region 100), 201 "Иваненко" (region 101),
// 202 "Петров", 203 "Smith" (a ВИП); folders 400 (children: 401; Основа 402), 401 (parent 400), 402;
// contracts 500 (bound to order 300), 501; catalog 600 (clients 200-203 in both lists); order 300
// (the owner).
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <utility>
#include <memory>
#include <string>
#include <string_view>

#include "engine/dobj_trash.h"
#include "engine/struct_val.h"
#include "engine/tests/relation_back_list.h"
#include "engine/tests/view_session.h"
#include "functionals/in_direct_func.h"
#include "functionals/out_equal_funcs.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "values/atoms.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx::testing {

// Attributes of "Заказ".
inline constexpr int32_t kOrderNumber = 5, kOrderBuyer = 6, kOrderClient = 7, kOrderFolder = 8,
                         kOrderRegion = 9, kOrderStockRegion = 10, kOrderContract = 11, kOrderTransfer = 12,
                         kOrderReceiver = 13, kOrderAddressee = 14, kOrderStock = 15, kOrderGoods = 16,
                         kOrderCatalog = 17, kOrderManager = 18, kOrderAssigned = 19, kOrderItems = 20,
                         kOrderSides = 21, kOrderCode = 22, kOrderMark = 23, kOrderMarkCopy = 24,
                         kOrderCycle1 = 25, kOrderCycle2 = 26, kOrderSpecial = 27, kOrderRegionClient = 28,
                         kOrderEmbedded = 29, kOrderPeriod = 30;
inline constexpr int32_t kClientName = 5, kClientRegion = 6, kClientOrders = 7, kClientOrdersByNumber = 8;
inline constexpr int32_t kFolderChildren = 5, kFolderBase = 6, kFolderDerived = 7;
inline constexpr int32_t kContractOrder = 5;
inline constexpr int32_t kRegionClients = 6;
inline constexpr int32_t kCatalogClients = 5, kCatalogByName = 6;
// The root lists of each class (the other end of "суперобъект" in the root object).
inline constexpr int32_t kRootClients = 40, kRootRegions = 41, kRootContracts = 42, kRootOrders = 43,
                         kRootCatalogs = 44, kRootTrash = 50;
inline constexpr uint32_t kRegion1 = 100, kRegion2 = 101, kClient1 = 200, kClient2 = 201, kClient3 = 202,
                          kVip = 203, kFolder1 = 400, kFolder2 = 401, kFolder3 = 402, kContractBound = 500,
                          kContractFree = 501, kCatalog = 600, kOrder = 300;

struct TRvsDeclaration : TTestDeclaration {
  TType* Region = nullptr;
  TType* Client = nullptr;
  TType* Vip = nullptr;
  TType* Folder = nullptr;
  TType* Contract = nullptr;
  TType* Catalog = nullptr;
  TType* Order = nullptr;

  TTypes& Types() { return Decl->Types(); }
  TAttr& OrderAttr(int32_t ida) { return *Order->GetAttr(ida); }

  static TAttr* Ref(TType& owner, std::string_view name, TType* target) {
    TAttr* attr = AddTestAttr(owner, name, target);
    attr->Physic = PhysOutside;
    return attr;
  }
  static TAttr* RefList(TType& owner, std::string_view name, TType* target) {
    TAttr* attr = AddTestAttr(owner, name, target);
    attr->Physic = PhysElementList2Outside;
    return attr;
  }
  static TSocket* Socket(TAttr& attr, uint8_t kind, uint8_t vector, uint8_t funcKind = 0, int32_t mode = 0) {
    TSocket* socket = AddTestSocket(attr);
    socket->Kind = kind;
    socket->Vector = vector;
    socket->FuncKind = funcKind;
    socket->FuncParam = mode;
    return socket;
  }

  TRvsDeclaration() {
    TDeclaration& d = *Decl;
    TType* stdClass = Types().GetStandardClassRoot();
    Types().GetClassRoot()->GetAttr(kIdaObject)->Physic = PhysOutside;
    TAttr* super = stdClass->GetAttr(kIdaSuperObject);
    super->Physic = PhysOutside;
    super->X1 = RelationWord(kRelRoleBase, 0, rkInternal, 1);
    auto userClass = [&](std::string_view name, TType* ancestor) {
      TType* type = AddTestType(d, name, tkClass, ancestor);
      InheritAttrs(*type, *ancestor);
      return type;
    };
    TType* text = Types().GetStringType();

    Region = userClass("Регион"_cp, stdClass);
    AddTestAttr(*Region, "Название"_cp, text);

    Client = userClass("Клиент"_cp, stdClass);
    AddTestAttr(*Client, "Имя"_cp, text);
    Ref(*Client, "Регион"_cp, Region)->X1 = RelationWord(kRelRoleBase, 0, rkSingle, 1);
    TAttr* orders = RefList(*Client, "Заказы"_cp, nullptr);  // typed once "Заказ" exists
    orders->X1 = RelationWord(kRelRoleBase, 1, rkSingle, 2);
    TAttr* byNumber = RefList(*Client, "ЗаказыПоНомеру"_cp, nullptr);
    byNumber->KeyType = text;
    byNumber->X1 = RelationWord(kRelRoleSorting, 0, 0, 0);
    byNumber->SetOption(kOptKeyUnique, true);
    Vip = userClass("ВИП"_cp, Client);
    // The root object's list of regions sits where the regions' super-object relation says.
    TType* superclass = Types().GetSuperclassType();
    while (superclass->Attrs().GetCount() < kRootRegions - 1) {
      TAttrRec hole;
      hole.State = amrsHole;
      superclass->Attrs().Add(hole);
    }
    RefList(*superclass, "Регионы"_cp, Region);
    // The trash of deleted objects, clear of the root lists that the tests expect absent.
    while (superclass->Attrs().GetCount() < kRootTrash - 1) {
      TAttrRec hole;
      hole.State = amrsHole;
      superclass->Attrs().Add(hole);
    }
    TAttr* trash = AddTestAttr(*superclass, "_____dobjtrash", Types().GetClassRoot());
    trash->Physic = PhysElementList2Outside;
    trash->GUID = std::string(kDObjTrashAttrGUID);
    RefList(*Region, "Клиенты"_cp, Client);

    Folder = userClass("Папка"_cp, stdClass);
    RefList(*Folder, "Дети"_cp, Folder);
    Ref(*Folder, "Основа"_cp, Folder)->X1 = RelationWord(kRelRoleBase, 0, rkSingle, 1);
    RefList(*Folder, "Производные"_cp, Folder);
    Folder->InternalRelAttr = super;

    Contract = userClass("Договор"_cp, stdClass);
    TAttr* contractOrder = Ref(*Contract, "Заказ"_cp, nullptr);

    Catalog = userClass("Каталог"_cp, stdClass);
    RefList(*Catalog, "Клиенты"_cp, Client);
    TAttr* byName = RefList(*Catalog, "ПоИмени"_cp, Client);
    byName->KeyType = text;
    byName->X1 = RelationWord(kRelRoleSorting, 0, 0, 0);

    Order = userClass("Заказ"_cp, stdClass);
    orders->AType = Order;
    byNumber->AType = Order;
    contractOrder->AType = Order;
    AddTestAttr(*Order, "Номер"_cp, text);                                                // 5
    Ref(*Order, "Покупатель"_cp, Client)->X1 = RelationWord(kRelRoleBase, 0, rkSingle, 1);  // 6
    Ref(*Order, "Клиент"_cp, Client);                                                    // 7
    Ref(*Order, "Папка"_cp, Folder);                                                     // 8
    Ref(*Order, "Регион"_cp, Region)->SetCalcFunc(new TInFunc_Direct);                   // 9
    Ref(*Order, "Склад-регион"_cp, Region);                                              // 10
    Ref(*Order, "Договор"_cp, Contract)->X1 = RelationWord(kRelRoleBase, 0, rkAccordance, 1);  // 11
    TAttr* transfer = Ref(*Order, "Передача"_cp, Client);                                // 12
    transfer->Physic = PhysArrayOutside;
    transfer->ElementCount = 2;
    transfer->X1 = RelationWord(kRelRoleBase, 0, rkTransfer, 1);
    Ref(*Order, "Получатель"_cp, Client);                                                // 13
    Ref(*Order, "Адресат"_cp, Client)->SetCalcFunc(new TInFunc_Direct);                  // 14
    Ref(*Order, "Склад"_cp, Client);                                                     // 15
    Ref(*Order, "Товар"_cp, Client);                                                     // 16
    Ref(*Order, "Каталог"_cp, Catalog);                                                  // 17
    Ref(*Order, "Менеджер"_cp, Client);                                                  // 18
    Ref(*Order, "Назначенный"_cp, Client);                                               // 19
    RefList(*Order, "Позиции"_cp, Client);                                               // 20
    TAttr* sides = Ref(*Order, "Стороны"_cp, Client);                                    // 21
    sides->Physic = PhysArrayOutside;
    sides->ElementCount = 2;
    sides->X1 = RelationWord(kRelRoleBase, 0, rkSingle, 1);
    AddTestAttr(*Order, "Код"_cp, text);                                                 // 22
    Ref(*Order, "Метка"_cp, Client);                                                     // 23
    Ref(*Order, "Копия метки"_cp, Client)->SetCalcFunc(new TInFunc_Direct);              // 24
    Ref(*Order, "Цикл1"_cp, Client)->SetCalcFunc(new TInFunc_Direct);                    // 25
    Ref(*Order, "Цикл2"_cp, Client)->SetCalcFunc(new TInFunc_Direct);                    // 26
    Ref(*Order, "Особый"_cp, Client)->VTL_LEGAL.Add(Vip);                                // 27
    Ref(*Order, "Клиент региона"_cp, Client);                                            // 28
    AddTestAttr(*Order, "Вложенный клиент"_cp, Client)->Physic = PhysSimple;              // 29, embedded
    TAttr* period = AddTestAttr(*Order, "Период"_cp, Types().GetDateType());              // 30, a date range
    period->Physic = PhysInterval;
    period->Exactness = 3;  // days
    BuildSockets();
  }

  // Main sockets that read a value (GetA, GetS: an outgoing main socket of the source attribute).
  TSocket* ReadFrom(int32_t ida, int32_t sourceIda, int32_t mode) {
    TSocket* out = Socket(OrderAttr(sourceIda), skMain, svOut);
    TSocket* in = Socket(OrderAttr(ida), skMain, svIn, 2, mode);
    in->GetA = &OrderAttr(sourceIda);
    in->GetS = out;
    return in;
  }

  TSocket* RegionTransport = nullptr;  // on "Клиент региона": the client's region copied into "Регион"
  TSocket* RegionTarget = nullptr;     // its incoming socket on "Регион"
  TSocket* ReceiverOut = nullptr;      // "Получатель" passed directly into "Адресат"
  TSocket* AddresseeIn = nullptr;
  TSocket* MarkOut = nullptr;  // "Метка" passed directly into "Копия метки", which is fed by a text
  TSocket* MarkCopyIn = nullptr;
  TSocket* Cycle1Out = nullptr;  // "Цикл1" and "Цикл2" passed directly into each other
  TSocket* Cycle2Out = nullptr;
  TSocket* Cycle1In = nullptr;
  TSocket* Cycle2In = nullptr;
  TSocket* GoodsSource = nullptr;  // "Товар" takes its value from the list of the catalog
  TSocket* RegionClimb = nullptr;  // from a client's region down to the order's stock region

  // Passes `from` directly into `to` (the far socket: calculating functional, link mode 2).
  std::pair<TSocket*, TSocket*> Direct(int32_t from, int32_t to) {
    TSocket* in = Socket(OrderAttr(to), skMain, svIn, 2, 2);
    TSocket* out = Socket(OrderAttr(from), skMain, svOut);
    out->SetA = &OrderAttr(to);
    out->SetS = in;
    return {out, in};
  }

  void BuildSockets() {
    // Fixed by the calculating functional: "Менеджер" reads "Назначенный".
    ReadFrom(kOrderManager, kOrderAssigned, 2);
    // "Регион" is fixed by "Склад-регион" and fed from the chosen client's region.
    ReadFrom(kOrderRegion, kOrderStockRegion, 3);
    RegionTarget = Socket(OrderAttr(kOrderRegion), skMain, svIn, 2, 2);
    RegionTransport = Socket(OrderAttr(kOrderRegionClient), skTrpGet, svOut);
    RegionTransport->GetA = Client->GetAttr(kClientRegion);
    RegionTransport->SetA = &OrderAttr(kOrderRegion);
    RegionTransport->SetS = RegionTarget;
    RegionTarget->GetA = &OrderAttr(kOrderRegionClient);
    RegionTarget->GetS = RegionTransport;
    // "Адресат" takes "Получатель" and is fixed by "Склад".
    std::tie(ReceiverOut, AddresseeIn) = Direct(kOrderReceiver, kOrderAddressee);
    ReadFrom(kOrderAddressee, kOrderStock, 3);
    // "Копия метки" takes "Метка" and is fixed by a text, which names no object.
    std::tie(MarkOut, MarkCopyIn) = Direct(kOrderMark, kOrderMarkCopy);
    ReadFrom(kOrderMarkCopy, kOrderCode, 3);
    std::tie(Cycle1Out, Cycle2In) = Direct(kOrderCycle1, kOrderCycle2);
    std::tie(Cycle2Out, Cycle1In) = Direct(kOrderCycle2, kOrderCycle1);
    Cycle1In->GetA = &OrderAttr(kOrderCycle2);
    Cycle2In->GetA = &OrderAttr(kOrderCycle1);
    // "Товар" is chosen from the clients of the order's catalog.
    TSocket* catalogList = Socket(OrderAttr(kOrderCatalog), skTrpGet, svOut);
    catalogList->GetA = Catalog->GetAttr(kCatalogClients);
    GoodsSource = Socket(OrderAttr(kOrderGoods), skMain, svIn, 2, 4);
    GoodsSource->GetA = &OrderAttr(kOrderCatalog);
    GoodsSource->GetS = catalogList;
    // A client's region feeds its orders' "Склад-регион" (link mode 2): choosing among regions climbs to
    // the clients of the order's own stock region.
    TSocket* stock = Socket(OrderAttr(kOrderStockRegion), skMain, svIn, 2, 2);
    TSocket* stockLink = Socket(OrderAttr(kOrderStockRegion), skTrpSet, svOut);
    stockLink->SetA = &OrderAttr(kOrderStockRegion);
    stockLink->SetS = stock;
    RegionClimb = Socket(*Client->GetAttr(kClientRegion), skMain, svOut);
    RegionClimb->SetA = Client->GetAttr(kClientOrders);
    RegionClimb->SetS = stockLink;
    // "Стороны": element 2 is linked to the order as an object through an equality parameter.
    TSocket* equal = Socket(OrderAttr(kOrderSides), skMain, svOut);
    equal->SetOutFunc(new TOutFunc_AtomEqualContext);
    equal->SetA = &OrderAttr(kOrderSides);
    equal->SetS = Socket(OrderAttr(kOrderSides), skMain, svIn);
    TSocket* param = Socket(OrderAttr(kOrderSides), skParam, svIn);
    param->Elem = 2;
    param->SetA = Types().GetClassRoot()->GetAttr(kIdaObject);
    param->SetS = equal;
    // A client's "Заказы" is the other end of the orders' "Покупатель": writing or clearing an order's
    // buyer puts the order into that client's list or takes it out; a deleted order's buyer is hidden
    // (the default for that end of a relation), which takes it out as well.
    WireRelationBackList(OrderAttr(kOrderBuyer), *Client->GetAttr(kClientOrders));
    OrderAttr(kOrderBuyer).DelTrigger = 5;
  }
};

// The declaration, its constructor published, and a started engine with the objects above.
class TRvsModel {
 public:
  TRvsModel() : TRvsModel(std::string(), true) {}
  // Over the personal store in the folder (Windows-1251; empty: a temporary one); `fill` writes the
  // objects above, which a store made before already holds.
  TRvsModel(const std::string& folder, bool fill) : constructor(d.Decl.get()), published(&constructor) {
    RegisterEngineLibrary(startup);
    RegisterTestActionClasses({&TWorkAction::StaticClass()});
    // The personal store lives in the working folder.
    if (!folder.empty()) platform::SetWorkingFolder(folder);
    engine = MakeViewEngine(TServiceKind::Personal,
                            folder.empty() ? platform::Utf8ToCp1251(tmp.Path().string()) : folder, *d.Decl);
    engine->Start(false, false, true, false);
    FillConstructor();
    if (fill) Modify([&] { FillData(); });
  }
  ~TRvsModel() {
    CloseViewEngine(engine);
  }
  TRvsModel(const TRvsModel&) = delete;
  TRvsModel& operator=(const TRvsModel&) = delete;

  void Modify(const std::function<void()>& work) { ModifyIn(*engine, work); }
  void Read(const std::function<void()>& work) { ReadIn(*engine, work); }

  static std::unique_ptr<TAtomDataAddr> Addr(uint32_t ido) { return TAtomDataAddr::CreateForObject(ido); }
  static std::unique_ptr<TAtomPath> Path(std::initializer_list<std::pair<int32_t, int32_t>> items) {
    auto path = std::make_unique<TAtomPath>();
    for (const auto& [ida, element] : items) path->Add(static_cast<uint32_t>(ida), static_cast<uint32_t>(element));
    return path;
  }
  static std::unique_ptr<TStructValEx> View(uint32_t ido) { return TStructValEx::CreateById(ido); }

  static void SetRef(TStructValEx& view, int32_t ida, uint32_t ido, int32_t element = 0) {
    TAtomVal value(TAtomDataAddr::CreateForObject(ido), nullptr);
    view.WriteValue(ida, element, &value);
  }
  static void SetText(TStructValEx& view, int32_t ida, std::string_view text) {
    TAtomVal value(std::make_unique<TAtomString>(text), nullptr);
    view.WriteValue(ida, 0, &value);
  }
  // Inserts the object (with the key, when given) into a list kept in list storage.
  static void AddToList(TStructValEx& view, int32_t ida, uint32_t ido, const TAtomValue* key = nullptr) {
    std::unique_ptr<TCustomVal> value = view.GetAttrVal(ida, 0);
    auto* list = dynamic_cast<TListVal*>(value.get());
    ASSERT_NE(list, nullptr);
    list->Insert(key, *TAtomDataAddr::CreateForObject(ido));
    view.WriteValue(ida, 0, list);
  }
  static std::unique_ptr<TStructValEx> New(TType* type, uint32_t ido) {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateNewObject(type, ido);
    TAtomVal typeValue(std::make_unique<TAtomFloat>(type->IDT), nullptr);
    view->WriteValue(kIdaType, 0, &typeValue);
    return view;
  }

  TempFolder tmp;
  TRvsDeclaration d;
  TTestConstructor constructor;
  TScopedMetaConstructor published;
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;

 private:
  void FillConstructor() {
    auto& c = constructor;
    const int32_t client = d.Client->IDT, order = d.Order->IDT, folder = d.Folder->IDT;
    c.Opposite[{client, kIdaSuperObject}] = kRootClients;
    c.Opposite[{d.Vip->IDT, kIdaSuperObject}] = kRootClients;
    c.Opposite[{d.Region->IDT, kIdaSuperObject}] = kRootRegions;
    c.Opposite[{d.Contract->IDT, kIdaSuperObject}] = kRootContracts;
    c.Opposite[{order, kIdaSuperObject}] = kRootOrders;
    c.Opposite[{d.Catalog->IDT, kIdaSuperObject}] = kRootCatalogs;
    c.Opposite[{folder, kIdaSuperObject}] = kFolderChildren;
    c.Opposite[{folder, kFolderBase}] = kFolderDerived;
    c.Opposite[{order, kOrderBuyer}] = kClientOrders;
    c.Opposite[{order, kOrderSides}] = kClientOrders;
    c.Opposite[{order, kOrderContract}] = kContractOrder;
    c.Opposite[{client, kClientRegion}] = kRegionClients;
    // The clients' orders sorted by number: unique keys.
    c.SortingBase[{client, kClientOrdersByNumber}] = kClientOrders;
    c.SortingKey[{client, kClientOrdersByNumber}] = kOrderNumber;
    TSortingInfo byNumber;
    byNumber.KeyClass = d.Order;
    byNumber.KeyAttr = d.Order->GetAttr(kOrderNumber);
    c.Sortings[{client, kClientOrders, kOrderNumber, 0}] = byNumber;
    // The catalog's clients sorted by name.
    TSortingInfo byName;
    byName.KeyClass = d.Client;
    byName.KeyAttr = d.Client->GetAttr(kClientName);
    byName.SortingAttr = d.Catalog->GetAttr(kCatalogByName);
    c.Sortings[{d.Catalog->IDT, kCatalogClients, kClientName, 0}] = byName;
    c.FarEnds[{order, kOrderReceiver, d.ReceiverOut->IDS}] = {&d.OrderAttr(kOrderAddressee), d.AddresseeIn};
    c.FarEnds[{order, kOrderMark, d.MarkOut->IDS}] = {&d.OrderAttr(kOrderMarkCopy), d.MarkCopyIn};
    c.FarEnds[{order, kOrderCycle1, d.Cycle1Out->IDS}] = {&d.OrderAttr(kOrderCycle2), d.Cycle2In};
    c.FarEnds[{order, kOrderCycle2, d.Cycle2Out->IDS}] = {&d.OrderAttr(kOrderCycle1), d.Cycle1In};
  }

  void FillData() {
    New(d.Types().GetSuperclassType(), kRootObjectId);
    SetText(*New(d.Region, kRegion1), 5, "Север"_cp);
    SetText(*New(d.Region, kRegion2), 5, "Юг"_cp);
    const std::pair<uint32_t, std::string_view> clients[] = {
        {kClient1, "Иванов"_cp}, {kClient2, "Иваненко"_cp}, {kClient3, "Петров"_cp}, {kVip, "Smith"}};
    std::unique_ptr<TStructValEx> catalog = New(d.Catalog, kCatalog);
    for (const auto& [ido, name] : clients) {
      std::unique_ptr<TStructValEx> client = New(ido == kVip ? d.Vip : d.Client, ido);
      SetText(*client, kClientName, name);
      AddToList(*catalog, kCatalogClients, ido);
      TAtomString key(name);
      AddToList(*catalog, kCatalogByName, ido, &key);
    }
    std::unique_ptr<TStructValEx> first = View(kClient1);
    SetRef(*first, kClientRegion, kRegion1);
    AddToList(*first, kClientOrders, kOrder);
    TAtomString number("N1");
    AddToList(*first, kClientOrdersByNumber, kOrder, &number);
    SetRef(*View(kClient2), kClientRegion, kRegion2);

    std::unique_ptr<TStructValEx> folder1 = New(d.Folder, kFolder1);
    std::unique_ptr<TStructValEx> folder2 = New(d.Folder, kFolder2);
    New(d.Folder, kFolder3);
    SetRef(*folder2, kIdaSuperObject, kFolder1);
    AddToList(*folder1, kFolderChildren, kFolder2);
    SetRef(*folder1, kFolderBase, kFolder3);

    SetRef(*New(d.Contract, kContractBound), kContractOrder, kOrder);
    New(d.Contract, kContractFree);

    std::unique_ptr<TStructValEx> order = New(d.Order, kOrder);
    SetText(*order, kOrderNumber, "N1");
    SetRef(*order, kOrderClient, kClient1);
    SetRef(*order, kOrderStockRegion, kRegion1);
    SetRef(*order, kOrderRegion, kRegion1);  // as the direct functional computed it
    SetRef(*order, kOrderTransfer, kClient2, 2);
    SetRef(*order, kOrderStock, kClient1);
    SetRef(*order, kOrderCatalog, kCatalog);
    SetRef(*order, kOrderAssigned, kClient1);
    SetRef(*order, kOrderSides, kClient2, 2);
    SetText(*order, kOrderCode, "X");
  }
};

}  // namespace kx::testing
