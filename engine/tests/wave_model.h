#pragma once
// A small model for the propagation tests, the crash writer and the benchmark: the view declaration
// (engine/tests/view_declaration.h) with one type more, whose sockets each test wires itself.
//
//   39 "Расчет" : "Стандартный класс"; IDA 1-4 inherited, then
//        5 "Сумма" (Число; the source)             6 "Итог" (Число; a probe Calc functional)
//        7 "Ряд" (an array of three Число; probe)   8 "Зависимые" (a list of references kept outside)
//        9 "Источник" (a reference to "Расчет")    10 "Метка" (Число; a probe Init functional)
//       11 "Копия" (Число; a probe Calc functional)
//
// TWaveProbe is the test incoming functional: it notes every run (object, attribute, element, mode, the
// class of the impulse data and the value it carries) and takes the carried value as the new value (a
// direct impulse's new value, a data impulse's value of a reset phase, an unset phase's data clears).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_library.h"
#include "engine/exec_records.h"
#include "engine/incoming_funcs.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_declaration.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "objmodel/func_manager.h"
#include "objmodel/modifiers.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {

inline constexpr int32_t kWaveSum = 5, kWaveTotal = 6, kWaveRow = 7, kWaveDeps = 8, kWaveSource = 9, kWaveMark = 10,
                         kWaveCopy = 11;

struct TWaveNote {
  uint32_t Ido = 0;
  int32_t Ida = 0;
  int32_t Element = 0;
  uint8_t Mode = 0;
  std::string Data;  // "none", "direct", "data", "event", "insert", "delete"
  uint8_t Phase = 0;  // of data and event impulses
  long double Value = -1;  // -1: no value
};

inline std::vector<TWaveNote>& WaveNotes() {
  static std::vector<TWaveNote> notes;
  return notes;
}

// The number a view holds; -1 for none or an empty one, -2 for a value that is not a number.
inline long double WaveNumber(const TCustomVal* value) {
  if (!value || value->IsEmpty()) return -1;
  const auto* atom = dynamic_cast<const TAtomVal*>(value);
  if (!atom || !dynamic_cast<const TAtomFloat*>(TAtomVal::GetValue(atom))) return -2;
  return TAtomVal::GetValFloat(value, -1);
}

class TWaveProbe : public TCalcIncomingFunc {
  KX_CLASS(TWaveProbe, TCalcIncomingFunc)

 public:
  void CalcResult(TInExec& rec, uint8_t mode) override {
    TWaveNote note;
    auto* object = dynamic_cast<TStructValEx*>(rec.GetExecStruct());
    note.Ido = object && object->GetAddr() ? object->GetAddr()->GetObjectID() : 0;
    note.Ida = rec.GetExecAttr()->IDA;
    note.Element = rec.GetElemNum();
    note.Mode = mode;
    TIncomingImpulse* impulse = rec.GetInImpulse();
    TInImpulseData* data = impulse ? impulse->Data : nullptr;
    const TCustomVal* value = nullptr;
    bool clear = false;
    if (!data) {
      note.Data = "none";
    } else if (auto* direct = dynamic_cast<TDirectIID*>(data)) {
      note.Data = "direct";
      value = TValRef::GetVal(direct->Third.get());
    } else if (auto* urdata = dynamic_cast<TURDataIID*>(data)) {
      note.Data = "data";
      note.Phase = urdata->EventCode;
      value = TValRef::GetVal(urdata->First());
      clear = urdata->EventCode == wpUnset;
    } else if (auto* event = dynamic_cast<TUREventIID*>(data)) {
      note.Data = "event";
      note.Phase = event->EventCode;
      if (auto* full = dynamic_cast<TFullIncomingImpulse*>(impulse)) value = TValRef::GetVal(full->Value.get());
    } else if (dynamic_cast<TListInsertIID*>(data)) {
      note.Data = "insert";
    } else if (dynamic_cast<TListDeleteIID*>(data)) {
      note.Data = "delete";
    } else {
      note.Data = "other";
    }
    note.Value = WaveNumber(value);
    WaveNotes().push_back(note);
    TSingleModifier* single = rec.GetSingleModifier();
    if (!single || note.Data == "event") return;
    if (value && note.Value != -2)
      single->SetNewValue(value->Clone(true));
    else if (clear && single->GetNewValue())
      single->GetNewValue()->MakeEmpty();
  }
};

struct TWaveDeclaration : TViewDeclaration {
  TType* Calc = nullptr;
  TWaveDeclaration() {
    TDeclaration& d = *Decl;
    TTypes& types = d.Types();
    Calc = AddTestType(d, "Расчет"_cp, tkClass, types.GetStandardClassRoot());
    InheritAttrs(*Calc, *types.GetStandardClassRoot());
    AddTestAttr(*Calc, "Сумма"_cp, types.GetNumberType());
    AddTestAttr(*Calc, "Итог"_cp, types.GetNumberType())->SetCalcFunc(new TWaveProbe);
    TAttr* row = AddTestAttr(*Calc, "Ряд"_cp, types.GetNumberType());
    row->Physic = PhysArray;
    row->ElementCount = 3;
    row->SetCalcFunc(new TWaveProbe);
    AddTestAttr(*Calc, "Зависимые"_cp, Calc)->Physic = PhysElementList2Outside;
    AddTestAttr(*Calc, "Источник"_cp, Calc)->Physic = PhysOutside;
    AddTestAttr(*Calc, "Метка"_cp, types.GetNumberType())->SetInitFunc(new TWaveProbe);
    AddTestAttr(*Calc, "Копия"_cp, types.GetNumberType())->SetCalcFunc(new TWaveProbe);
  }
  TAttr& Attr(int32_t ida) const { return *Calc->GetAttr(ida); }
  // A socket of the attribute: kind, vector, options, the functional kind it feeds and its parameter.
  TSocket& Socket(int32_t ida, uint8_t kind, uint8_t vector, std::initializer_list<int> options = {},
                  uint8_t funcKind = 0, int32_t param = 1) {
    TSocket* socket = AddTestSocket(Attr(ida));
    socket->Kind = kind;
    socket->Vector = vector;
    for (int option : options) socket->SetOption(option, true);
    socket->FuncKind = funcKind;
    socket->FuncParam = param;
    return *socket;
  }
  // An outgoing main socket of the source feeding the dependant's incoming main socket on the same object.
  TSocket& Feed(int32_t from, int32_t to, uint8_t funcKind = 2, std::initializer_list<int> options = {2}) {
    TSocket& in = Socket(to, 0, 1, {}, funcKind);
    TSocket& out = Socket(from, 0, 0, options);
    out.SetA = &Attr(to);
    out.SetS = &in;
    return out;
  }
  // An outgoing main socket of the source feeding the dependant attribute of every object its list
  // "Зависимые" names.
  TSocket& FeedOthers(int32_t from, int32_t to) {
    TSocket& in = Socket(to, 0, 1, {}, 2);
    TSocket& link = Socket(kWaveDeps, 3, 0);
    link.SetA = &Attr(to);
    link.SetS = &in;
    TSocket& out = Socket(from, 0, 0, {2});
    out.SetA = &Attr(kWaveDeps);
    out.SetS = &link;
    return out;
  }
  void Sort() {
    for (int32_t ida = 1; ida <= Calc->Attrs().GetCount(); ++ida)
      if (TAttr* attr = Calc->GetAttr(ida)) attr->SortSockets();
  }
};

// The data engine over a personal service in a folder with the wave declaration.
struct TWaveSession {
  TempFolder tmp;
  TWaveDeclaration declaration;
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;

  TWaveSession() {
    RegisterEngineLibrary(startup);
    TFuncManager& registry = TFuncManager::Instance();
    registry.RegisterStandardClasses();
    registry.BindClass(kFuncKindOutgoing, TOutFunc_AtomEqual::StaticClass());
    registry.BindClass(kFuncKindOutgoing, TOutFunc_ListEqual::StaticClass());
    WaveNotes().clear();
  }
  void Start() {
    engine = MakeViewEngine(TServiceKind::Personal, platform::Utf8ToCp1251(tmp.Path().string()), *declaration.Decl);
    engine->Start(false, false, true, false);
  }
  void Stop() {
    CloseViewEngine(engine);
  }
  ~TWaveSession() {
    Stop();
    TFuncManager::Instance().Clear();
  }
  TWaveSession(const TWaveSession&) = delete;
  TWaveSession& operator=(const TWaveSession&) = delete;

  TDataEngine& Data() { return *engine->DataEngine; }

  void Modify(const std::function<void()>& work) { ModifyIn(*engine, work); }
  void Read(const std::function<void()>& work) { ReadIn(*engine, work); }
  // Creates an object of the type inside a modification.
  void Create(uint32_t ido) {
    Modify([&] { Data().CreateDataObjectOfType(declaration.Calc->IDT, ido); });
  }
  void SetNumber(uint32_t ido, int32_t ida, long double value, int32_t element = 0) {
    Modify([&] { SetNumberHere(ido, ida, value, element); });
  }
  // Inside a modify session.
  void SetNumberHere(uint32_t ido, int32_t ida, long double value, int32_t element = 0) {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    TAtomVal atom(std::make_unique<TAtomFloat>(value), nullptr);
    Data().AssignValue(*object, *object->GetAttr(ida), element, &atom, 0, nullptr);
  }
  void SetRefHere(uint32_t ido, int32_t ida, uint32_t target) {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    TAtomVal atom(TAtomDataAddr::CreateForObject(target), nullptr);
    Data().AssignValue(*object, *object->GetAttr(ida), 0, &atom, 0, nullptr);
  }
  // Adds the objects to the list "Зависимые" of the object.
  void AddDependants(uint32_t ido, const std::vector<uint32_t>& dependants) {
    Modify([&] {
      Data().SetCurrentObject(*TAtomDataAddr::CreateForObject(ido));
      TAtomPath path;
      path.Add(kWaveDeps, 0);
      for (uint32_t d : dependants) {
        std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(d);
        Data().InsertListElement(path, TAtomValue::GetDataPtr(address.get()), TAtomValue::GetDataSize(address.get()),
                                 nullptr, 0, 0);
      }
    });
  }
  // The number in the slot, read in a read session; -1 when empty.
  long double Number(uint32_t ido, int32_t ida, int32_t element = 0) {
    long double value = -1;
    Read([&] {
      std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(ido);
      std::unique_ptr<TCustomVal> v = view->GetAttrVal(ida, element);
      value = WaveNumber(v.get());
    });
    return value;
  }
};

}  // namespace kx::testing

namespace kx::wave_crash {

// The crash model of the propagation: four sources, each feeding "Копия" of its five dependants (listed
// in its "Зависимые") and its own "Итог". Session 1 creates the objects and the lists; session k > 1
// writes "Сумма" of source k % 4 (the value k) and of source (k + 1) % 4 (the value 1000 + k), so that a
// session half applied would leave dependants disagreeing with their sources.
inline constexpr uint32_t kSources = 4;
inline constexpr uint32_t kDependantsEach = 5;
inline uint32_t WaveCrashSource(uint32_t s) { return 3000 + s; }
inline uint32_t WaveCrashDependant(uint32_t s, uint32_t i) { return 3100 + 10 * s + i; }
// Session 1: the objects, then for each source the source made current and its dependants' addresses.
inline constexpr int32_t kFirstSessionActions = static_cast<int32_t>(kSources * (1 + kDependantsEach) +
                                                                      kSources * (1 + kDependantsEach));
inline int32_t WaveLastIdAfterSession(uint32_t k) { return k == 0 ? 0 : kFirstSessionActions + 2 * static_cast<int32_t>(k - 1); }
inline uint32_t WaveSessionOfLastId(int32_t lastId) {
  return lastId < kFirstSessionActions ? 0 : static_cast<uint32_t>((lastId - kFirstSessionActions) / 2 + 1);
}

// The sockets of the model (the writer and the checker wire the same declaration).
inline void WireWaveCrashModel(testing::TWaveDeclaration& d) {
  d.FeedOthers(testing::kWaveSum, testing::kWaveCopy);
  d.Feed(testing::kWaveSum, testing::kWaveTotal);
  d.Sort();
}

inline std::vector<std::unique_ptr<TCustomTransactionAction>> WaveCrashSessionActions(const testing::TWaveDeclaration& d,
                                                                                     uint32_t k) {
  std::vector<std::unique_ptr<TCustomTransactionAction>> actions;
  if (k == 1) {
    for (uint32_t s = 0; s < kSources; ++s) {
      actions.push_back(view_actions::CreateAction(*d.Calc, WaveCrashSource(s)));
      for (uint32_t i = 0; i < kDependantsEach; ++i)
        actions.push_back(view_actions::CreateAction(*d.Calc, WaveCrashDependant(s, i)));
    }
    for (uint32_t s = 0; s < kSources; ++s)
      for (uint32_t i = 0; i < kDependantsEach; ++i) {
        std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(WaveCrashDependant(s, i));
        view_actions::AddListActions<view_actions::TActionListInsert>(actions, WaveCrashSource(s), testing::kWaveDeps,
                                                                      nullptr, *address);
      }
    return actions;
  }
  TAtomFloat first(static_cast<long double>(k));
  actions.push_back(view_actions::SetAction(WaveCrashSource(k % kSources), testing::kWaveSum, &first));
  TAtomFloat second(static_cast<long double>(1000 + k));
  actions.push_back(view_actions::SetAction(WaveCrashSource((k + 1) % kSources), testing::kWaveSum, &second));
  return actions;
}

inline void RunWaveCrashSession(TTransactionEngine& engine, const testing::TWaveDeclaration& d, uint32_t k) {
  engine.BeginModify(0);
  try {
    for (auto& action : WaveCrashSessionActions(d, k)) ThreadContext->ExecuteAction(*action);
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
  testing::WaveNotes().clear();
}

// "Сумма" of source s once session `last` is committed; -1 when never written.
inline long double ExpectedWaveSourceSum(uint32_t s, uint32_t last) {
  long double value = -1;
  for (uint32_t k = 2; k <= last; ++k) {
    if (k % kSources == s) value = static_cast<long double>(k);
    if ((k + 1) % kSources == s) value = static_cast<long double>(1000 + k);
  }
  return value;
}

}  // namespace kx::wave_crash
