#pragma once
// The model analyser (unit "omAnalyser"): findings, called signs, about the current metadata (the
// declaration the global metadata constructor holds) and the engines' statistics counters.
//
// A sign class answers, at class level, Analyse(list): it appends one new sign of the class per finding
// (a class that finds nothing appends nothing). The signs registry lists the classes in the order their
// groups are shown: statistics of the metadata, unused classes, equalities with a logic locker inside a
// class, key uniqueness differing from the ancestor, statistics of the data, objects created per class,
// modifications per attribute. TOmAnalyser.Run clears its list and asks every registered class in that
// order.
//
// A sign has a group caption, a one-line text, a kind word ("info", "hint", "warn"), a description and
// a list of actions; Execute(1) runs its only action where it has one (fix a construction error, reset
// the statistics) and ignores any other id. Signs hold no pointers into the metadata: their owned
// addresses are resolved again on use.
//
// Bad input: a record state outside the map's states raises the out-of-range error naming the table
// ("AType.Attrs.State[IDA]", "Attr.Sockets.State[IDS]", "AType.Resources.State[IDF]").
//
// The data statistics read the published transaction engine (SetOMAnalyserEngine puts another one in
// its place, for tests); without an engine they give nothing. UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "objmodel/meta_addresses.h"
#include "platform/kx_object.h"

namespace kx {

class TDeclaration;
class TMetaConstructor;
class TTransactionEngine;
class TOMSignList;

inline constexpr std::string_view kOMAnalyserChannel = "omAnalyser";
inline constexpr std::string_view kOMSignNotSet = "не задано"_cp;
inline constexpr std::string_view kOMSignKindInfo = "info";
inline constexpr std::string_view kOMSignKindHint = "hint";
inline constexpr std::string_view kOMSignKindWarn = "warn";
inline constexpr int32_t kOMSignFixAction = 1;
inline constexpr std::string_view kOMSignFixCaption = "Исправить"_cp;
inline constexpr std::string_view kOMSignResetCaption = "Сбросить статистику"_cp;
inline constexpr std::string_view kOMSignLineBreak = "\r\n";

inline constexpr std::string_view kOMStatisticsCaption = "Статистика метаданных"_cp;
inline constexpr std::string_view kOMUnusedClassCaption = "Неиспользуемый класс"_cp;
inline constexpr std::string_view kOMUnusedClassDescription = "Класс, не имеющий отношений с другими классами"_cp;
inline constexpr std::string_view kOMLockerEqualCaption = "Передача значения с логической блокировкой внутри класса"_cp;
inline constexpr std::string_view kOMLockerEqualDescription =
    "Обычное равно не опустошает свое значение при потере источника данных. Для получения эффекта потери "
    "значения при снятии флажка  необходимо использовать равно с опустошением в целевом атрибуте."_cp;
inline constexpr std::string_view kOMKeyUniqueCaption =
    "Наличие уникальности ключа списка в предке и отсутствие её у потомка"_cp;
inline constexpr std::string_view kOMKeyUniqueDescription =
    "Данная ситуация допустима, но может являться результатом исправленной ошибки при конструировании "
    "метаданных"_cp;
inline constexpr std::string_view kOMKeyUniqueNoDifference = "ожидалось наличие отличия"_cp;
inline constexpr std::string_view kOMDataInfoCaption = "Статистика данных"_cp;
inline constexpr std::string_view kOMObjCreatedCaption = "Создано объектов по классам"_cp;
inline constexpr std::string_view kOMAttrModifyCaption = "Модификации атрибута"_cp;
// The names of the state tables in the out-of-range errors.
inline constexpr std::string_view kOMAttrStateTable = "AType.Attrs.State[IDA]";
inline constexpr std::string_view kOMSocketStateTable = "Attr.Sockets.State[IDS]";
inline constexpr std::string_view kOMResourceStateTable = "AType.Resources.State[IDF]";
// Our own: the element a fix names is no longer in the metadata; the fixes need metadata construction's
// constructor.
inline constexpr std::string_view kOMSignElementGone = "Элемент метаданных не найден: "_cp;
inline constexpr std::string_view kOMNoMetaConstructor = "Конструктор метаданных не создан"_cp;

class TOMSignAction : public TObject {
  KX_CLASS(TOMSignAction, TObject)
 public:
  TOMSignAction(int32_t id, std::string_view caption) : Id(id), Caption(caption) {}
  int32_t Id;
  std::string Caption;
};

// Owning, 1-based.
class TOMSignActionList {
 public:
  TOMSignAction& Add(int32_t id, std::string_view caption);
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  // Raises the list-index error outside 1..count.
  TOMSignAction& GetItem(int32_t index) const;

 private:
  std::vector<std::unique_ptr<TOMSignAction>> items_;
};

class TOMSign : public TObject {
  KX_CLASS(TOMSign, TObject)
 public:
  TOMSign() = default;
  TOMSign(const TOMSign&) = delete;
  TOMSign& operator=(const TOMSign&) = delete;

  // ---- virtual operations, in slot order (Analyse is class-level: TOMSignClass) ----
  virtual std::string GetDescription() const = 0;
  // The group's caption; the base: "не задано".
  virtual std::string GetCaption() const { return std::string(kOMSignNotSet); }
  // The finding's line in the tree; the base: "не задано".
  virtual std::string GetText() const { return std::string(kOMSignNotSet); }
  // The description pane's text: the description.
  virtual std::string GetInfo() const { return GetDescription(); }
  virtual std::string GetKind() const { return std::string(kOMSignKindInfo); }
  // Runs the action of that id; the base does nothing.
  virtual void Execute(int32_t actionId) { (void)actionId; }

  // A new sign of the class, appended to the list (which owns it).
  template <class T>
  static T& CreateIn(TOMSignList& list);
  static std::string_view LineBreak() { return kOMSignLineBreak; }

  TOMSignActionList& Actions() { return actions_; }
  const TOMSignActionList& Actions() const { return actions_; }

 private:
  TOMSignActionList actions_;
};

// A sign about one metadata element; it owns the element's address.
class TOMSignWithAddr : public TOMSign {
  KX_CLASS(TOMSignWithAddr, TOMSign)
 public:
  const TTypeAddr* GetAddr() const { return addr_.get(); }
  // Frees the address it held.
  void SetAddr(std::unique_ptr<TTypeAddr> address) { addr_ = std::move(address); }
  // The address as an attribute or socket address; another kind (or none) raises EInvalidCast.
  const TAttrAddr& AttrAddr() const;
  const TSocketAddr& SocketAddr() const;

 private:
  std::unique_ptr<TTypeAddr> addr_;
};

// Owning, 1-based.
class TOMSignList {
 public:
  TOMSign& Add(std::unique_ptr<TOMSign> sign);
  void Clear() { items_.clear(); }
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  // Raises the list-index error outside 1..count.
  TOMSign& GetItem(int32_t index) const;

 private:
  std::vector<std::unique_ptr<TOMSign>> items_;
};

template <class T>
T& TOMSign::CreateIn(TOMSignList& list) {
  return static_cast<T&>(list.Add(std::make_unique<T>()));
}

// A sign class as the registry holds it: its class and its class-level Analyse.
struct TOMSignClass {
  const TClassInfo* Class = nullptr;
  void (*Analyse)(TOMSignList& list) = nullptr;
};
template <class T>
const TOMSignClass& OMSignClass() {
  static const TOMSignClass entry{&T::StaticClass(), &T::Analyse};
  return entry;
}

// Not owning, 1-based.
class TOMSignRegList {
 public:
  void Register(const TOMSignClass& signClass) { items_.push_back(&signClass); }
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  const TOMSignClass& GetItem(int32_t index) const;

 private:
  std::vector<const TOMSignClass*> items_;
};

// ---- the signs ----

class TOMSignStatistics : public TOMSign {
  KX_CLASS(TOMSignStatistics, TOMSign)
 public:
  static void Analyse(TOMSignList& list);
  std::string GetDescription() const override;
  std::string GetCaption() const override { return std::string(kOMStatisticsCaption); }
  std::string GetText() const override { return std::string(kOMStatisticsCaption); }
  std::string GetKind() const override { return std::string(kOMSignKindInfo); }

  std::string DeclarationGUID;
  uint32_t TypeSlots = 0, DeletedTypes = 0, IconBytes = 0;
  uint32_t AttrBase = 0, AttrBaseDynamic = 0, AttrRedefined = 0, AttrInherited = 0, AttrHoles = 0, AttrDeleted = 0;
  uint32_t SocketBase = 0, SocketDeleted = 0, SocketInherited = 0, SocketHoles = 0;
  uint32_t FormBase = 0, FormInherited = 0, FormRedefined = 0, FormHoles = 0, FormDeleted = 0;
};

class TOMSignUnusedClass : public TOMSignWithAddr {
  KX_CLASS(TOMSignUnusedClass, TOMSignWithAddr)
 public:
  static void Analyse(TOMSignList& list);
  std::string GetDescription() const override;
  std::string GetCaption() const override { return std::string(kOMUnusedClassCaption); }
  std::string GetText() const override { return Text; }
  std::string GetKind() const override { return std::string(kOMSignKindHint); }
  std::string Text;
};

class TOMSignEqualWithLogicBlockInClass : public TOMSignWithAddr {
  KX_CLASS(TOMSignEqualWithLogicBlockInClass, TOMSignWithAddr)
 public:
  static void Analyse(TOMSignList& list);
  std::string GetDescription() const override;
  std::string GetCaption() const override { return std::string(kOMLockerEqualCaption); }
  std::string GetText() const override { return Text; }
  std::string GetKind() const override { return std::string(kOMSignKindWarn); }
  // 1: the calculation becomes the plain equality inside one metadata modification session (not applied
  // when something raises; the error goes on).
  void Execute(int32_t actionId) override;
  std::string Text;
};

class TOMSign_HierListUniqueDifference : public TOMSignWithAddr {
  KX_CLASS(TOMSign_HierListUniqueDifference, TOMSignWithAddr)
 public:
  static void Analyse(TOMSignList& list);
  std::string GetDescription() const override;
  std::string GetCaption() const override { return std::string(kOMKeyUniqueCaption); }
  std::string GetText() const override { return Text; }
  std::string GetKind() const override { return std::string(kOMSignKindHint); }
  // 1: the descendant's KeyUnique becomes its ancestor's (see the rule in om_analyser.cpp); "ожидалось
  // наличие отличия" when the difference has gone.
  void Execute(int32_t actionId) override;
  std::string Text;
};

class TOMSignDataInfo : public TOMSign {
  KX_CLASS(TOMSignDataInfo, TOMSign)
 public:
  static void Analyse(TOMSignList& list);
  std::string GetDescription() const override;
  std::string GetCaption() const override { return std::string(kOMDataInfoCaption); }
  std::string GetText() const override { return std::string(kOMDataInfoCaption); }
  std::string GetKind() const override { return std::string(kOMSignKindInfo); }
  // 1: every statistics counter of the engines and of the current declaration back to 0.
  void Execute(int32_t actionId) override;

  uint32_t ObjectsTotal = 0, ModifySessions = 0, ReadSessions = 0, Transactions = 0, LastTransactionNumber = 0,
           ObjectsCreated = 0, ActionsExecuted = 0, DatabaseState = 0;
};

class TOMSignDObjCreated : public TOMSignWithAddr {
  KX_CLASS(TOMSignDObjCreated, TOMSignWithAddr)
 public:
  static void Analyse(TOMSignList& list);
  std::string GetDescription() const override;
  std::string GetCaption() const override { return std::string(kOMObjCreatedCaption); }
  std::string GetText() const override { return Text; }
  std::string GetKind() const override { return std::string(kOMSignKindInfo); }
  uint32_t Created = 0;
  std::string Text;
};

class TOMSignAttrModify : public TOMSignWithAddr {
  KX_CLASS(TOMSignAttrModify, TOMSignWithAddr)
 public:
  static void Analyse(TOMSignList& list);
  std::string GetDescription() const override { return std::string(); }
  std::string GetCaption() const override { return std::string(kOMAttrModifyCaption); }
  std::string GetText() const override { return Text; }
  std::string GetKind() const override { return std::string(kOMSignKindInfo); }
  uint32_t Begun = 0, Applied = 0;
  std::string Text;
};

// ---- the analyser ----

class TOmAnalyser {
 public:
  // Clears the list, then Analyse of every registered class in registration order.
  void Run();
  TOMSignList& Signs() { return signs_; }

 private:
  TOMSignList signs_;
};

// The signs registry (none outside the unit's life).
TOMSignRegList* OMSignRegistry();
// The unit's start: the log channel "omAnalyser", the registry with the seven classes in order. The end
// frees both. A second start does nothing.
void StartOMAnalyserUnit();
void EndOMAnalyserUnit();

// The declaration the analyser reads: the global metadata constructor's current one; none when there
// is no constructor or it holds none.
TDeclaration* OMAnalyserDeclaration();
// The engine the data statistics read: the one set here, else the published one. Gives back the one
// it replaces.
TTransactionEngine* SetOMAnalyserEngine(TTransactionEngine* engine);
TTransactionEngine* OMAnalyserEngine();

}  // namespace kx
