/*
 * Brings a stored scenario to the present layout: the registry scenario becomes the main file,
 * older container files are rewritten, single form files are gathered into one configuration, and
 * two corrections raise configurations from version 1 to 2 and from 2 to 3. ConvertScenarioIn sets
 * the order and fills the global run state with the paths, the metadata, the main store and the
 * convert map that the other functions share. The map ties a form's type, index and UID to its
 * GUID, so a form keeps one identity through the steps. The store and the map are opened at first
 * need and released when the run ends.
 */
#include "designer/scenario_convert.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

#include "designer/old_form_store.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/global_settings.h"
#include "foundation/job_manager.h"
#include "foundation/obj_container.h"
#include "foundation/reg_expr.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"
#include "platform/file_io.h"
#include "platform/scope_exit.h"
#include "values/component_saver.h"

namespace kx {

namespace {

constexpr std::string_view kStep1Job = "8D3EF4B42C2E42008896AC11409B1FA0";
constexpr std::string_view kStep2Job = "5F883762205A4072BB66A58DE9D2B8D4";
constexpr std::string_view kFormsJob = "B13B9AAAF5FC44BDBFA5E8AE22D93352";
constexpr std::string_view kCorrection2Job = "D48674074CB4482490F288997F7B22AE";
constexpr std::string_view kCorrection3Job = "E461D6E8B34E49D69766C0ECFBA18BA8";
constexpr std::string_view kConvertCaption = "Конвертация %s"_cp;
constexpr std::string_view kFormsCaption = "Конвертация форм"_cp;
constexpr std::string_view kCorrection2Caption = "Коррект-ка сценария #2"_cp;
constexpr std::string_view kCorrection3Caption = "Коррект-ка сценария #3"_cp;
constexpr std::string_view kBaseConfFullName = "Базовая конфигурация"_cp;
constexpr std::string_view kExtConfName = "Внешние формы"_cp;
constexpr std::string_view kExtFormsFile = "extforms.stg";
// Filled with the configuration's name, the type's name and IDT, the form's name and IDF, and the
// UID. The result names the place in log lines and errors.
constexpr std::string_view kFormDescription = "Conf=%s, IDT=%s(%d), IDF=%s(%d), UID=%d";

// The replaceable rename function. While it is empty, RenameScenarioFile uses the plain
// RenameFile.
TScenarioRenameFunc& RenameFunc() {
  static TScenarioRenameFunc func;
  return func;
}

bool RenameScenarioFile(const std::string& from, const std::string& to) {
  return RenameFunc() ? RenameFunc()(from, to) : RenameFile(from, to);
}

void RenameOrRaise(const std::string& from, const std::string& to) {
  if (!RenameScenarioFile(from, to)) RaiseKxErrorFmt(kRenameFailed, {from, to});
}

// Raises instead of answering null, so callers use the reference directly. The pointer is set only
// while ConvertScenarioIn runs, which puts it back to null at its end.
const TDeclaration& Metadata() {
  const TDeclaration* d = CorrectGlobalConf().Declaration;
  if (!d) RaiseKxError("Нет метаданных для конвертации сценария"_cp);
  return *d;
}

// The view starts at the cell itself and spans GetCellSize, not just the cell's data. It is valid
// only as long as the cell lives.
std::string_view ConvertCellBytes(const TCell* cell) {
  return cell ? std::string_view(reinterpret_cast<const char*>(cell), GetCellSize(cell)) : std::string_view();
}

TObjectPtr ExtractRecord(TObjMaker& maker) { return TObjectPtr(maker.ExtractObject(true)); }

// A form resource read from outside: a record (plain or zipped), else the step's error.
void RequireRecord(const TCell* cell, std::string_view where) {
  if (!cell || (GetCellType(cell) != CELL_OBJECT && GetCellType(cell) != CELL_ZIPPED))
    RaiseKxErrorFmt(kOldResourceNotRecord, {std::string(where)});
}

// Live types in IDT order and, within each, its live form resources in IDR order.
template <class F>
void ForEachLiveForm(const TType& type, F&& f) {
  TResource* resource = nullptr;
  while (type.NextResource(resource)) f(*resource);
}

// Numbers above the last known type or kind become ftNone or fkNone. The zero CreationDate marks a
// form without an order value; AssignFormOrder later fills only such zeros.
void DeclOfResource(TFormDecl& decl, const TResource& resource, const TGUID& guid) {
  decl.FormGUID = guid;
  decl.Name = resource.name;
  decl.Type = resource.Value1 <= ftFolder ? static_cast<TFormType>(resource.Value1) : ftNone;
  decl.Kind = resource.Value2 <= fkList ? static_cast<TFormKind>(resource.Value2) : fkNone;
  decl.Deleted = resource.Deleted;
  decl.CreationDate = 0;
}

// The place is taken from decl.FormGUID, so a caller that changes this field first saves the
// declaration under the new GUID. MoveRedefinedForm relies on that.
void SaveDecl(TFRStoreGPSS& store, std::string_view confGUID, int32_t IDT, const TFormDecl& decl) {
  TObjMaker record;
  SaveFormDeclRecord(decl, record);
  TObjectPtr cell = ExtractRecord(record);
  store.SaveFormDataStore(fdDecl, {IDT, decl.FormGUID}, confGUID, cell.get());
}

// The old record copied with its old form addresses converted, saved as the form's resource, and a
// history of one entry (the run's date and user, the checksum of the saved cell).
void SaveConvertedResource(TFRStoreGPSS& store, std::string_view confGUID, const TFormKey& key,
                           const TCell* oldRecord, const std::string& description) {
  PCell copied = nullptr;
  DecideValueCells(
      oldRecord, nullptr,
      [&](TCustomValue& value, TObject*, TValueCellDecision& decision) {
        ConvertOldFormAddress(value, description, decision);
      },
      &copied);
  // DecideValueCells hands the copy out as a raw pointer; from here TCellPtr owns it, also if a
  // save below raises.
  TCellPtr copy(copied);
  store.SaveFormDataStore(fdRes, key, confGUID, copy.get());
  // The checksum is taken from the converted copy, not from oldRecord, so it describes the cell
  // that was just saved.
  TFormHistory history;
  history.Items.push_back({CorrectGlobalConf().RunUser, CorrectGlobalConf().RunStart,
                           static_cast<int32_t>(ComputeBufferChecksum(ConvertCellBytes(copy.get())))});
  TObjMaker h;
  SaveHistory(history, h);
  TObjectPtr cell = ExtractRecord(h);
  store.SaveFormDataStore(fdHistory, key, confGUID, cell.get());
}

// A new GUID is made only for a UID the map does not know. A form met in the base and again in
// another configuration thus gets the same GUID in both.
TCVMapRec& MapRecordForUID(const TType& type, const TResource& resource) {
  TConvertMap& map = GetConvertMap();
  if (TCVMapRec* rec = map.FindByUID(resource.UID)) return *rec;
  return *map.Add(type.IDT, resource.IDF, resource.UID, NewGUID());
}

// Leaves the map in memory and ConvertMapLoaded as it was, so steps can call it repeatedly, and
// SaveConvertMap still sees that the map has grown.
void WriteConvertMapInto(TFRStoreGPSS& store) {
  TObjMaker record;
  GetConvertMap().SaveToRecord(record);
  TObjectPtr cell = ExtractRecord(record);
  store.SaveConvMap(cell.get());
}

// The record of the main file's or a form file's configuration has a "Version" entry.
bool ConfRecordHasVersion(TFRStoreGPSS& store, const std::string& confGUID) {
  // The raw entry is read from the container, since the caller asks which layout the record has
  // before any configuration is loaded from it.
  store.OpenStore();
  const std::string path = TFRStoreGPSS::ConfEntry(confGUID);
  std::string bytes;
  try {
    if (!store.Container()->ReadFile(path, bytes)) RaiseKxErrorFmt(kDamagedEntry, {path});
  } catch (const platform::EStructStorageError& e) {
    // Storage errors leave here as EKxException, with the message kept.
    throw EKxException(e.Message);
  }
  TCellPtr cell = CellFromEntryBytes(bytes, path);
  if (!cell || GetCellType(cell.get()) != CELL_OBJECT) RaiseKxErrorFmt(kDamagedEntry, {path});
  TObjMaker record(cell.release(), true);
  return TComponentSaver::FindValue(record, "Version") != nullptr;
}

// A missing or empty folder gives an empty list. Sorting makes the order of the work independent
// of the order in which the search finds the files.
std::vector<std::string> FilesOf(const std::string& folder, std::string_view mask) {
  TStringVector files;
  if (!folder.empty() && DirectoryExists(folder)) FindFilesByMask(JoinPath(folder, mask), false, files);
  std::sort(files.begin(), files.end());
  return {files.begin(), files.end()};
}

}  // namespace

// ---- maps ----

TCVMapRec* TConvertMap::FindByTypeAndForm(int32_t IDT, int32_t IDF) const {
  // IDF is a slot number within one type, so it identifies a form only together with IDT.
  for (const auto& r : Items)
    if (r->IDT == IDT && r->IDF == IDF) return r.get();
  return nullptr;
}

TCVMapRec* TConvertMap::FindByUID(int32_t UID) const {
  for (const auto& r : Items)
    if (r->UID == UID) return r.get();
  return nullptr;
}

TCVMapRec* TConvertMap::FindByGUID(const TGUID& GUID) const {
  for (const auto& r : Items)
    if (r->GUID == GUID) return r.get();
  return nullptr;
}

// Does not look for duplicates. The finders answer the first match, so a second record with the
// same key would stay hidden; MapRecordForUID therefore searches first. The returned pointer
// survives later additions, because the vector holds pointers to the records, but not the release
// of the map.
TCVMapRec* TConvertMap::Add(int32_t IDT, int32_t IDF, int32_t UID, const TGUID& GUID) {
  auto rec = std::make_unique<TCVMapRec>();
  rec->IDT = IDT;
  rec->IDF = IDF;
  rec->UID = UID;
  rec->GUID = GUID;
  Items.push_back(std::move(rec));
  return Items.back().get();
}

// Field 1 is a node of entries numbered from 1, each holding IDT, IDF, UID and GUID in fields 1 to
// 4. The error names the path of the bad field: a wrong UID in the second entry gives "1.2.3".
void TConvertMap::LoadFromRecord(TObjMaker& record) {
  const auto bad = [](std::string what) { RaiseKxErrorFmt(kBadConvMap, {std::move(what)}); };
  std::vector<std::unique_ptr<TCVMapRec>> items;
  // An absent field 1 is let through; only one that is present and not a node is refused.
  if (record.FindCell(1) && !record.IsNode(1)) bad("1");
  const uint32_t count = record.GetFieldCount(1);
  record.Enter(1);
  auto leave = ScopeExit([&] { record.Leave(); });
  for (uint32_t n = 1; n <= count; ++n) {
    const std::string where = "1." + std::to_string(n);
    if (!record.IsNode(n)) bad(where);
    record.Enter(n);
    // Leaves the entry at the end of each turn and also when bad raises, so every Enter is paired
    // with a Leave.
    auto leaveItem = ScopeExit([&] { record.Leave(); });
    int32_t numbers[3];
    for (uint32_t f = 1; f <= 3; ++f) {
      const TCell* cell = record.FindCell(f);
      if (!cell || GetCellType(cell) != CELL_INT) bad(where + "." + std::to_string(f));
      numbers[f - 1] = record.GetInt(f);
    }
    const TCell* guid = record.FindCell(4);
    if (!guid || GetCellType(guid) != CELL_GUID || GetCellDataSize(guid) != 16) bad(where + ".4");
    auto rec = std::make_unique<TCVMapRec>();
    rec->IDT = numbers[0];
    rec->IDF = numbers[1];
    rec->UID = numbers[2];
    ReadGUIDCell(guid, &rec->GUID);
    items.push_back(std::move(rec));
  }
  // Items changes only here, after every entry has passed, so a bad record leaves the former
  // contents in place.
  Items = std::move(items);
}

void TConvertMap::SaveToRecord(TObjMaker& record) const {
  // Cleared first, so entries of a longer map saved earlier do not remain behind the new ones.
  record.ClearField(1);
  record.Enter(1);
  uint32_t n = 0;
  for (const auto& r : Items) {
    record.Enter(++n);
    record.SetInt(1, r->IDT);
    record.SetInt(2, r->IDF);
    record.SetInt(3, r->UID);
    record.SetCell(4, MakeGUIDCell(r->GUID));
    record.Leave();
  }
  record.Leave();
}

// Null means that the GUID needs no redirecting; the corrections then leave the form or address as
// it is.
TC2MapRec* TC2Map::FindByOldGUID(const TGUID& GUID) const {
  for (const auto& r : Items)
    if (r->OldGUID == GUID) return r.get();
  return nullptr;
}

// ---- the run's state ----

void TCorrectGlobalConf::Clear() {
  ConvertMap.reset();
  ConvertMapLoaded = 0;
  Store.reset();
  RunStart = 0;
  RunUser.clear();
  RegistryFile.clear();
  RegistryRoot.clear();
  ScenarioFile.clear();
  FormsFolder.clear();
  Declaration = nullptr;
}

TCorrectGlobalConf& CorrectGlobalConf() {
  static TCorrectGlobalConf conf;
  return conf;
}

// A store that is already installed wins over ScenarioFile. Step 1 uses this: while it builds the
// main file, the store here is the temporary one, and the map is looked for there too.
TFRStoreGPSS& GetScenarioStore() {
  TCorrectGlobalConf& g = CorrectGlobalConf();
  if (!g.Store) g.Store = std::make_unique<TFRStoreGPSS>(g.ScenarioFile);
  return *g.Store;
}

// The map is installed only after it loaded whole, so a failed load is tried again at the next
// call. A store without a map gives an empty one with a loaded count of 0.
TConvertMap& GetConvertMap() {
  TCorrectGlobalConf& g = CorrectGlobalConf();
  if (!g.ConvertMap) {
    auto map = std::make_unique<TConvertMap>();
    if (TCellPtr cell = GetScenarioStore().LoadConvMap()) {
      if (GetCellType(cell.get()) != CELL_OBJECT) RaiseKxErrorFmt(kBadConvMap, {"\\conv_map"});
      TObjMaker record(cell.release(), true);
      map->LoadFromRecord(record);
    }
    g.ConvertMapLoaded = map->Count();
    g.ConvertMap = std::move(map);
  }
  return *g.ConvertMap;
}

void SaveConvertMap() {
  TCorrectGlobalConf& g = CorrectGlobalConf();
  if (!g.ConvertMap) return;
  // Released on every way out, also when writing raises; the next GetConvertMap reads the store
  // again. Comparing counts is enough because the steps only add records: 40 loaded and 2 added
  // give 42, so the map is written.
  auto drop = ScopeExit([&] { g.ConvertMap.reset(); });
  // A map the run only read is the stored one already: the file is left as it is.
  if (g.ConvertMap->Count() != g.ConvertMapLoaded) WriteConvertMapInto(GetScenarioStore());
}

// Pairs the GUID of each redefined form with the GUID of the form it redefines. For example, slot
// 5 is base in type 2 and redefined in its descendant, type 7. The record 7.5 climbs to type 2,
// stops at the base state, and its GUID is mapped to that of record 2.5.
std::unique_ptr<TC2Map> BuildRedefinedFormMap() {
  const TSysLog log{std::string(kScenarioCorrectCommonLog)};
  const TDeclaration& d = Metadata();
  TConvertMap& map = GetConvertMap();
  auto result = std::make_unique<TC2Map>();
  const int32_t typeCount = d.Types().GetCount();
  // The state of slot IDF of a type; a slot the type does not have reads as a hole.
  const auto stateOf = [](const TType& type, int32_t IDF) -> uint8_t {
    return type.HasResourceSlot(IDF) ? type.Resources().GetState(IDF) : uint8_t(rrsHole);
  };
  for (const auto& rec : map.Items) {
    // An IDT outside 1 to typeCount gives no type and reads as a hole, so a record of a vanished
    // type is logged and skipped.
    TType* type = rec->IDT >= 1 && rec->IDT <= typeCount ? d.GetType(rec->IDT) : nullptr;
    const uint8_t state = type ? stateOf(*type, rec->IDF) : uint8_t(rrsHole);
    // A form defined in its own type already has the right GUID and needs no entry.
    if (type && state == rrsBase) continue;
    if (!type || state != rrsRedefined) {
      log.WriteFmt("Неожиданное состояние формы %d.%d"_cp, {rec->IDT, rec->IDF});
      continue;
    }
    // Up to the class that first defined the form; each step goes to another type, at most one a type.
    TType* current = type;
    // The limit of typeCount steps ends the climb even if the ancestor links form a loop.
    for (int32_t steps = 0; steps < typeCount; ++steps) {
      const uint8_t s = stateOf(*current, rec->IDF);
      if (s == rrsBase || s == rrsHole) break;
      TType* next = nullptr;
      // Takes the first ancestor, in list order, whose slot IDF exists and is not a hole.
      for (int32_t i = 1; i <= current->Ancestors.GetCount() && !next; ++i) {
        TType* a = current->Ancestors.GetItem(i);
        if (a && a->Resources().GetCount() >= rec->IDF && stateOf(*a, rec->IDF) != rrsHole) next = a;
      }
      if (!next) break;
      current = next;
    }
    // No ancestor has the slot, so there is nothing to redirect to. The form stays out of the
    // result and keeps its GUID.
    if (current == type) {
      log.WriteFmt("Почему-то не найден предок переопределенной формы %d.%d"_cp, {rec->IDT, rec->IDF});
      continue;
    }
    // The climb can end at a type whose form has no record in the convert map. Such a form is only
    // logged, as no target GUID is known.
    if (TCVMapRec* defining = map.FindByTypeAndForm(current->IDT, rec->IDF)) {
      auto c2 = std::make_unique<TC2MapRec>();
      c2->OldGUID = rec->GUID;
      c2->NewGUID = defining->GUID;
      result->Items.push_back(std::move(c2));
    } else {
      log.WriteFmt("Не найдена запись к карте конвертации формы %d.%d"_cp, {current->IDT, rec->IDF});
    }
  }
  return result;
}

// Visits the main file's configurations first, then those of each store file in FormsFolder. The
// configuration passed to the callback, and the store of a form file, live only until the callback
// returns or the file is done, so callbacks must not keep pointers to them.
void ForEachFormConfiguration(const TFormConfCallback& callback, void* userData) {
  TCorrectGlobalConf& g = CorrectGlobalConf();
  TFRStoreGPSS& main = GetScenarioStore();
  std::vector<std::string> guids;
  main.ListConfigurations(guids);
  // A main file that does not list the base still gets it visited, as version 1. Correction 2 then
  // takes it up and saves its record with version 2.
  if (std::find(guids.begin(), guids.end(), kBaseConfGUID) == guids.end()) {
    TFRConfiguration base;
    base.GUID = std::string(kBaseConfGUID);
    base.Name = std::string(kBaseConfFullName);
    base.Version = 1;
    base.Type = 0;
    base.Store = &main;
    callback(base, userData);
  }
  for (const std::string& guid : guids) {
    std::unique_ptr<TFRConfiguration> conf = main.LoadConfiguration(guid);
    conf->Store = &main;
    callback(*conf, userData);
  }
  for (const std::string& file : FilesOf(g.FormsFolder, "*.stg")) {
    // Files of another container are not ours to read (nor to change).
    if (!TFRStoreGPSS::IsStoreFile(file)) continue;
    TFRStoreGPSS store(file);
    std::vector<std::string> list;
    store.ListConfigurations(list);
    for (const std::string& guid : list) {
      std::unique_ptr<TFRConfiguration> conf = store.LoadConfiguration(guid);
      conf->Store = &store;
      callback(*conf, userData);
    }
  }
}

// ---- corrections ----

namespace {

// An old entry to delete once all forms of the configuration have been moved.
struct TResDelRec {
  TFormDataKind Kind;
  TFormKey Place;
};

struct TCorrection2Run {
  std::unique_ptr<TC2Map> Map;  // built at its first need in the run, freed with the run
  double Counter = 0;
  std::vector<TResDelRec> Deletions;
};

const TSysLog& Correct2Log() {
  static const TSysLog log{std::string(kScenarioCorrect2Log)};
  return log;
}

template <class F>
void ForEachLiveType(F&& f) {
  TType* type = nullptr;
  while (Metadata().NextType(type)) f(*type);
}

// Moves one form's declaration, history and resource to the GUID of the form it redefines. Forms
// without an entry in the map are left alone. The old entries are only queued;
// CorrectConfiguration2 deletes them later.
void MoveRedefinedForm(TFRConfiguration& conf, TCorrection2Run& run, const TFormKey& place) {
  const TC2MapRec* rec = run.Map->FindByOldGUID(place.FormGUID);
  if (!rec || rec->NewGUID == place.FormGUID) return;
  TFRStoreGPSS& store = *conf.Store;
  const TFormKey target{place.IDT, rec->NewGUID};
  TCellPtr declCell = store.LoadFormDataStore(fdDecl, place, conf.GUID);
  // Without a readable declaration nothing has been saved or queued yet, so all the form's old
  // entries stay.
  if (!declCell || GetCellType(declCell.get()) != CELL_OBJECT) {
    Correct2Log().Write("Декларация не получена"_cp);
    return;
  }
  TFormDecl decl;
  {
    TObjMaker record(declCell.release(), true);
    LoadFormDeclRecord(decl, record);
  }
  // Changes the place as well, since SaveDecl builds its key from this field.
  decl.FormGUID = rec->NewGUID;
  SaveDecl(store, conf.GUID, place.IDT, decl);
  run.Deletions.push_back({fdDecl, place});
  // History and resource are optional. Each is queued for deletion only after its copy was saved,
  // and a missing one is just logged.
  if (TCellPtr history = store.LoadFormDataStore(fdHistory, place, conf.GUID)) {
    store.SaveFormDataStore(fdHistory, target, conf.GUID, history.get());
    run.Deletions.push_back({fdHistory, place});
  } else {
    Correct2Log().Write("История формы не получена"_cp);
  }
  if (TCellPtr resource = store.LoadFormDataStore(fdRes, place, conf.GUID)) {
    store.SaveFormDataStore(fdRes, target, conf.GUID, resource.get());
    run.Deletions.push_back({fdRes, place});
  } else {
    Correct2Log().Write("Ресурс формы не получен"_cp);
  }
}

// Gives a declaration without an order value one. A form known to the convert map takes its slot
// number, so IDF 12 becomes 12.0; any other takes the running counter, which starts at the present
// date and time.
void AssignFormOrder(TFRConfiguration& conf, TCorrection2Run& run, const TFormKey& place) {
  double candidate;
  if (const TCVMapRec* rec = GetConvertMap().FindByGUID(place.FormGUID)) {
    candidate = rec->IDF;
  } else {
    candidate = run.Counter;
    // The counter moves on even if the declaration turns out below to have its value already, so
    // values may be skipped but none is given twice.
    run.Counter += kFormOrderStep;
  }
  TCellPtr cell = conf.Store->LoadFormDataStore(fdDecl, place, conf.GUID);
  if (!cell || GetCellType(cell.get()) != CELL_OBJECT) return;
  TFormDecl decl;
  {
    TObjMaker record(cell.release(), true);
    LoadFormDeclRecord(decl, record);
  }
  // A value already present is kept, so repeating the correction does not reorder the forms.
  if (decl.CreationDate != 0) return;
  decl.CreationDate = candidate;
  SaveDecl(*conf.Store, conf.GUID, place.IDT, decl);
}

void RedirectFormAddresses(TFRConfiguration& conf, TCorrection2Run& run, const TFormKey& place) {
  TCellPtr resource = conf.Store->LoadFormDataStore(fdRes, place, conf.GUID);
  if (!resource) {
    Correct2Log().Write("Ресурс формы не получен"_cp);
    return;
  }
  // Text and invalid addresses are left alone. In the others only the GUID is exchanged, while the
  // address keeps its own IDT. The resource is saved again even when nothing was replaced.
  PCell copied = nullptr;
  DecideValueCells(
      resource.get(), nullptr,
      [&](TCustomValue& value, TObject*, TValueCellDecision& decision) {
        auto* address = dynamic_cast<TOMFormAddr*>(&value);
        if (!address || address->IsText || !address->IsValid()) return;
        if (const TC2MapRec* rec = run.Map->FindByOldGUID(address->UIDF))
          decision.Replacement = std::make_unique<TOMFormAddr>(address->IDT, rec->NewGUID);
      },
      &copied);
  TCellPtr copy(copied);
  conf.Store->SaveFormDataStore(fdRes, place, conf.GUID, copy.get());
}

void CorrectConfiguration2(TFRConfiguration& conf, TCorrection2Run& run) {
  // The version is the gate: a configuration already corrected is passed over, and if all are, the
  // redefinition map is not built at all.
  if (conf.Version != 1) return;
  if (!run.Map) run.Map = BuildRedefinedFormMap();
  TFRStoreGPSS& store = *conf.Store;
  run.Deletions.clear();
  ForEachLiveType([&](TType& type) {
    std::vector<TGUID> guids;
    store.ListFormsStore(fdDecl, type.IDT, guids, conf.GUID);
    for (const TGUID& guid : guids) MoveRedefinedForm(conf, run, {type.IDT, guid});
  });
  // Deleting waits until the forms of all types are copied, so a failure while moving leaves the
  // old entries in place. It must also precede the second listing, which would otherwise meet the
  // old GUIDs again.
  for (const TResDelRec& del : run.Deletions) store.DeleteFormDataStore(del.Kind, del.Place, conf.GUID);
  run.Deletions.clear();
  // Restarted for each configuration, so the values rise within one configuration only.
  run.Counter = NowAsDateTime();
  ForEachLiveType([&](TType& type) {
    std::vector<TGUID> guids;
    store.ListFormsStore(fdDecl, type.IDT, guids, conf.GUID);
    for (const TGUID& guid : guids) {
      AssignFormOrder(conf, run, {type.IDT, guid});
      RedirectFormAddresses(conf, run, {type.IDT, guid});
    }
  });
  // Raised and saved after all forms are done. If something raises before this, the version stays
  // 1 and the next run repeats the correction.
  conf.Version = 2;
  store.SaveConfiguration(conf);
  store.PackStore();
}

void CorrectConfiguration3(TFRConfiguration& conf, std::unique_ptr<TC2Map>& map) {
  // Correction 2 moved the forms themselves; this one changes the class declarations that name
  // them as defaults, and therefore waits for version 2.
  if (conf.Version != 2) return;
  if (!map) map = BuildRedefinedFormMap();
  TFRStoreGPSS& store = *conf.Store;
  ForEachLiveType([&](TType& type) {
    TCellPtr cell = store.LoadTypeDeclStore(type.IDT, conf.GUID);
    if (!cell || GetCellType(cell.get()) != CELL_OBJECT) return;
    TFormTypeDecl decl;
    {
      TObjMaker record(cell.release(), true);
      LoadTypeDeclRecord(decl, record);
    }
    bool replaced = false;
    for (TGUID& form : decl.Forms) {
      // A null GUID is a slot without a default form.
      if (IsNullGUID(form)) continue;
      if (const TC2MapRec* rec = map->FindByOldGUID(form)) {
        form = rec->NewGUID;
        replaced = true;
      }
    }
    // An untouched class declaration is neither written nor logged; the configuration's version
    // rises all the same.
    if (!replaced) return;
    TObjMaker record;
    SaveTypeDeclRecord(decl, record);
    TObjectPtr saved = ExtractRecord(record);
    store.SaveTypeDeclStore(type.IDT, saved.get(), conf.GUID);
    TSysLog::WriteTo(kScenarioCorrect3Log,
                     std::string("Произведена корректировка форм по умолчанию в классе "_cp) + "\"" + type.name + "\"");
  });
  conf.Version = 3;
  store.SaveConfiguration(conf);
}

}  // namespace

void RunCorrection2() {
  TLongJob job(kCorrection2Job, kCorrection2Caption, 2, 0, 0);
  TCorrection2Run run;  // this run's own redefinition map: freed when the run ends, also on failure
  ForEachFormConfiguration([&](TFRConfiguration& conf, void*) { CorrectConfiguration2(conf, run); }, nullptr);
}

void RunCorrection3() {
  TLongJob job(kCorrection3Job, kCorrection3Caption, 2, 0, 0);
  std::unique_ptr<TC2Map> map;
  // Configurations are loaded from the stores again, so those that RunCorrection2 has just saved
  // with version 2 are corrected further in the same run. The redefinition map is built anew as
  // well.
  ForEachFormConfiguration([&](TFRConfiguration& conf, void*) { CorrectConfiguration3(conf, map); }, nullptr);
}

// ---- the conversion ----

void ConvertOldFormAddress(TCustomValue& value, std::string_view description, TValueCellDecision& decision) {
  // Handles only addresses of the old kind and has three outcomes. A form found in the map gives
  // an address by GUID: type 3, slot 8, whose resource has UID 120, becomes type 3 with the GUID
  // recorded for UID 120. An address that cannot be resolved is removed and logged. One with both
  // numbers zero becomes an empty new address.
  auto* old = dynamic_cast<TOMFormAddrOld*>(&value);
  if (!old) return;
  const TDeclaration& d = Metadata();
  const int32_t IDT = old->IDT, IDF = old->Index;
  const int32_t typeCount = d.Types().GetCount();
  TType* type = nullptr;
  TResource* resource = nullptr;
  bool found = false;
  // An exception during the lookup counts as a form not found, so one bad address does not end the
  // conversion of the whole form.
  try {
    if (!old->IsText && old->IsValid() && IDT <= typeCount) {
      type = d.GetType(IDT);
      if (type && IDF <= type->Resources().GetCount()) {
        resource = type->Resources().GetResource(IDF);
        found = resource != nullptr;
      }
    }
  } catch (const std::exception&) {
    found = false;
  }
  std::string reason;
  const TCVMapRec* rec = nullptr;
  if (!found) {
    // The text flag is tested first, since for such an address the numbers are not what made the
    // lookup fail.
    if (old->IsText)
      reason = "Адрес в текстовом виде после импорта"_cp;
    else if (IDT != 0 || IDF != 0) {
      if (IDT == 0 || IDT > typeCount || IDT < 0)
        reason = "Неверный индекс типа"_cp;
      else if (IDF != 0 && type && IDF > type->Resources().GetCount())
        reason = "Неверный индекс формы"_cp;
    }
  } else {
    // The resource exists in the metadata, yet a form absent from the converted stores has no
    // record here; then the reason tells a deleted form from an unknown one.
    rec = GetConvertMap().FindByUID(resource->UID);
    if (!rec) reason = resource->Deleted ? "Форма удалена"_cp : "Форма не найдена в карте конвертации"_cp;
  }
  if (rec) {
    decision.Replacement = std::make_unique<TOMFormAddr>(IDT, rec->GUID);
    return;
  }
  const TSysLog log{std::string(kScenarioConvertLog)};
  // One nonzero number is enough for removal: type 3 with slot 0 points at something that was not
  // found, so it is not treated as empty.
  if (IDT != 0 || IDF != 0) {
    decision.Remove = true;
    if (type && resource)
      log.WriteFmt("Не удалось сконвертировать адрес: IDT=%s(%d), IDF=%s(%d), UID=%d в форме %s. Причина: %s"_cp,
                   {type->name, IDT, resource->name, IDF, resource->UID, std::string(description), reason});
    else
      log.WriteFmt("Не удалось сконвертировать адрес: IDT=%d, IDF=%d в форме %s. Причина: %s"_cp,
                   {IDT, IDF, std::string(description), reason});
    return;
  }
  log.WriteFmt("Найден адрес пустышка в форме %s"_cp, {std::string(description)});
  decision.Replacement = std::make_unique<TOMFormAddr>();
}

// Two passes are needed because forms refer to each other. The first gives each form its GUID in
// the map; only then can the second convert an address to a form that comes later in the order.
void ConvertConfigurationForms(TFROldConfiguration& oldConf, TFRConfiguration& newConf) {
  TFROldStoreCustom& reader = *oldConf.Store;
  TFRStoreGPSS& store = *newConf.Store;
  int32_t count = 0;
  // Pass 1: declarations, and the class declarations of the default forms.
  ForEachLiveType([&](TType& type) {
    ForEachLiveForm(type, [&](TResource& resource) {
      // The metadata lists every form, but a configuration takes over only those for which the old
      // store holds a resource.
      if (!reader.ResourceExists(type.IDT, resource.IDF, oldConf.GUID)) return;
      const TCVMapRec& rec = MapRecordForUID(type, resource);
      TFormDecl decl;
      DeclOfResource(decl, resource, rec.GUID);
      SaveDecl(store, newConf.GUID, type.IDT, decl);
      ++count;
    });
    TFormTypeDecl typeDecl;
    // The order is fixed by position: Forms 0 to 3 are the create, modify, list and select forms.
    const TResource* defaults[4] = {type.FormCreate, type.FormModify, type.FormList, type.FormSelect};
    bool any = false;
    for (int i = 0; i < 4; ++i) {
      if (!defaults[i]) continue;
      // Only looks the form up and makes no record. A default form the map does not know leaves
      // its slot null.
      if (const TCVMapRec* rec = GetConvertMap().FindByTypeAndForm(type.IDT, defaults[i]->IDF)) {
        typeDecl.Forms[i] = rec->GUID;
        any = any || !IsNullGUID(rec->GUID);
      }
    }
    // A class without a single known default form gets no class declaration.
    if (!any) return;
    TObjMaker record;
    SaveTypeDeclRecord(typeDecl, record);
    TObjectPtr cell = ExtractRecord(record);
    store.SaveTypeDeclStore(type.IDT, cell.get(), newConf.GUID);
  });
  // Pass 2: resources with their addresses converted, and histories.
  TLongJob job(kFormsJob, kFormsCaption, 0, 0, count);
  // The job's total was counted in pass 1 with the same existence test, so the progress reaches it
  // exactly after the last form.
  int32_t done = 0;
  ForEachLiveType([&](TType& type) {
    ForEachLiveForm(type, [&](TResource& resource) {
      if (!reader.ResourceExists(type.IDT, resource.IDF, oldConf.GUID)) return;
      TCellPtr old = reader.LoadResource(type.IDT, resource.IDF, oldConf.GUID);
      const std::string description = Format(
          kFormDescription, {newConf.Name, type.name, type.IDT, resource.name, resource.IDF, resource.UID});
      RequireRecord(old.get(), description);
      // If the map knows the form only under another type or slot, the search by UID finds the
      // record pass 1 used, so the resource lands under the same GUID as the declaration.
      const TCVMapRec* rec = GetConvertMap().FindByTypeAndForm(type.IDT, resource.IDF);
      if (!rec) rec = &MapRecordForUID(type, resource);
      SaveConvertedResource(store, newConf.GUID, {type.IDT, rec->GUID}, old.get(), description);
      job.SetProgress(++done, "");
    });
  });
}

void ConvertOldConfiguration(TFROldStoreCustom& reader, TFRStoreGPSS& store, std::string_view confGUID) {
  std::unique_ptr<TFROldConfiguration> old = reader.LoadConfiguration(confGUID);
  old->Store = &reader;
  TFRConfiguration conf;
  conf.Name = old->Name;
  conf.GUID = old->GUID;
  conf.ParentGUID = old->ParentGUID;
  // Version 1 makes RunCorrection2 take the configuration up later in the run. Any nonzero old
  // type becomes 1.
  conf.Version = 1;
  conf.Type = old->Type != 0 ? 1 : 0;
  conf.Store = &store;
  store.SaveConfiguration(conf);
  ConvertConfigurationForms(*old, conf);
}

namespace {

// Step 1: the registry scenario into the main file. The file is built under ".tmp" and renamed into
// place only when whole, so a failed or killed step leaves no main file and the next start tries again.
void ConvertRegistryScenario() {
  TCorrectGlobalConf& g = CorrectGlobalConf();
  // An existing main file means this step is finished; the registry scenario is then not read
  // again.
  if (FileExists(g.ScenarioFile) || !FileExists(g.RegistryFile)) return;
  TLongJob job(kStep1Job, Format(kConvertCaption, {ExtractFileName(g.RegistryFile)}), 2, 0, 0);
  const std::string temporary = ChangeFileExt(g.ScenarioFile, ".tmp");
  DeleteFile(temporary);
  // The store is released before the file under it is deleted, and the map goes too, since its
  // GUIDs belong to the abandoned file. Deleting ScenarioFile loses nothing older, as it did not
  // exist when the step began.
  auto failed = ScopeExit([&] {
    g.Store.reset();
    g.ConvertMap.reset();
    DeleteFile(temporary);
    DeleteFile(g.ScenarioFile);
  });
  // Installed as the run's store, so GetConvertMap reads the temporary file instead of opening the
  // main one under its final name.
  g.Store = std::make_unique<TFRStoreGPSS>(temporary);
  TFROldStoreReg reader(g.RegistryRoot);
  // The base is put together here rather than loaded, and its record is not saved;
  // ForEachFormConfiguration supplies it if the store does not list one.
  TFROldConfiguration oldBase;
  oldBase.GUID = std::string(kBaseConfGUID);
  oldBase.Store = &reader;
  TFRConfiguration newBase;
  newBase.GUID = std::string(kBaseConfGUID);
  newBase.Version = 1;
  newBase.Type = 0;
  newBase.Store = g.Store.get();
  ConvertConfigurationForms(oldBase, newBase);
  std::vector<std::string> guids;
  reader.ListConfigurations(guids);
  for (const std::string& guid : guids) ConvertOldConfiguration(reader, *g.Store, guid);
  // Written into the same temporary file, so the forms and the map with their GUIDs come into
  // place with one rename.
  WriteConvertMapInto(*g.Store);
  // Released before the rename; the next GetScenarioStore opens the file under its final name.
  g.Store.reset();
  RenameOrRaise(temporary, g.ScenarioFile);
  failed.Dismiss();
}

// A conversion of step 2 killed between its two renames leaves "<name>.old" and "<name>.tmp" and no
// "<name>.stg": the old file goes back under its name (the ".tmp" is dropped) and is converted again.
void RestoreInterruptedFiles(const std::string& folder) {
  for (const std::string& old : FilesOf(folder, "*.old")) {
    const std::string file = ChangeFileExt(old, ".stg"), temporary = ChangeFileExt(old, ".tmp");
    // "12.fr.old" without its last extension is "12.fr", so it is skipped; "forms.old" leaves
    // "forms" and goes on.
    if (ExtractFileExt(ExtractFileNameNoExt(old)) == ".fr") continue;  // a converted form file
    // With the ".stg" present, the ".old" is just the copy kept by a finished conversion. Without
    // the ".tmp" there was no conversion to undo.
    if (FileExists(file) || !FileExists(temporary)) continue;
    if (RenameScenarioFile(old, file)) DeleteFile(temporary);
  }
}

// Step 2: container files of the older layout in FormsFolder.
void ConvertOldFormFiles() {
  TCorrectGlobalConf& g = CorrectGlobalConf();
  if (g.FormsFolder.empty() || !DirectoryExists(g.FormsFolder)) return;
  // Runs before the listing, so a file put back under its name is converted in this same run.
  RestoreInterruptedFiles(g.FormsFolder);
  const std::vector<std::string> files = FilesOf(g.FormsFolder, "*.stg");
  // Trailing separators are cut off so that the job's caption gets a name: "Forms/" gives "Forms".
  std::string folderName = g.FormsFolder;
  while (!folderName.empty() && (folderName.back() == '/' || folderName.back() == '\\')) folderName.pop_back();
  TLongJob job(kStep2Job, Format(kConvertCaption, {ExtractFileName(folderName)}), 0, 0,
               static_cast<int32_t>(files.size()));
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    // Set at the end of each turn, so files passed over with continue count as well.
    const auto progress = ScopeExit([&] { job.SetProgress(static_cast<int32_t>(i + 1), ""); });
    if (!TFRStoreGPSS::IsStoreFile(file)) continue;
    // The first configuration decides for the whole file: no "Version" entry means the older
    // layout. A file without configurations is left alone. The inner block closes the probe before
    // the file is opened for converting and renamed.
    bool old;
    {
      TFRStoreGPSS probe(file);
      std::vector<std::string> guids;
      probe.ListConfigurations(guids);
      old = !guids.empty() && !ConfRecordHasVersion(probe, guids.front());
    }
    if (!old) continue;
    const std::string temporary = ChangeFileExt(file, ".tmp"), previous = ChangeFileExt(file, ".old");
    DeleteFile(temporary);
    {
      // Declared before the reader and the store, hence run after both are closed when something
      // raises; only then is the temporary file deleted.
      auto failed = ScopeExit([&] { DeleteFile(temporary); });
      TFROldStoreGPSS reader(file);
      TFRStoreGPSS store(temporary);
      std::vector<std::string> guids;
      reader.ListConfigurations(guids);
      for (const std::string& guid : guids) ConvertOldConfiguration(reader, store, guid);
      // The map goes to the main file with each converted file, so a later run gives the same forms the
      // same GUIDs whatever became of this one.
      WriteConvertMapInto(GetScenarioStore());
      failed.Dismiss();
    }
    // The original steps aside as ".old" before the new file takes its name. On failure the
    // original still has its name, and only the temporary file is dropped.
    if (!RenameScenarioFile(file, previous)) {
      DeleteFile(temporary);
      RaiseKxErrorFmt(kRenameFailed, {file, previous});
    }
    if (!RenameScenarioFile(temporary, file)) {
      // The original gets its name back before the error is raised, so the next run finds the file
      // and converts it again.
      RenameScenarioFile(previous, file);
      DeleteFile(temporary);
      RaiseKxErrorFmt(kRenameFailed, {temporary, file});
    }
  }
}

std::string ReadFormFile(const std::string& path) {
  std::ifstream in(platform::ToOsPath(path), std::ios::binary);
  if (!in) RaiseKxErrorFmt("Не удалось открыть файл %s"_cp, {path});
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // Checked before memory is taken for the content. A failed tellg answers -1 and is refused here
  // as well.
  if (size < 4 || static_cast<uint64_t>(size) > kMaxCellSize) RaiseKxErrorFmt(kDamagedEntry, {path});
  in.seekg(0);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), size)) RaiseKxErrorFmt(kDamagedEntry, {path});
  return bytes;
}

// Step 3: single form files "<UID>.fr" into the configuration of external forms.
void ConvertFormFiles() {
  TCorrectGlobalConf& g = CorrectGlobalConf();
  const std::vector<std::string> files = FilesOf(g.FormsFolder, "*.fr");
  if (files.empty()) return;
  const TDeclaration& d = Metadata();
  TRegExpr expression("(\\d+).fr$");
  std::unique_ptr<TFRStoreGPSS> store;
  std::unique_ptr<TFRConfiguration> conf;
  for (const std::string& file : files) {
    if (!expression.Exec(file)) continue;
    const std::string digits = expression.Match(1);
    // At most ten digits always fit the 64-bit number that stoll gives. The next test drops what
    // exceeds 32 bits: 9999999999 passes here and is skipped there, while 2147483647 is accepted.
    if (digits.size() > 10) continue;
    const int64_t number = std::stoll(digits);
    if (number > std::numeric_limits<int32_t>::max()) continue;
    const int32_t uid = static_cast<int32_t>(number);
    TType* formType = nullptr;
    TResource* formResource = nullptr;
    TType* type = nullptr;
    // Stops after the first type that has the form. The test inside the callback keeps the first
    // match, since ForEachLiveForm itself cannot be cut short.
    while (!formResource && d.NextType(type))
      ForEachLiveForm(*type, [&](TResource& resource) {
        if (!formResource && resource.UID == uid) {
          formResource = &resource;
          formType = type;
        }
      });
    if (!formResource) continue;
    // Opened at the first file that matches a live form, so a folder without one does not get an
    // external forms file.
    if (!store) {
      const std::string path = JoinPath(g.FormsFolder, kExtFormsFile);
      const bool existed = FileExists(path);
      store = std::make_unique<TFRStoreGPSS>(path);
      std::vector<std::string> guids;
      if (existed) store->ListConfigurations(guids);
      // An earlier run's file is continued in its first configuration, so external forms gather in
      // one place instead of a new configuration each run.
      if (!guids.empty()) {
        conf = store->LoadConfiguration(guids.front());
      } else {
        conf = std::make_unique<TFRConfiguration>();
        conf->GUID = NewGUIDHex();
        conf->Name = std::string(kExtConfName);
        conf->ParentGUID = std::string(kBaseConfGUID);
        conf->Type = 1;
        // Version 1 lets both corrections that follow take up the new configuration.
        conf->Version = 1;
        store->SaveConfiguration(*conf);
      }
      conf->Store = store.get();
    }
    const TCVMapRec& rec = MapRecordForUID(*formType, *formResource);
    TFormDecl decl;
    DeclOfResource(decl, *formResource, rec.GUID);
    SaveDecl(*store, conf->GUID, formType->IDT, decl);
    TCellPtr old = CellFromEntryBytes(ReadFormFile(file), file);
    const std::string description = Format(kFormDescription, {conf->Name, formType->name, formType->IDT,
                                                              formResource->name, formResource->IDF, uid});
    RequireRecord(old.get(), description);
    SaveConvertedResource(*store, conf->GUID, {formType->IDT, rec.GUID}, old.get(), description);
    // Stored before the rename: if that fails, the next run meets the same file again and finds
    // the GUID already given to its form.
    WriteConvertMapInto(GetScenarioStore());
    // "120.fr" becomes "120.fr.old", which the mask no longer finds. An error before this leaves
    // the file, and those after it, for the next run.
    RenameOrRaise(file, file + ".old");
  }
}

}  // namespace

void ConvertScenarioIn(const TDeclaration& declaration, bool designer, const std::string& scenarioFolder,
                       const std::string& startFolder) {
  TCorrectGlobalConf& g = CorrectGlobalConf();
  // Drops whatever an earlier run left, so the store and the map are opened anew for the paths set
  // below.
  g.Clear();
  g.RunStart = NowAsDateTime();
  g.RunUser = GetCurrentUserName();
  g.Declaration = &declaration;
  // The designer's and the user's scenarios are converted apart. For a designer "Scenario.kxr"
  // goes into "ScenarioDesigner.stg" and the form files are sought in "FormsDesigner".
  g.RegistryFile = JoinPath(startFolder, designer ? "Scenario.kxr" : "ScenarioUser.kxr");
  g.RegistryRoot = designer ? "Scenario" : "ScenarioUser";
  g.ScenarioFile = JoinPath(scenarioFolder, designer ? "ScenarioDesigner.stg" : "Scenario.stg");
  g.FormsFolder = JoinPath(scenarioFolder, designer ? "FormsDesigner" : "Forms");
  // Runs on errors too. The declaration belongs to the caller, so its pointer must not outlast the
  // call.
  auto end = ScopeExit([&] {
    g.ConvertMap.reset();
    g.Store.reset();
    g.Declaration = nullptr;
  });
  // Errors of the first two steps and of the corrections go on to the caller.
  ConvertRegistryScenario();
  ConvertOldFormFiles();
  try {
    ConvertFormFiles();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kScenarioConvertLog, e.what());  // step 3 never stops the session
  }
  // The corrections follow all three steps because those write configurations of version 1, and
  // correction 3 needs what correction 2 leaves.
  RunCorrection2();
  RunCorrection3();
  // Comes last, since it also releases the map that the steps and corrections share.
  SaveConvertMap();
}

void ConvertScenario(bool designer) {
  const TDeclaration* declaration = GetOMGlobal().Declaration();
  // Without metadata the call does nothing, quietly, and no file is touched.
  if (!declaration) return;
  ConvertScenarioIn(*declaration, designer, GetGlobalInfo().ScenarioPath(), GetStartDir());
}

// Answers the former function so that a caller can put it back. Setting an empty one returns to
// the plain file rename.
TScenarioRenameFunc SetScenarioRenameFunc(TScenarioRenameFunc func) {
  TScenarioRenameFunc previous = std::move(RenameFunc());
  RenameFunc() = std::move(func);
  return previous;
}

}  // namespace kx
