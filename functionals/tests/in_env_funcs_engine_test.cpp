// The system information and the login of the current user computed inside a session of the data
// engine: the metadata's declaration, the numbers the session's object-service state reports, and the
// name of the session's user.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/om_users.h"
#include "engine/session_context.h"
#include "engine/tests/wave_model.h"
#include "functionals/in_env_funcs.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/obj_states.h"
#include "objmodel/types.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

// The wave model with a text attribute for the results and the application's users.
struct TEnvWave : TWaveSession {
  TAttr* Report = nullptr;
  TType* Users = nullptr;
  TAttr* UserName = nullptr;
  TEnvWave() {
    TDeclaration& d = *declaration.Decl;
    TTypes& types = d.Types();
    TType& calc = *declaration.Calc;
    Report = AddNumberedTestAttr(calc, "Отчет"_cp, types.GetStringType());
    Users = AddTestType(d, "Пользователи"_cp, tkClass, types.GetStandardClassRoot());
    InheritAttrs(*Users, *types.GetStandardClassRoot());
    Users->GUID = kUsersTypeGUID;
    UserName = AddNumberedTestAttr(*Users, "Имя"_cp, types.GetStringType());
    UserName->GUID = kUserNameAttrGUID;
    d.TaskUID = "{0F1E2D3C-0000-4000-8000-000000000007}";
    d.MetaVersion = 42;
    d.LastChange = "14.12.2026 05:00";
    d.MetaUID = "{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}";
    d.ConstructorVersion = 12;
  }
  // The functional run by hand on "Отчет" of the object, in the session the work runs in.
  std::string Compute(TCalcIncomingFunc& func, uint32_t ido) {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    TServiceExec rec(declaration.Calc, Report, object.get());
    func.CalcResult(rec, kCalcFull);
    return TCustomVal::GetText(rec.NewValue());
  }
};

TEST(EnvWave, TheSystemInformationReportsTheMetadataAndTheSessionsState) {
  TEnvWave s;
  s.Start();
  s.Create(100);
  s.Create(105);
  TInFunc_Info info;
  std::string text;
  uint32_t objects = 0, state = 0;
  s.Read([&] {
    text = s.Compute(info, 100);
    objects = ThreadContext->GetState()->GetLastObjectID();
    state = ThreadContext->GetState()->GetStateNumber();
  });
  EXPECT_GE(objects, 105u);
  EXPECT_GT(state, 0u);
  const std::string expected = std::string("UID задачи: {0F1E2D3C-0000-4000-8000-000000000007}\r\n"
                               "Номер метаданных в задаче: 42\r\n"
                               "Последнее изменение: 14.12.2026 05:00\r\n"
                               "UID метаданных: {AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}\r\n"
                               "Конструктор: 12\r\n"
                               "Объектов данных: "_cp) +
                               std::to_string(objects) + "\r\n" + std::string("Состояние данных: "_cp) +
                               std::to_string(state) + "\r\n" + std::string("Версия данных в задаче: 0\r\n"_cp);
  EXPECT_EQ(text, expected);
}

TEST(EnvWave, TheLoginIsTheNameOfTheSessionsUser) {
  TEnvWave s;
  s.Start();
  s.Modify([&] {
    s.Data().CreateDataObjectOfType(s.Users->IDT, 7);
    std::unique_ptr<TStructValEx> user = TStructValEx::CreateById(7);
    TAtomVal name(TAtomString::CreateValue("Иванов"_cp), nullptr);
    s.Data().AssignValue(*user, *user->GetAttr(s.UserName->IDA), 0, &name, 0, nullptr);
  });
  s.Create(100);
  TInFunc_CurrentUserLogin login;
  std::string seven, nobody;
  ModifyIn(*s.engine, [&] { seven = s.Compute(login, 100); }, 7);
  ModifyIn(*s.engine, [&] { nobody = s.Compute(login, 100); }, 0);
  EXPECT_EQ(seven, "Иванов"_cp);
  EXPECT_EQ(nobody, "");
}

}  // namespace
}  // namespace kx::testing
