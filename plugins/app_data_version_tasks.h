#pragma once
// The data-version tasks of three application configurations (functionals/data_version_tasks.h runs
// them). Each has a unit of its own, "FirstAppTaskDVAlt", "SecondAppTaskDVAlt" and "ThirdAppTaskDVAlt",
// whose start makes the log channel of the unit's name and the task (which joins the global task list)
// and whose end frees both.
//
// The first configuration's routines are data: the table FirstAppRoutineRows gives, in order, each
// routine's name, own-session and log flags, target data version, required model version and its work:
// a list of recalculations (T, A) (TTaskDVAlt::RecalcOverRoot, from the root object through its
// attribute T to attribute A), or one of the routines with logic of their own below. Ids of classes,
// attributes and declarations are the configuration's own.
//
// The built-in users' password is the setting [users] BuiltInPassword, stored in the users' stored
// password form; it is never written to a log.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "functionals/data_version_tasks.h"

namespace kx {

inline constexpr std::string_view kFirstAppConfigId = "{2FE918CC-6466-4435-A0F5-A45F4434E49C}";
inline constexpr std::string_view kSecondAppConfigId = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";
inline constexpr std::string_view kThirdAppConfigId = "{3D44D666-B68C-4F5F-AA15-109BF3DB9166}";
inline constexpr std::string_view kFirstAppTaskChannel = "FirstAppTaskDVAlt";
inline constexpr std::string_view kSecondAppTaskChannel = "SecondAppTaskDVAlt";
inline constexpr std::string_view kThirdAppTaskChannel = "ThirdAppTaskDVAlt";
inline constexpr std::string_view kUsersRoutineName = "Подготовка к работе с пользователями"_cp;
inline constexpr std::string_view kAppUserNotFoundFmt = "Внимание! Пользователь \"%s\" не найден в базе."_cp;
inline constexpr std::string_view kAppNoUserAttrFmt = "В метаданных нет атрибута пользователей %d"_cp;
inline constexpr std::string_view kAppNoClassFmt = "В метаданных нет класса %d"_cp;

// ---- the first configuration's table ----
enum class TDVWork : uint8_t { Recalc, ContractVariables, Users, GoodsGroups, PointerFix, RangeCheckedRecalc };

struct TDVRecalc {
  int32_t IDT = 0;  // the root's attribute that leads to the objects (the class's id in the configuration)
  int32_t IDA = 0;  // the attribute recalculated
};

struct TDVRoutineRow {
  std::string_view Name;
  bool OwnSession = false;
  bool Logged = false;
  int32_t Version = 0;
  int32_t MinMetaNumber = 0;
  TDVWork Work = TDVWork::Recalc;
  std::span<const TDVRecalc> Recalcs;  // Recalc and RangeCheckedRecalc
};

struct TDVNumberedText {
  int32_t Number = 0;
  std::string_view Text;
};

// Keyed reference data: objects of a class keyed by a number attribute with a text attribute.
struct TDVReferenceData {
  int32_t IDT = 0;
  int32_t KeyIDA = 0;
  int32_t TextIDA = 0;
  std::span<const TDVNumberedText> Texts;
};

std::span<const TDVRoutineRow> FirstAppRoutineRows();
// Contract variables 1-65 (class 73, key 7, text 5) and goods groups 12-47 (class 169, key 22, text 5).
const TDVReferenceData& ContractVariables();
const TDVReferenceData& GoodsGroups();

// The users routine's declarations (P, Q, R) and the range check it suspends (type, attribute).
inline constexpr int32_t kUsersDeclP = 7780, kUsersDeclQ = 8927, kUsersDeclR = 8928;
inline constexpr std::string_view kNewAdministratorName = "administrator";
inline constexpr int32_t kRangeCheckIDT = 98, kRangeCheckIDA = 19;

// ---- tasks ----
class TFirstAppTaskDVAlt : public TTaskDVAlt {
  KX_CLASS(TFirstAppTaskDVAlt, TTaskDVAlt)
 public:
  TFirstAppTaskDVAlt();
  std::string GetConfigName() const override { return std::string(kFirstAppConfigId); }

  // The routines with logic, run in the task's modify session.
  // For each number of the data: the object of the class with that key (made when missing) gets the
  // text when its text differs.
  void FillReferenceData(const TDVReferenceData& data);
  // "designer" and "admin" get the built-in password and P; every other user P and Q; a new user
  // "administrator" (with the built-in password) Q and R.
  void PrepareUsers();
  // The root's attribute 34 object X gets in element 38 of its attribute 144 the goods group 38 of the
  // root's list 206; goods group 13 gets its logic attribute 30 set.
  void FixPointer();
  // The recalculations with the range check of type 98, attribute 19 suspended; the check's flag is put
  // back as it was, also when a recalculation fails.
  void RecalcWithRangeCheckSuspended(std::span<const TDVRecalc> recalcs);
};

class TSecondAppTaskDVAlt : public TTaskDVAlt {
  KX_CLASS(TSecondAppTaskDVAlt, TTaskDVAlt)
 public:
  TSecondAppTaskDVAlt();
  std::string GetConfigName() const override { return std::string(kSecondAppConfigId); }
};

class TThirdAppTaskDVAlt : public TTaskDVAlt {
  KX_CLASS(TThirdAppTaskDVAlt, TTaskDVAlt)
 public:
  TThirdAppTaskDVAlt();
  std::string GetConfigName() const override { return std::string(kThirdAppConfigId); }
};

// In the caller's modify session: "admin", "designer" and "system" get the built-in password; a user
// not found is logged on the channel.
void SetBuiltInUsersPassword(TTaskDVAlt& task, std::string_view channel);
// The first user whose name equals the name without regard to case (Windows-1251 letters folded);
// 0 when none, after logging kAppUserNotFoundFmt on the channel. In the caller's session.
uint32_t FindAppUser(std::string_view name, std::string_view channel);

void InitFirstAppTaskDVAltUnit();
void DoneFirstAppTaskDVAltUnit();
void InitSecondAppTaskDVAltUnit();
void DoneSecondAppTaskDVAltUnit();
void InitThirdAppTaskDVAltUnit();
void DoneThirdAppTaskDVAltUnit();

}  // namespace kx
