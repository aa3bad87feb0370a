#pragma once
// The crash model of the mass recalculation (the engine's crash writer in mode "recalc" and its test):
// the wave declaration (engine/tests/wave_model.h) with "Копия" computed from the "Сумма" of the object
// "Источник" names, and "Персона" made the users class.
//
// The setup session creates the root, a parent and 300 children, each child naming the parent in
// "Источник" and listed in the parent's "Зависимые". Run k then has a head session that writes k into
// the parent's "Сумма" and creates the user "Пользователь<k>" with the password "пароль<k>" (listed by
// the root), and a mass recalculation of every child's "Копия" through the parent's "Зависимые", in
// batches of ten children a session. A run cut short is finished by the next writer, which first
// recalculates the run's children again.
//
// So at any committed point the children, in the order the recalculation takes them, hold k up to a
// batch boundary and k - 1 (empty for run 1) after it.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/om_users.h"
#include "engine/quick_actions.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/wave_model.h"

namespace kx::recalc_crash {

using testing::kWaveCopy;
using testing::kWaveDeps;
using testing::kWaveSource;
using testing::kWaveSum;

inline constexpr uint32_t kRecalcParent = 5000;
inline constexpr int32_t kRecalcChildren = 300;
inline constexpr int32_t kUsersNameIda = 5;  // "Имя" of "Персона"
inline uint32_t RecalcChild(int32_t i) { return kRecalcParent + 1 + static_cast<uint32_t>(i); }
inline std::string RecalcUserName(uint32_t k) { return std::string("Пользователь"_cp) + std::to_string(k); }
inline std::string RecalcUserPassword(uint32_t k) { return std::string("пароль"_cp) + std::to_string(k); }

// "Копия": the "Сумма" of the object "Источник" names; the old value without one.
class TCopyOfSourceSum : public TCalcIncomingFunc {
  KX_CLASS(TCopyOfSourceSum, TCalcIncomingFunc)

 public:
  void CalcResult(TInExec& rec, uint8_t) override {
    TSingleModifier* single = rec.GetSingleModifier();
    auto* object = dynamic_cast<TStructValEx*>(rec.GetExecStruct());
    if (!single || !object) return;
    std::unique_ptr<TCustomVal> source = object->GetAttrVal(kWaveSource, 0);
    const auto* view = dynamic_cast<const TAtomVal*>(source.get());
    const auto* address = view ? dynamic_cast<const TAtomDataAddr*>(view->GetValue()) : nullptr;
    if (!address || address->GetObjectID() == 0) return;
    std::unique_ptr<TCustomVal> sum = TStructValEx::CreateByAddr(*address)->GetAttrVal(kWaveSum, 0);
    if (sum && !sum->IsEmpty()) single->SetNewValue(sum->Clone(true));
  }
};

struct TRecalcDeclaration : testing::TWaveDeclaration {
  TAttr* Password = nullptr;
  TAttr* Users = nullptr;  // the root's list of users
  TRecalcDeclaration() {
    Attr(kWaveCopy).SetCalcFunc(new TCopyOfSourceSum);
    TType& users = *Person;
    users.GUID = std::string(kUsersTypeGUID);
    users.GetAttr(kUsersNameIda)->GUID = std::string(kUserNameAttrGUID);
    Password = testing::AddTestAttr(users, "Пароль"_cp, Types().GetStringType());
    Password->GUID = std::string(kUserPasswordAttrGUID);
    Users = testing::AddTestAttr(*Types().GetSuperclassType(), "Пользователи"_cp, &users);
    Users->Physic = PhysElementList2Outside;
    TAttr* super = users.GetSuperObjectAttr();
    super->RelatedAttr = Users;
    Users->RelatedAttr = super;
  }
};

// The path the recalculation follows from the parent: its "Зависимые", then their "Копия".
inline std::unique_ptr<TAtomPath> RecalcPath() {
  const uint32_t ids[] = {kWaveDeps, kWaveCopy};
  const uint32_t elements[] = {0, 0};
  return MakeActionPath(ids, elements);
}

// Runs the actions, then the work, in one modify session that it commits.
inline void RunRecalcSession(TTransactionEngine& engine,
                             const std::vector<std::unique_ptr<TCustomTransactionAction>>& actions,
                             const std::function<void()>& work = {}) {
  engine.BeginModify(0);
  try {
    for (const auto& action : actions) ThreadContext->ExecuteAction(*action);
    if (work) work();
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
}

inline void RunRecalcSetup(TTransactionEngine& engine, const TRecalcDeclaration& d) {
  using namespace view_actions;
  std::vector<std::unique_ptr<TCustomTransactionAction>> actions;
  actions.push_back(CreateAction(*d.Decl->Types().GetSuperclassType(), kRootObjectId));
  actions.push_back(CreateAction(*d.Calc, kRecalcParent));
  std::unique_ptr<TAtomDataAddr> parent = TAtomDataAddr::CreateForObject(kRecalcParent);
  for (int32_t i = 0; i < kRecalcChildren; ++i) {
    actions.push_back(CreateAction(*d.Calc, RecalcChild(i)));
    actions.push_back(SetAction(RecalcChild(i), kWaveSource, parent.get()));
  }
  for (int32_t i = 0; i < kRecalcChildren; ++i)
    AddListActions<TActionListInsert>(actions, kRecalcParent, kWaveDeps, nullptr,
                                      *TAtomDataAddr::CreateForObject(RecalcChild(i)));
  RunRecalcSession(engine, actions);
}

// The head of run k: the parent's new sum and the run's user (its creation lists it by the root).
inline void RunRecalcHead(TTransactionEngine& engine, const TRecalcDeclaration&, uint32_t k) {
  std::vector<std::unique_ptr<TCustomTransactionAction>> actions;
  TAtomFloat sum(static_cast<long double>(k));
  actions.push_back(view_actions::SetAction(kRecalcParent, kWaveSum, &sum));
  RunRecalcSession(engine, actions, [&] { CreateUser(RecalcUserName(k), RecalcUserPassword(k)); });
}

// In a session: the run the parent's "Сумма" names (0: none yet, or no parent).
inline uint32_t RecalcRunOfParent() {
  if (!SessionHoldsObject(kRecalcParent)) return 0;
  const long double sum = testing::WaveNumber(TStructValEx::CreateById(kRecalcParent)->GetAttrVal(kWaveSum, 0).get());
  return sum > 0 ? static_cast<uint32_t>(sum) : 0;
}

// In a session: the children in the order the recalculation takes them.
inline std::vector<uint32_t> RecalcOrder() {
  std::vector<uint32_t> out;
  for (const TRecalcElem& e : SessionDataEngine().CollectPath(*TAtomDataAddr::CreateForObject(kRecalcParent),
                                                              *RecalcPath(), 0))
    out.push_back(e.Address->GetObjectID());
  return out;
}

// In a session: how many children, from the first in recalculation order, hold the run's number.
inline int32_t RecalcDoneOfRun(uint32_t run) {
  int32_t done = 0;
  for (uint32_t child : RecalcOrder()) {
    if (testing::WaveNumber(TStructValEx::CreateById(child)->GetAttrVal(kWaveCopy, 0).get()) != run) break;
    ++done;
  }
  return done;
}

}  // namespace kx::recalc_crash
