#pragma once
// The scenario conversion at session start: forms kept in the older ways (the registry store, container
// files of the older layout keyed by IDT and IDF, single form override files "<UID>.fr") are brought into
// the current form configurations (objmodel/form_conf.h), and two corrections finish every configuration
// they wrote. The configuration's version tells how far it got: 0 old layout (no "Version" in its record),
// 1 written by a conversion step, 2 correction #2 done, 3 current.
//
// ConvertScenario runs at every session opening, before the object model opens its configurations. Each
// piece of work is marked done in the files only (the main file exists; a converted file's first
// configuration has a version and the old file lies beside it as ".old"; a ".fr" file carries ".old"; a
// configuration has version 3), so a run that finds nothing to do changes nothing, and a run that failed
// or was killed is taken up again by the next one. Writes that a kill could leave half done go to a
// ".tmp" file first and are renamed into place only when complete.
//
// The conversion map, kept as "\conv_map" in the main file, ties each old form (IDT, IDF, UID) to the GUID
// the conversion gave it, so a form met twice gets one GUID. The redefinition map, derived from it, gives
// for a form that a descendant class redefined the GUID of the ancestor's form.
//
// Module state (TCorrectGlobalConf) lives from the start to the end of one run on the user-interface
// thread; nothing of a run is kept afterwards. Log channels "ScenarioConvert1", "ScenarioCorrectCommon",
// "ScenarioCorrect2", "ScenarioCorrect3".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/utilities.h"
#include "objmodel/form_conf.h"
#include "objmodel/form_decl.h"

namespace kx {

class TDeclaration;
class TCustomValue;
class TFROldStoreCustom;
class TFROldConfiguration;

inline constexpr std::string_view kScenarioConvertLog = "ScenarioConvert1";
inline constexpr std::string_view kScenarioCorrectCommonLog = "ScenarioCorrectCommon";
inline constexpr std::string_view kScenarioCorrect2Log = "ScenarioCorrect2";
inline constexpr std::string_view kScenarioCorrect3Log = "ScenarioCorrect3";
inline constexpr std::string_view kBadConvMap = "Карта конвертации повреждена: %s"_cp;
inline constexpr std::string_view kOldResourceNotRecord = "Ресурс формы не является записью: %s"_cp;
inline constexpr std::string_view kRenameFailed = "Не удалось переименовать %s в %s"_cp;
inline constexpr double kFormOrderStep = 1.1574074074074074e-10;  // a hundred-thousandth of a second

// ---- conversion map ----

struct TCVMapRec {
  int32_t IDT = 0;
  int32_t UID = 0;
  TGUID GUID;
  int32_t IDF = 0;
};

// Records in insertion order; each find gives the first match.
class TConvertMap {
 public:
  TCVMapRec* FindByTypeAndForm(int32_t IDT, int32_t IDF) const;
  TCVMapRec* FindByUID(int32_t UID) const;
  TCVMapRec* FindByGUID(const TGUID& GUID) const;
  TCVMapRec* Add(int32_t IDT, int32_t IDF, int32_t UID, const TGUID& GUID);
  // Field 1: a list of records {1 IDT, 2 IDF, 3 UID (INT), 4 GUID cell of 16 bytes}. A list element that
  // is no record, a number that is no INT or a GUID cell of another kind or size raises
  // "Карта конвертации повреждена: %s"; the map is then left as it was.
  void LoadFromRecord(TObjMaker& record);
  void SaveToRecord(TObjMaker& record) const;
  size_t Count() const { return Items.size(); }

  std::vector<std::unique_ptr<TCVMapRec>> Items;
};

struct TC2MapRec {
  TGUID OldGUID;  // the GUID the conversion gave the redefining form of a descendant class
  TGUID NewGUID;  // the GUID of the ancestor's form where the form was first defined
};

class TC2Map {
 public:
  TC2MapRec* FindByOldGUID(const TGUID& GUID) const;
  std::vector<std::unique_ptr<TC2MapRec>> Items;
};

// ---- the run's state ----

struct TCorrectGlobalConf {
  double RunStart = 0;
  std::string RunUser;
  std::string RegistryFile;
  std::string RegistryRoot;
  std::string ScenarioFile;
  std::unique_ptr<TFRStoreGPSS> Store;
  std::string FormsFolder;
  // The metadata the forms belong to (not owned) and the conversion map of the run (none until asked).
  const TDeclaration* Declaration = nullptr;
  std::unique_ptr<TConvertMap> ConvertMap;
  size_t ConvertMapLoaded = 0;  // records the map had when read; records are only ever appended

  void Clear();
};

TCorrectGlobalConf& CorrectGlobalConf();

// The map of the run: made on first call, with the records of "\conv_map" when the main file holds it.
TConvertMap& GetConvertMap();
// Writes the map into the main file when the run added records to it, then frees it (also when writing
// fails).
void SaveConvertMap();
// The store over ScenarioFile, made on first call.
TFRStoreGPSS& GetScenarioStore();
// A new redefinition map from the conversion map and the metadata (logs on "ScenarioCorrectCommon").
std::unique_ptr<TC2Map> BuildRedefinedFormMap();

// Every form configuration of the scenario: the main file's (an in-memory base "Базовая конфигурация" of
// version 1 first when the file holds none), then those of each ".stg" file of FormsFolder. The object
// lives for its call only.
using TFormConfCallback = std::function<void(TFRConfiguration& conf, void* userData)>;
void ForEachFormConfiguration(const TFormConfCallback& callback, void* userData);

// ---- corrections ----

// Version 1 -> 2: redefined forms move under their ancestor's GUID, addresses follow, forms get order
// keys, the store is packed. The redefinition map is built for this run and freed at its end.
void RunCorrection2();
// Version 2 -> 3: default forms of the class declarations follow the moves.
void RunCorrection3();

// ---- the conversion ----

// The session's entry: the metadata of the object model, the scenario folder of the configuration
// (section "scenario", key "path") and the start folder.
void ConvertScenario(bool designer);
// The same run on given metadata and folders.
void ConvertScenarioIn(const TDeclaration& declaration, bool designer, const std::string& scenarioFolder,
                       const std::string& startFolder);
void ConvertOldConfiguration(TFROldStoreCustom& reader, TFRStoreGPSS& store, std::string_view confGUID);
void ConvertConfigurationForms(TFROldConfiguration& oldConf, TFRConfiguration& newConf);
// Rewrites an old form address (TOMFormAddrOld) into the current one, or removes it, logging why.
void ConvertOldFormAddress(TCustomValue& value, std::string_view description, TValueCellDecision& decision);

// The file renames of the conversion (tests put a failing one in). Gives back the one it replaces; an
// empty function restores the file layer's.
using TScenarioRenameFunc = std::function<bool(const std::string& from, const std::string& to)>;
TScenarioRenameFunc SetScenarioRenameFunc(TScenarioRenameFunc func);

}  // namespace kx
