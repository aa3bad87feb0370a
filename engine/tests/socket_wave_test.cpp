// Propagation of changes through sockets over a real personal service: direct delivery to dependants in
// the same and in other objects, array dependants, Init and Calc functionals, the phases of parameter and
// transport sockets, the read of a slot under modification, the emission test, and the refusals.
#include "engine/socket_wave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/iterators.h"
#include "engine/modify_wave.h"
#include "engine/outgoing_funcs.h"
#include "engine/tests/wave_model.h"
#include "engine/transact_error.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "platform/clock.h"
#include "platform/tests/error_text.h"

namespace kx::wave_test {

using testing::kWaveCopy;
using testing::kWaveDeps;
using testing::kWaveMark;
using testing::kWaveRow;
using testing::kWaveSource;
using testing::kWaveSum;
using testing::kWaveTotal;
using testing::MessageOf;
using testing::TWaveNote;
using testing::WaveNotes;

bool WaveNeverApplicable(TDataEngine&, TStructValEx*, TAttr&, uint8_t, int32_t) { return false; }

// An outgoing functional that refuses every phase (its PassesPhase answers false).
class TWaveClosedOut : public TAtomOutgoingFunc {
  KX_CLASS(TWaveClosedOut, TAtomOutgoingFunc)
 public:
  bool PassesPhase(const TModifier&) const override { return false; }
};

struct SocketWave : ::testing::Test {
  testing::TWaveSession s;
  testing::TWaveDeclaration& d = s.declaration;
  // The creation pass computes nothing here: the applicability of the functionals is another unit's.
  TScopedInFuncApplicable applicable{&WaveNeverApplicable};

  std::vector<TWaveNote> NotesFor(uint32_t ido, int32_t ida) {
    std::vector<TWaveNote> found;
    for (const TWaveNote& n : WaveNotes())
      if (n.Ido == ido && n.Ida == ida) found.push_back(n);
    return found;
  }
};

TEST_F(SocketWave, AChangeReachesItsDependantInTheSameObjectOnEveryChange) {
  d.Feed(kWaveSum, kWaveTotal);
  d.Sort();
  s.Start();
  s.Create(100);
  s.SetNumber(100, kWaveSum, 5);
  EXPECT_EQ(s.Number(100, kWaveTotal), 5);
  s.SetNumber(100, kWaveSum, 7);
  EXPECT_EQ(s.Number(100, kWaveTotal), 7);
  std::vector<TWaveNote> notes = NotesFor(100, kWaveTotal);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].Data, "direct");
  EXPECT_EQ(notes[0].Mode, kCalcFull);  // the slot needed filling
  EXPECT_EQ(notes[1].Mode, kCalcByImpulse);
  // Writing the held value again propagates nothing.
  s.SetNumber(100, kWaveSum, 7);
  EXPECT_EQ(NotesFor(100, kWaveTotal).size(), 2u);
}

TEST_F(SocketWave, AChangeFansOutToTheObjectsItsListNamesAndNoOther) {
  d.FeedOthers(kWaveSum, kWaveCopy);
  d.Sort();
  s.Start();
  for (uint32_t ido : {200u, 201u, 202u, 203u, 204u}) s.Create(ido);
  s.AddDependants(200, {201, 202, 203});
  s.SetNumber(200, kWaveSum, 42);
  for (uint32_t ido : {201u, 202u, 203u}) EXPECT_EQ(s.Number(ido, kWaveCopy), 42) << ido;
  EXPECT_EQ(s.Number(204, kWaveCopy), -1);
  EXPECT_EQ(s.Number(200, kWaveCopy), -1);  // the source object is not its own dependant
}

// Iterates in memory: the dependant at step N of the walk gets N times the source value.
class TWaveStepOut : public TAtomOutgoingFunc {
  KX_CLASS(TWaveStepOut, TAtomOutgoingFunc)
 public:
  void BeginIteration(TMemIterateParams& params) override { params.SetResult(nullptr); }
  bool IterationStep(TMemIterateParams& params) override {
    const long double base = TAtomVal::GetValFloat(params.SourceValue.get(), -1);
    params.SetResult(base < 0 ? nullptr : NewResultFloat(*this, *params.Point, base * params.ElementNumber));
    return true;
  }
};

TEST_F(SocketWave, AFunctionalIteratingInMemoryGivesEachDependantItsOwnResult) {
  TOutFuncDecl decl;
  decl.IteratesInMemory = 1;
  auto* func = new TWaveStepOut;
  func->Decl = &decl;
  d.FeedOthers(kWaveSum, kWaveCopy).SetOutFunc(func);
  d.Sort();
  s.Start();
  for (uint32_t ido : {300u, 301u, 302u, 303u}) s.Create(ido);
  s.AddDependants(300, {301, 302, 303});
  s.SetNumber(300, kWaveSum, 10);
  EXPECT_EQ(s.Number(301, kWaveCopy), 10);
  EXPECT_EQ(s.Number(302, kWaveCopy), 20);
  EXPECT_EQ(s.Number(303, kWaveCopy), 30);
  WaveNotes().clear();
  s.SetNumber(300, kWaveSum, 3);
  EXPECT_EQ(s.Number(303, kWaveCopy), 9);
  const std::vector<TWaveNote> notes = NotesFor(302, kWaveCopy);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Data, "direct");
  EXPECT_EQ(notes[0].Value, 6);
}

TEST_F(SocketWave, AChainOfDependantsRunsTo200LevelsAndTheLoopTrapRefusesTheNext) {
  d.FeedOthers(kWaveSum, kWaveCopy);
  d.FeedOthers(kWaveCopy, kWaveCopy);
  d.Sort();
  s.Start();
  constexpr uint32_t kLast = 201;
  s.Modify([&] {
    for (uint32_t k = 1; k <= kLast; ++k) s.Data().CreateDataObjectOfType(d.Calc->IDT, k);
    TAtomPath path;
    path.Add(kWaveDeps, 0);
    for (uint32_t k = 1; k < kLast; ++k) {
      s.Data().SetCurrentObject(*TAtomDataAddr::CreateForObject(k));
      std::unique_ptr<TAtomDataAddr> next = TAtomDataAddr::CreateForObject(k + 1);
      s.Data().InsertListElement(path, TAtomValue::GetDataPtr(next.get()), TAtomValue::GetDataSize(next.get()), nullptr,
                                 0, 0);
    }
  });
  // Each dependant level counts one wave level: object 2 and the copies of objects 3 to 201 reach 200.
  s.SetNumber(2, kWaveSum, 5);
  EXPECT_EQ(s.Number(kLast, kWaveCopy), 5);
  EXPECT_EQ(s.Number(100, kWaveCopy), 5);
  const std::string refusal = MessageOf([&] { s.SetNumber(1, kWaveSum, 6); });
  EXPECT_NE(refusal.find("ловушка зацикливания прерывает отработку N = 201"_cp), std::string::npos) << refusal;
  EXPECT_EQ(s.Number(1, kWaveSum), -1);
  EXPECT_EQ(s.Number(kLast, kWaveCopy), 5);
  EXPECT_EQ(s.Number(2, kWaveCopy), -1);
}

TEST_F(SocketWave, AnArrayDependantOfWaveKindZeroGetsOneImpulsePerElement) {
  TSocket& out = d.Feed(kWaveSum, kWaveRow);
  d.Sort();
  EXPECT_EQ(SocketWaveKind(out), 0);
  s.Start();
  s.Create(300);
  s.SetNumber(300, kWaveSum, 9);
  std::vector<TWaveNote> notes = NotesFor(300, kWaveRow);
  ASSERT_EQ(notes.size(), 3u);
  for (int32_t e = 1; e <= 3; ++e) {
    EXPECT_EQ(notes[e - 1].Element, e);
    EXPECT_EQ(s.Number(300, kWaveRow, e), 9);
  }
  // With option 0 the socket serves the modification's own element only.
  out.SetOption(kSocketOptElemFromContext, true);
  EXPECT_EQ(SocketWaveKind(out), 1);
}

TEST_F(SocketWave, ASlowCalcRunIsLoggedAgainstTheThreshold) {
  d.Feed(kWaveSum, kWaveTotal);
  d.Sort();
  s.Start();
  s.Create(150);
  platform::TFixedClock clock;
  clock.SetStep(7);  // every reading moves 7 ms on
  platform::SetClock(&clock);
  struct TClockBack {
    ~TClockBack() { platform::SetClock(nullptr); }
  } clockBack;
  auto slowLines = [&](int32_t threshold, long double value) {
    auto params = std::make_unique<TDataEngineParams>();
    params->LogInFuncCalcTime = threshold;
    s.Data().SetParams(std::move(params));
    testing::TLogCapture log;
    s.SetNumber(150, kWaveSum, value);
    std::vector<std::string> found;
    for (const std::string& line : log.Get())
      if (line.find("Функционал исполнялся") != std::string::npos) found.push_back(line);
    return found;
  };
  const std::vector<std::string> slow = slowLines(5, 1);
  ASSERT_EQ(slow.size(), 1u);
  EXPECT_NE(slow[0].find("Функционал исполнялся 7 ms."), std::string::npos) << slow[0];
  EXPECT_NE(slow[0].find("Attr: Итог"), std::string::npos) << slow[0];
  EXPECT_TRUE(slowLines(7, 2).empty());  // not above the threshold
  EXPECT_TRUE(slowLines(0, 3).empty());  // off
}

TEST_F(SocketWave, AnInitFunctionalNeverOverwritesAFilledSlot) {
  d.Feed(kWaveSum, kWaveMark, kInitFunc);
  d.Sort();
  s.Start();
  s.Create(400);
  s.SetNumber(400, kWaveSum, 3);
  EXPECT_EQ(s.Number(400, kWaveMark), 3);
  s.SetNumber(400, kWaveSum, 4);
  EXPECT_EQ(s.Number(400, kWaveMark), 3);
  EXPECT_EQ(NotesFor(400, kWaveMark).size(), 1u);
}

TEST_F(SocketWave, ParameterSocketsGetTheOldAndTheNewValueAndThePrimaryAttributeTheNilPhases) {
  TSocket& in = d.Socket(kWaveCopy, skParam, svIn, {}, kCalcFunc);
  TSocket& out = d.Socket(kWaveSum, skParam, svOut, {3, 4});
  out.SetA = &d.Attr(kWaveCopy);
  out.SetS = &in;
  d.Sort();
  s.Start();
  s.Create(500);
  s.SetNumber(500, kWaveSum, 1);
  WaveNotes().clear();
  s.SetNumber(500, kWaveSum, 2);
  auto phases = [&] {
    std::vector<std::pair<uint8_t, long double>> seen;
    for (const TWaveNote& n : NotesFor(500, kWaveCopy)) {
      EXPECT_EQ(n.Data, "event");
      seen.emplace_back(n.Phase, n.Value);
    }
    WaveNotes().clear();
    return seen;
  };
  using Seen = std::vector<std::pair<uint8_t, long double>>;
  EXPECT_EQ(phases(), (Seen{{wpUnset, 1}, {wpReset, 2}}));
  // The primary attribute also serves the nil phases with an empty value (event codes fold them).
  d.Calc->PrimaryAttr = &d.Attr(kWaveSum);
  s.SetNumber(500, kWaveSum, 3);
  EXPECT_EQ(phases(), (Seen{{wpUnset, 2}, {wpReset, -1}, {wpUnset, -1}, {wpReset, 3}}));
  d.Calc->PrimaryAttr = nullptr;
}

TEST_F(SocketWave, TransportCarriesReferenceChangesAndStateChangesAndNothingOfAHiddenValue) {
  // "Копия" reads "Сумма" of the object "Источник" names: the transport socket on "Источник" delivers
  // the old side in wpUnset and the new side in wpReset; a main socket on "Источник" feeds "Итог".
  TSocket& sumEnd = d.Socket(kWaveSum, skMain, svOut);
  TSocket& in = d.Socket(kWaveCopy, skMain, svIn, {}, kCalcFunc);
  TSocket& carry = d.Socket(kWaveSource, skTrpGet, svOut, {3, 4});
  carry.SetA = &d.Attr(kWaveCopy);
  carry.SetS = &in;
  carry.GetA = &d.Attr(kWaveSum);
  carry.GetS = &sumEnd;
  in.GetA = &d.Attr(kWaveSource);
  in.GetS = &carry;
  d.Feed(kWaveSource, kWaveTotal);
  d.Sort();
  s.Start();
  for (uint32_t ido : {600u, 601u, 602u}) s.Create(ido);
  s.SetNumber(601, kWaveSum, 10);
  s.SetNumber(602, kWaveSum, 20);
  s.Modify([&] { s.SetRefHere(600, kWaveSource, 601); });
  EXPECT_EQ(s.Number(600, kWaveCopy), 10);
  WaveNotes().clear();
  s.Modify([&] { s.SetRefHere(600, kWaveSource, 602); });
  EXPECT_EQ(s.Number(600, kWaveCopy), 20);
  std::vector<TWaveNote> copy = NotesFor(600, kWaveCopy);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0].Phase, wpUnset);
  EXPECT_EQ(copy[0].Value, 10);
  EXPECT_EQ(copy[1].Phase, wpReset);
  EXPECT_EQ(copy[1].Value, 20);
  EXPECT_EQ(NotesFor(600, kWaveTotal).size(), 1u);  // the main socket
  // A state change of the reference travels only through the transport socket.
  WaveNotes().clear();
  s.Modify([&] {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(600);
    s.Data().SetValueState(*object, kWaveSource, true, 0);
  });
  EXPECT_TRUE(NotesFor(600, kWaveTotal).empty());
  copy = NotesFor(600, kWaveCopy);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0].Value, 20);  // withdrawn
  EXPECT_EQ(copy[1].Value, -1);  // nothing added
  // A hidden value is not transported; the main socket still serves.
  WaveNotes().clear();
  s.Modify([&] { s.SetRefHere(600, kWaveSource, 601); });
  EXPECT_TRUE(NotesFor(600, kWaveCopy).empty());
  EXPECT_EQ(NotesFor(600, kWaveTotal).size(), 1u);
}

TEST_F(SocketWave, OptionSevenIgnoresImpulsesOnlyWhileTheDependantSlotIsUnderModification) {
  TSocket& in = d.Socket(kWaveTotal, skMain, svIn, {}, kCalcFunc);
  d.Sort();
  s.Start();
  s.Create(700);
  struct Case {
    bool option7;
    bool parked;
    size_t runs;
  };
  for (const Case c : {Case{false, false, 1}, Case{false, true, 1}, Case{true, false, 1}, Case{true, true, 0}}) {
    SCOPED_TRACE(::testing::Message() << "option 7 " << c.option7 << ", parked " << c.parked);
    in.SetOption(kSocketOptIgnoreWhileModified, c.option7);
    WaveNotes().clear();
    s.engine->BeginModify(7);
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(700);
    TAttr& total = *object->GetAttr(kWaveTotal);
    std::unique_ptr<TModifyCustom> held;
    if (c.parked) {
      held = s.Data().BeginSlotModify(*object, total, false, false, 0);
      held->Park();
    }
    TUREventIID data(wpReset);
    TFullIncomingImpulse impulse(nullptr, &data, 0, nullptr, 1, nullptr);
    impulse.Socket = &in;
    try {
      ApplyImpulse(s.Data(), *object, total, impulse, 0);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    // A nested run over the parked slot refuses to park a second modifier; nothing else is expected.
    EXPECT_EQ(WaveNotes().size(), c.runs);
    if (held) s.Data().EndSlotModify(held, false, nullptr, nullptr, false);
    object.reset();
    s.engine->EndModify(false);
  }
}

// The read of a slot under modification through a main and a parameter socket before and after the
// position being served, in every phase, with the unfinished flag.
TEST_F(SocketWave, AReadOfASlotUnderModificationGetsWhatItsSocketMaySee) {
  TSocket& first = d.Socket(kWaveSum, skMain, svOut, {2});
  TSocket& second = d.Socket(kWaveSum, skParam, svOut, {3, 4});
  TSocket& third = d.Socket(kWaveSum, skMain, svOut, {2});
  TSocket& fourth = d.Socket(kWaveSum, skParam, svOut, {3, 4});
  d.Sort();
  s.Start();
  s.Create(800);
  s.SetNumber(800, kWaveSum, 1);
  s.engine->BeginModify(7);
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(800);
  TAttr& sum = *object->GetAttr(kWaveSum);
  std::unique_ptr<TModifyCustom> rec = s.Data().BeginSlotModify(*object, sum, false, false, 0);
  dynamic_cast<TSingleModifier&>(rec->GetModifier())
      .SetNewValue(std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(2), nullptr));
  rec->Park();
  TModifier& modifier = rec->GetModifier();
  modifier.SetSocketBound(sum.Sockets().GetOrder(second.IDS));  // the first two are served
  struct Case {
    uint8_t phase;
    bool primary;
    // old 1, new 2, nothing -1 ; then unfinished, for: main served, param served, main not yet, param not yet
    long double values[4];
    bool unfinished[4];
  };
  const Case cases[] = {
      {wpUnset, false, {1, -1, 1, 1}, {false, true, false, false}},
      {wpSet, false, {2, -1, 1, -1}, {false, true, false, true}},
      {wpReset, false, {2, 2, 2, -1}, {false, false, false, true}},
      {wpResetNil, true, {-1, -1, -1, -1}, {false, false, false, true}},
      {wpUnsetNil, true, {-1, -1, -1, -1}, {false, true, false, false}},
      {wpSet, true, {2, -1, 1, -1}, {false, false, false, false}},
  };
  TSocket* sockets[4] = {&first, &second, &third, &fourth};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "phase " << int(c.phase) << (c.primary ? " primary" : ""));
    modifier.Phase = c.phase;
    sum.TypeSocketMark = c.primary ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
      bool unfinished = !c.unfinished[i];
      std::unique_ptr<TCustomVal> value = s.Data().ReadSlot(*object, sum, 0, sockets[i], &unfinished);
      EXPECT_EQ(testing::WaveNumber(value.get()), c.values[i]) << "socket " << i;
      EXPECT_EQ(unfinished, c.unfinished[i]) << "socket " << i;
    }
  }
  sum.TypeSocketMark = 0;
  // Without a socket the read gives the new value.
  EXPECT_EQ(testing::WaveNumber(s.Data().ReadSlot(*object, sum, 0, nullptr, nullptr).get()), 2);
  s.Data().EndSlotModify(rec, false, nullptr, nullptr, false);
  object.reset();
  s.engine->EndModify(false);
}

TEST_F(SocketWave, TheEmissionTestDecidesWhichSocketServesInWhichPhase) {
  d.Sort();
  s.Start();
  s.Create(900);
  s.engine->BeginModify(7);
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(900);
  TAttr& sum = *object->GetAttr(kWaveSum);
  TAttr& deps = *object->GetAttr(kWaveDeps);
  std::unique_ptr<TModifyCustom> rec = s.Data().BeginSlotModify(*object, sum, false, false, 0);
  std::unique_ptr<TModifyCustom> listRec = s.Data().BeginSlotModify(*object, deps, false, false, 0);
  struct Case {
    const char* name;
    std::function<void(TSocket&)> shape;
    bool listAttr;
    uint8_t phase;
    bool elementLevel;
    bool serves;
  };
  const std::vector<Case> cases = {
      {"set option in wpSet", [](TSocket& k) { k.SetOption(2, true); }, false, wpSet, false, true},
      {"set option in wpReset", [](TSocket& k) { k.SetOption(2, true); }, false, wpReset, false, false},
      {"unset option in wpUnsetNil", [](TSocket& k) { k.SetOption(3, true); }, false, wpUnsetNil, false, true},
      {"reset option in wpResetNil", [](TSocket& k) { k.SetOption(4, true); }, false, wpResetNil, false, true},
      {"incoming socket", [](TSocket& k) { k.SetOption(2, true); k.Vector = svIn; }, false, wpSet, false, false},
      {"element-level socket in a value wave",
       [](TSocket& k) { k.SetOption(2, true); k.SetOption(0, true); }, true, wpSet, false, false},
      {"element-level socket in an element wave",
       [](TSocket& k) { k.SetOption(2, true); k.SetOption(0, true); }, true, wpSet, true, true},
      {"value socket in an element wave", [](TSocket& k) { k.SetOption(2, true); }, true, wpSet, true, false},
      {"bound to another element", [](TSocket& k) { k.SetOption(2, true); k.Elem = 2; }, false, wpSet, false, false},
      {"functional refusing the phase",
       [](TSocket& k) { k.SetOption(2, true); k.SetOutFunc(new TWaveClosedOut); }, false, wpSet, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSocket socket;
    socket.Kind = skMain;
    socket.Vector = svOut;
    c.shape(socket);
    TModifyCustom& r = c.listAttr ? *listRec : *rec;
    EXPECT_EQ(SocketServes(r, socket, c.phase, c.elementLevel), c.serves);
  }
  // The propagation-stop flag stops a socket without functional; an off socket never serves.
  TSocket& off = d.Socket(kWaveSum, skMain, svOut, {2});
  EXPECT_TRUE(SocketServes(*rec, off, wpSet, false));
  rec->GetModifier().StopPropagation = 1;
  EXPECT_FALSE(SocketServes(*rec, off, wpSet, false));
  rec->GetModifier().StopPropagation = 0;
  sum.Sockets().SetFlags(off.IDS, 1);
  EXPECT_FALSE(SocketServes(*rec, off, wpSet, false));
  // A socket of an attribute inheriting from the owner serves only while the object has an owner.
  TSocket owned;
  owned.Kind = skMain;
  owned.Vector = svOut;
  owned.SetOption(2, true);
  EXPECT_TRUE(SocketServes(*rec, owned, wpSet, false));
  sum.SetOption(kOptIsObjHEntry, true);
  EXPECT_FALSE(SocketServes(*rec, owned, wpSet, false));
  sum.SetOption(kOptIsObjHEntry, false);
  s.Data().EndSlotModify(listRec, false, nullptr, nullptr, false);
  s.Data().EndSlotModify(rec, false, nullptr, nullptr, false);
  object.reset();
  s.engine->EndModify(false);
}

// A full run that computes the value the slot holds changes nothing; one that computes another value
// clears the slot first (its dependants withdraw the old value), then stores the new one.
class TWaveConst : public TCalcIncomingFunc {
  KX_CLASS(TWaveConst, TCalcIncomingFunc)
 public:
  long double Value = 0;
  void CalcResult(TInExec& rec, uint8_t) override {
    rec.GetSingleModifier()->SetNewValue(std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(Value), nullptr));
  }
};

TEST_F(SocketWave, AFullRunOverAHeldValueClearsAndRecomputesOnlyWhenTheResultDiffers) {
  d.Feed(kWaveSum, kWaveCopy);
  d.Sort();
  s.Start();
  s.Create(1100);
  s.SetNumber(1100, kWaveSum, 5);
  TWaveConst func;
  for (const long double computed : {5.0L, 8.0L}) {
    SCOPED_TRACE(static_cast<double>(computed));
    func.Value = computed;
    WaveNotes().clear();
    s.Modify([&] {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(1100);
      RunInFunc(s.Data(), *object, *object->GetAttr(kWaveSum), false, nullptr, kCalcFunc, func, 0);
    });
    EXPECT_EQ(s.Number(1100, kWaveSum), computed);
    std::vector<long double> seen;
    for (const TWaveNote& n : NotesFor(1100, kWaveCopy)) seen.push_back(n.Value);
    if (computed == 5)
      EXPECT_TRUE(seen.empty());
    else
      EXPECT_EQ(seen, (std::vector<long double>{-1, 8}));
  }
  // An impulse whose socket feeds another functional kind is ignored.
  TSocket initSocket;
  initSocket.FuncKind = kInitFunc;
  TUREventIID data(wpReset);
  TFullIncomingImpulse impulse(nullptr, &data, 0, nullptr, 1, nullptr);
  impulse.Socket = &initSocket;
  func.Value = 11;
  s.Modify([&] {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(1100);
    RunInFunc(s.Data(), *object, *object->GetAttr(kWaveSum), false, &impulse, kCalcFunc, func, 0);
  });
  EXPECT_EQ(s.Number(1100, kWaveSum), 8);
}

// A total of one source that writes back iteratively: the source gets the whole written total.
class TWaveTotalizer : public TCalcIncomingFunc {
  KX_CLASS(TWaveTotalizer, TCalcIncomingFunc)
 public:
  int Runs = 0;
  void CalcResult(TInExec&, uint8_t) override { ++Runs; }
  std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec) override {
    return TCustomVal::Clone(rec.Modifier->GetNewValue(), true);
  }
  void ReverseSource(TReverseSourceRec& rec) override {
    // Would take away what the other sources hold; only counts them here.
    ++Sources;
    (void)rec;
  }
  int Sources = 0;
  bool Iterative = true;
  bool IsIterativeReverseParam(int32_t) const override { return Iterative; }
  void BeginIterativeReverse(TIterativeReverseParams&) override {}
  void IterativeReverseStep(TIterativeReverseParams& params) override {
    params.Result = std::make_unique<TAtomVal>(
        std::make_unique<TAtomFloat>(TAtomVal::GetValFloat(params.Modifier->GetNewValue(), 0)), nullptr);
  }
};

TEST_F(SocketWave, AWrittenTotalReachesItsSourceAndTheSourcesWaveDoesNotComeBack) {
  TSocket& out = d.Feed(kWaveSum, kWaveTotal);
  TSocket& reverse = *out.SetS;  // the incoming socket of "Итог" reads "Сумма" and writes back into it
  reverse.SetOption(kSocketOptReverse, true);
  reverse.GetA = &d.Attr(kWaveSum);
  reverse.GetS = &out;
  auto* totalizer = new TWaveTotalizer;
  d.Attr(kWaveTotal).SetCalcFunc(totalizer);
  d.Sort();
  s.Start();
  s.Create(1200);
  s.SetNumber(1200, kWaveSum, 4);
  totalizer->Runs = 0;
  bool done = false;
  s.Modify([&] {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(1200);
    TAtomVal ten(std::make_unique<TAtomFloat>(10), nullptr);
    s.Data().AssignValue(*object, *object->GetAttr(kWaveTotal), 0, &ten, 0, &done);
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(s.Number(1200, kWaveSum), 10);
  EXPECT_EQ(s.Number(1200, kWaveTotal), 10);
  EXPECT_EQ(totalizer->Runs, 0);  // the source's wave skipped the socket the reverse came through
  // "Сумма" is the one source and the one being written: the reversed socket is left out of the sources
  // that adjust the value still wanted.
  EXPECT_EQ(totalizer->Sources, 0);
  // Every current source the enumeration reports adjusts the value still wanted, and a plain reverse
  // writes that value back.
  struct TOneSource : TParamSourceWalker {
    TAtomVal value{std::make_unique<TAtomFloat>(3), nullptr};
    std::unique_ptr<TGetParamState> OpenParamSources(TFuncPnt& point, int32_t) override {
      return std::make_unique<TGetParamState>(&point);
    }
    bool NextParamSource(TGetParamState& state) override {
      if (state.Value) return false;
      state.Value = &value;
      return true;
    }
  } oneSource;
  TScopedParamSourceWalker walker(&oneSource);
  totalizer->Iterative = false;
  s.Modify([&] {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(1200);
    TAtomVal twelve(std::make_unique<TAtomFloat>(12), nullptr);
    s.Data().AssignValue(*object, *object->GetAttr(kWaveTotal), 0, &twelve, 0, nullptr);
  });
  EXPECT_EQ(totalizer->Sources, 1);
  EXPECT_EQ(s.Number(1200, kWaveSum), 12);
  // A reverse socket serving every element of an array is a branch the reverse does not take.
  d.Attr(kWaveTotal).SetCalcFunc(new TWaveTotalizer);
  reverse.SetA = &d.Attr(kWaveRow);
  EXPECT_NE(MessageOf([&] {
              s.Modify([&] {
                std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(1200);
                TAtomVal twenty(std::make_unique<TAtomFloat>(20), nullptr);
                s.Data().AssignValue(*object, *object->GetAttr(kWaveTotal), 0, &twenty, 0, nullptr);
              });
            }).find("недопустимая ветка"_cp),
            std::string::npos);
  EXPECT_EQ(s.Number(1200, kWaveTotal), 12);  // the refused write stored nothing
  // A reverse whose source (read through its context link) is still unfinished is refused: the total
  // itself, read through a parameter socket its wave has not served yet in wpReset.
  reverse.SetA = nullptr;
  d.Socket(kWaveTotal, skParam, svOut, {3, 4});
  TSocket& notServed = d.Socket(kWaveTotal, skParam, svOut);
  d.Sort();
  reverse.GetCtxA = &d.Attr(kWaveTotal);
  reverse.GetCtxS = &notServed;
  const std::string refused = MessageOf([&] {
    s.Modify([&] {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(1200);
      TAtomVal thirty(std::make_unique<TAtomFloat>(30), nullptr);
      s.Data().AssignValue(*object, *object->GetAttr(kWaveTotal), 0, &thirty, 0, nullptr);
    });
  });
  EXPECT_NE(refused.find("реверс не смог отработать, так как реверсный источник находится в деотработанном состоянии"_cp),
            std::string::npos)
      << refused;
  EXPECT_EQ(s.Number(1200, kWaveTotal), 12);
}

TEST_F(SocketWave, AGetWalkWithAnImpulsePassesOverTheImpulsesOwnObjectOnly) {
  TSocket& link = d.Socket(kWaveDeps, skTrpGet, svOut);
  d.Sort();
  s.Start();
  for (uint32_t ido : {1500u, 1501u, 1502u, 1503u}) s.Create(ido);
  s.AddDependants(1500, {1501, 1502, 1503});
  s.Read([&] {
    std::unique_ptr<TStructValEx> start = TStructValEx::CreateById(1500);
    std::unique_ptr<TStructValEx> own = TStructValEx::CreateById(1502);
    TIncomingImpulse impulse;
    impulse.Struct = own.get();
    TGetIterator walk(&s.Data(), start.get(), start->GetAttr(kWaveDeps), &link, 0);
    walk.Impulse = &impulse;
    walk.NoEvaluation = 1;
    std::vector<uint32_t> found;
    while (walk.Next()) found.push_back(dynamic_cast<TStructValEx&>(*walk.FoundObject).GetAddr()->GetObjectID());
    EXPECT_EQ(found, (std::vector<uint32_t>{1501, 1503}));
  });
}

TEST_F(SocketWave, AListElementWrittenBackReachesTheElementLevelSocketsOnly) {
  d.Feed(kWaveDeps, kWaveTotal, kCalcFunc, {0, 2});  // element level: the list's own elements
  d.Feed(kWaveDeps, kWaveCopy);                      // value level
  d.Sort();
  s.Start();
  for (uint32_t ido : {1300u, 1301u, 1302u}) s.Create(ido);
  WaveNotes().clear();
  s.AddDependants(1300, {1301, 1302});
  std::vector<std::string> elementLevel, valueLevel;
  for (const TWaveNote& n : NotesFor(1300, kWaveTotal)) elementLevel.push_back(n.Data);
  for (const TWaveNote& n : NotesFor(1300, kWaveCopy)) valueLevel.push_back(n.Data);
  EXPECT_EQ(elementLevel, (std::vector<std::string>{"insert", "insert"}));
  EXPECT_EQ(valueLevel, (std::vector<std::string>{"direct", "direct"}));
}

TEST_F(SocketWave, RefusalsNameTheCaseAndStoreNothing) {
  EXPECT_NE(MessageOf([] { WaveKindElements(3, 1, 3); }).find("WaveKind"), std::string::npos);
  TSocket plain;
  EXPECT_NE(MessageOf([&] { SocketEmitsKind(plain, 1); }).find("AEmitKind"), std::string::npos);
  s.Start();
  s.Create(1000);
  s.SetNumber(1000, kWaveSum, 1);
  // A parameter socket in wpSet and a main socket in wpUnset are kinds the phase does not allow.
  TSocket& wrongSet = d.Socket(kWaveSum, skParam, svOut, {2});
  d.Sort();
  auto refusal = [&] {
    return MessageOf([&] { s.SetNumber(1000, kWaveSum, 2); });
  };
  EXPECT_NE(refusal().find("Socket.Kind"), std::string::npos);
  wrongSet.SetOption(2, false);
  wrongSet.Kind = skMain;
  wrongSet.SetOption(3, true);
  EXPECT_NE(refusal().find("{11859E3F-8BFE-49CC-8D20-2139D224E3AF}"), std::string::npos);
  EXPECT_EQ(s.Number(1000, kWaveSum), 1);  // the wave refused, nothing stored
  // A single value carried by a transport socket in a nil phase of the primary attribute.
  wrongSet.SetOption(3, false);
  wrongSet.Kind = skTrpGet;
  wrongSet.SetOption(4, true);
  d.Calc->PrimaryAttr = &d.Attr(kWaveSum);
  EXPECT_NE(refusal().find("APhase"), std::string::npos);
  d.Calc->PrimaryAttr = nullptr;
  EXPECT_EQ(s.Number(1000, kWaveSum), 1);
  // Parking: a second modifier over a parked primary, and the same modifier twice.
  s.engine->BeginModify(7);
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(1000);
  TAttr& sum = *object->GetAttr(kWaveSum);
  std::unique_ptr<TModifyCustom> first = s.Data().BeginSlotModify(*object, sum, false, false, 0);
  first->Park();
  std::unique_ptr<TModifyCustom> second = s.Data().BeginSlotModify(*object, sum, false, false, 0);
  EXPECT_THROW(second->Park(), ETransactError);
  s.Data().EndSlotModify(second, false, nullptr, nullptr, false);
  std::unique_ptr<TModifyCustom> same = s.Data().BeginSlotModify(*object, sum, false, false, 0);
  object->WriteModifier(kWaveSum, 0, &same->GetModifier());
  EXPECT_NE(MessageOf([&] { same->Park(); }).find("попытка повторной записи того же модификатора"_cp),
            std::string::npos);
  s.Data().EndSlotModify(same, false, nullptr, nullptr, false);
  s.Data().EndSlotModify(first, false, nullptr, nullptr, false);
  object.reset();
  s.engine->EndModify(false);
}

}  // namespace kx::wave_test
