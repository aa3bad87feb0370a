/*
 * Fills attributes with values from outside the object model: file text, ini and configuration
 * entries, session details and the user's login. A calculation reads its parameters as text where
 * it has some, fetches the outside value, wraps it in a point value of a fitting kind and hands it
 * to SetEnvNewValue. A calculation that returns before that call sets no new value.
 */
#include "functionals/in_env_funcs.h"

#include <memory>
#include <string>

#include "engine/data_engine.h"
#include "engine/om_users.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/ini_file.h"
#include "foundation/streams.h"
#include "foundation/string_tools.h"
#include "functionals/in_simple_equal.h"
#include "objmodel/declaration.h"
#include "objmodel/obj_states.h"
#include "objmodel/types.h"

namespace kx {

namespace {

TInFuncDecl* EnvInDecl(TFuncDecl& decl) { return dynamic_cast<TInFuncDecl*>(&decl); }

void SetEnvDecl(TFuncDecl& decl, std::string_view caption, std::string_view shortName, std::string_view icon,
                std::string_view description, uint8_t valueType) {
  decl.Caption = std::string(caption);
  decl.ShortName = std::string(shortName);
  decl.Icon = std::string(icon);
  decl.Description = std::string(description);
  if (TInFuncDecl* in = EnvInDecl(decl)) {
    in->ValueType = valueType;
    in->KindMask = 168;
  }
}

// Without a modifier the value is dropped.
void SetEnvNewValue(TInExec& rec, std::unique_ptr<TCustomVal> view) {
  if (TSingleModifier* modifier = rec.GetSingleModifier()) modifier->SetNewValue(std::move(view));
}

// Which of the readable kinds the point's value type is: the string type, the numeric types, logic.
enum class TEnvValueKind { Text, Number, Logic, Other };

// Subtypes count as their standard type and the first match wins. A point without a value type is
// Other, for which the ini reader logs a message and sets nothing.
TEnvValueKind EnvValueKindOf(const TFuncPnt& point) {
  TType* value = point.GetValueType();
  auto is = [&](TType* standard) { return value && standard && value->InheritsFrom(standard); };
  if (is(point.GetStringType())) return TEnvValueKind::Text;
  if (is(point.GetNumericRoot())) return TEnvValueKind::Number;
  if (is(point.GetLogicType())) return TEnvValueKind::Logic;
  return TEnvValueKind::Other;
}

// An ini value read as a number: a text that is no number reads as the default 0.
long double EnvIniNumber(const TIniFile& ini, std::string_view section, std::string_view key) {
  // Read as text and converted here so that bad input cannot raise: " 12 " is trimmed and gives
  // 12, a missing key or "abc" gives 0.
  const std::string text = Trim(ini.ReadString(section, key, ""));
  if (text.empty()) return 0;
  try {
    return AtomTextToFloat(text);
  } catch (const Exception&) {
    return 0;
  }
}

}  // namespace

// Failure comes back as ordinary text, so a caller cannot tell it from file content by type. The
// bytes are passed on without character conversion.
std::string LoadFileLinesText(const std::string& fileName) {
  if (!FileExists(fileName)) return std::string(kTextFromFileFailed);
  std::string bytes;
  // A file can vanish or be locked after the existence test, so a failed load ends in the same
  // text as a missing file.
  try {
    TMemoryStream stream;
    stream.LoadFromFile(fileName);
    bytes = std::string(stream.View());
  } catch (const Exception&) {
    return std::string(kTextFromFileFailed);
  }
  // Lines end with CR LF, LF or CR; a last line without its end counts as a line.
  const std::string lineBreak = GetLineBreak();
  std::string text;
  size_t start = 0;
  // One pass copies one line and steps over its end. For "a\r\nb" the first pass copies "a", skips
  // CR at 1 and LF at 2 and starts again at 3; the second copies "b" up to the end of the data.
  // "\n\n" gives two empty lines, and an empty file gives empty text without a line break.
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    text.append(bytes, start, end - start);
    text += lineBreak;
    start = end;
    if (start < bytes.size() && bytes[start] == '\r') ++start;
    if (start < bytes.size() && bytes[start] == '\n' && (start == end || bytes[start - 1] == '\r')) ++start;
  }
  return text;
}

// ---- text from a file ----

void TInFunc_TextFromFile::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetEnvDecl(decl, "Текст из файла"_cp, "File Text", "fileopen", "Текст из файла"_cp, 10);
  TInFuncDecl* in = EnvInDecl(decl);
  if (!in) return;
  // The order of these calls gives the numbers 1 and 2 that Calc_Again reads.
  in->Params.AddParam("Имя файла"_cp, "Имя файла"_cp, false, false);
  in->Params.AddParam("При отсутствии файла"_cp, "При отсутствии файла"_cp, false, false);
}

TType* TInFunc_TextFromFile::GetParamType(int32_t, const TFuncPnt& point) const { return point.GetStringType(); }

void TInFunc_TextFromFile::Calc_Again(TInExec& rec) {
  const std::string name = TCustomVal::GetText(ReadParam(rec, 1).get());
  const std::string fallback = TCustomVal::GetText(ReadParam(rec, 2).get());
  std::string text = fallback;
  // The name is tried as given first and from the start folder second. Parameter 2 stands in when
  // neither exists; a file that exists but cannot be loaded gives the failure text instead.
  if (!name.empty()) {
    if (FileExists(name))
      text = LoadFileLinesText(name);
    else if (const std::string expanded = ExpandFromStartDir(name); FileExists(expanded))
      text = LoadFileLinesText(expanded);
  }
  SetEnvNewValue(rec, NewPointText(rec, text));
}

// ---- a value of an ini file or of the configuration ----

void TInFunc_IniValue::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetEnvDecl(decl, "Значение из ini-файла"_cp, "Значение из ini-файла"_cp, "fileopen",
             "Значение из системы ini-файлов или из конкретно указанного."_cp, 2);
  TInFuncDecl* in = EnvInDecl(decl);
  if (!in) return;
  for (std::string_view name : {"Файл(можно не указывать)"_cp, "[Секция]"_cp, "Ключ"_cp}) {
    TInParam& param = in->Params.AddParam(name, "", true, false);
    param.DesignFlagA = param.DesignFlagB = param.DesignFlagC = 1;
  }
}

TType* TInFunc_IniValue::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n < 1 || n > 3) RaiseCaseOutOfRange("Param");
  return point.GetStringType();
}

void TInFunc_IniValue::CalcResult(TInExec& rec, uint8_t) {
  const std::string file = TCustomVal::GetText(ReadParam(rec, 1).get());
  const std::string section = TCustomVal::GetText(ReadParam(rec, 2).get());
  const std::string key = TCustomVal::GetText(ReadParam(rec, 3).get());
  // This return, like those for a missing file or configuration key, leaves the new value unset
  // instead of writing an empty one.
  if (section.empty() || key.empty()) return;
  const TEnvValueKind kind = EnvValueKindOf(rec);
  if (!file.empty()) {
    // A relative name is looked up in the start folder alone, unlike in the text reader, which
    // tries the name as given first.
    const std::string path = IsRelativePath(file) ? JoinPath(GetStartDir(), file) : file;
    if (!FileExists(path)) return;
    const TIniFile ini(path);
    // A key missing from an existing file still sets a value, since the defaults apply: empty
    // text, 0 or false.
    switch (kind) {
      case TEnvValueKind::Text: SetEnvNewValue(rec, NewPointText(rec, ini.ReadString(section, key, ""))); return;
      case TEnvValueKind::Number: SetEnvNewValue(rec, NewPointFloat(rec, EnvIniNumber(ini, section, key))); return;
      case TEnvValueKind::Logic: SetEnvNewValue(rec, NewPointLogic(rec, ini.ReadBool(section, key, false))); return;
      case TEnvValueKind::Other: WriteInFuncSimplestLog(kIniValueUnsupported); return;
    }
    return;
  }
  // Passwords and other secrets of the configuration stay out of application data.
  if (IsSecretConfigKey(section, key)) {
    WriteInFuncSimplestLog(std::string(kIniValueSecretKey) + section + "\\" + key);
    return;
  }
  const TACValue value = GetConfigValue(section, key);
  // A missing key ends here, so the defaults below do not stand in for it. Numbers are taken as
  // integers on this path and as floats from an ini file.
  if (value.IsEmpty()) return;
  switch (kind) {
    case TEnvValueKind::Text: SetEnvNewValue(rec, NewPointText(rec, value.GetString(""))); return;
    case TEnvValueKind::Number: SetEnvNewValue(rec, NewPointInt(rec, value.GetInt(0))); return;
    case TEnvValueKind::Logic: SetEnvNewValue(rec, NewPointLogic(rec, value.GetBool(false))); return;
    case TEnvValueKind::Other: WriteInFuncSimplestLog(kIniValueUnsupported); return;
  }
}

// ---- system information ----

void TInFunc_Info::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetEnvDecl(decl, "Информация о системе"_cp, "Информация о системе"_cp, "res>info", "Информация о системе"_cp, 10);
}

void TInFunc_Info::CalcResult(TInExec& rec, uint8_t) {
  const TDeclaration& declaration = SessionDeclaration();
  TState2* state = ThreadContext ? ThreadContext->GetState() : nullptr;
  // The last object ID and state number come from the state, so without one the report is refused
  // before a line is built.
  if (!state) RaiseKxError(kNoSessionDeclaration);
  const std::string br = GetLineBreak();
  std::string text;
  auto line = [&](std::string_view label, const std::string& value) { text.append(label).append(value).append(br); };
  line("UID задачи: "_cp, declaration.TaskUID);
  line("Номер метаданных в задаче: "_cp, std::to_string(declaration.MetaVersion));
  line("Последнее изменение: "_cp, declaration.LastChange);
  line("UID метаданных: "_cp, declaration.MetaUID);
  line("Конструктор: "_cp, std::to_string(declaration.ConstructorVersion));
  line("Объектов данных: "_cp, std::to_string(state->GetLastObjectID()));
  line("Состояние данных: "_cp, std::to_string(state->GetStateNumber()));
  line("Версия данных в задаче: "_cp, std::to_string(SessionDataEngine().GetDataVersion()));
  SetEnvNewValue(rec, NewPointText(rec, text));
}

// ---- login of the current user ----

void TInFunc_CurrentUserLogin::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetEnvDecl(decl, "Login текущего пользователя"_cp, "Login текущего пользователя"_cp, "accessuser",
             "Login текущего пользователя"_cp, 10);
}

void TInFunc_CurrentUserLogin::CalcResult(TInExec& rec, uint8_t) {
  // The ID is signed and 0 without a session. Testing for a positive value before the cast
  // matters, since -1 would become 4294967295; other values give an empty login.
  const int32_t user = ThreadContext ? ThreadContext->UserIDO : 0;
  SetEnvNewValue(rec, NewPointText(rec, user > 0 ? GetSessionUserName(static_cast<uint32_t>(user)) : std::string()));
}

}  // namespace kx
