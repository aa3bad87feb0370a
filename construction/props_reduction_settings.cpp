/*
 * Holds the default reduction modes of type and attribute properties and overlays them with modes
 * read from an object container. The two catalogue constructors fix both the defaults and the
 * entry order; stored entries are matched by that position alone, so property names play no part
 * in reading. A load opens the container in a temporary keeper, copies the current modes into
 * scratch lists, overlays the stored values there and writes the catalogues last. A value that
 * cannot be converted therefore raises before either catalogue has been touched.
 */
#include "construction/props_reduction_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/index_keeper.h"

namespace kx {

namespace {

// The mode a settings value gives: the value as an integer (as a variant converts to one), and mode 0
// (leave the property alone) for an integer a mode byte cannot hold.
uint8_t SettingsModeOf(const TKxVariant& value) {
  int64_t number = 0;
  switch (value.Kind()) {
    case TVariantKind::Empty: number = 0; break;
    case TVariantKind::Integer: number = value.AsInteger(); break;
    // Both booleans end as mode 0, because true becomes -1 and fails the byte range test at the
    // end.
    case TVariantKind::Boolean: number = value.AsBoolean() ? -1 : 0; break;
    case TVariantKind::Floating:
    case TVariantKind::Date: {
      // NaN and the infinities are refused by the isfinite test, and the range is tested before
      // the cast because casting a double that the integer type cannot hold is undefined. 2.5
      // rounds to 2 and 3.5 to 4.
      const double rounded = std::nearbyint(value.AsFloat());  // ties to even, as a variant rounds
      if (!std::isfinite(rounded) || rounded < std::numeric_limits<int32_t>::min() ||
          rounded > std::numeric_limits<int32_t>::max())
        RaiseKxError("Could not convert variant of type (Double) into type (Integer)");
      number = static_cast<int64_t>(rounded);
      break;
    }
    case TVariantKind::Text: {
      int32_t parsed = 0;
      if (!TryStrToInt(value.AsText(), parsed))
        RaiseKxError("Could not convert variant of type (String) into type (Integer)");
      number = parsed;
      break;
    }
  }
  // Without the range test the cast would wrap, so that 257 would act as mode 1; here it gives 0.
  return number >= 0 && number <= 255 ? static_cast<uint8_t>(number) : 0;
}

// Enters a child record and leaves it again however the block ends.
class TSettingsChildScope {
 public:
  // If EnterChild throws, the scope was never constructed and its destructor does not run, so
  // LeaveChild is called only for a record that was entered.
  TSettingsChildScope(TCustomIndexKeeper& keeper, int32_t list, int32_t element) : keeper_(keeper) {
    keeper_.EnterChild(list, element);
  }
  ~TSettingsChildScope() { keeper_.LeaveChild(); }
  TSettingsChildScope(const TSettingsChildScope&) = delete;
  TSettingsChildScope& operator=(const TSettingsChildScope&) = delete;

 private:
  TCustomIndexKeeper& keeper_;
};

using TModePairs = std::vector<std::array<uint8_t, 2>>;

// The modes of a catalogue after child list `list` of the keeper's record: entries and values the list
// lacks keep the catalogue's modes.
TModePairs ReadModeList(TCustomIndexKeeper& keeper, int32_t list, const TMeta& catalogue) {
  // The result starts as a full copy of the current modes and the catalogue itself is only read,
  // so the caller can drop the result after a failure.
  TModePairs modes;
  for (int32_t i = 1; i <= catalogue.GetCount(); ++i) modes.push_back(catalogue.GetItem(i).Modes);
  // The smaller count bounds the loop: with 5 stored entries for 17 properties, entries 6 to 17
  // keep their modes, and stored entries beyond the catalogue are ignored.
  const int32_t entries = std::min(keeper.GetChildCount(list), catalogue.GetCount());
  for (int32_t i = 1; i <= entries; ++i) {
    TSettingsChildScope child(keeper, list, i);
    for (int32_t index = 0; index < 2; ++index)
      if (keeper.HasValue(index + 1)) modes[i - 1][index] = SettingsModeOf(keeper.GetValue(index + 1));
  }
  return modes;
}

// The list must hold one pair for each catalogue entry, which ReadModeList guarantees when it was
// given the same catalogue.
void ApplyModes(TMeta& catalogue, const TModePairs& modes) {
  for (int32_t i = 1; i <= catalogue.GetCount(); ++i) catalogue.GetItem(i).Modes = modes[i - 1];
}

}  // namespace

// ---- TMetaProp ----

uint8_t TMetaProp::GetMode(int index) const {
  if (index < 0 || index > 1) RaiseCaseOutOfRange("AIndex");
  return Modes[index];
}

void TMetaProp::SetMode(int index, uint8_t value) {
  if (index < 0 || index > 1) RaiseCaseOutOfRange("AIndex");
  Modes[index] = value;
}

// ---- TMeta ----

TMetaProp* TMeta::AddProp(std::string_view propName, std::string_view propCaption, uint8_t mode0, uint8_t mode1) {
  // Entries are allocated one by one, so the returned pointer stays valid when the vector grows;
  // the catalogue members rely on that.
  Items_.push_back(std::make_unique<TMetaProp>(propName, propCaption, mode0, mode1));
  return Items_.back().get();
}

TMetaProp& TMeta::GetItem(int32_t index) const {
  if (index < 1 || index > GetCount()) RaiseKxError("TIndexList.CheckIndex: неверный индекс"_cp);
  return *Items_[index - 1];
}

// Members are initialised in the order the class declares them, not the order written here, so the
// declaration order decides the positions in the settings file. Icon, for instance, is entry 7.
// Inserting or moving a member shifts the meaning of stored entries after it.
TMetaType::TMetaType()
    : Name(AddProp("name", "имя"_cp, 2, 2)),
      Kind(AddProp("kind", "вид"_cp, 2, 2)),
      Exactness(AddProp("Exactness", "точность"_cp, 1, 3)),
      Ancestors(AddProp("Ancestors", "предки"_cp, 0, 0)),
      PriorAnc(AddProp("PriorAnc", "приоритетный предок"_cp, 2, 2)),
      Attrs(AddProp("Attrs", "атрибуты"_cp, 0, 0)),
      Icon(AddProp("Icon", "икона"_cp, 1, 3)),
      NameAttr(AddProp("NameAttr", "атрибут-имя"_cp, 1, 3)),
      FormCreate(AddProp("FormCreate", "форма нового объекта"_cp, 1, 3)),
      FormModify(AddProp("FormModify", "форма модификации"_cp, 1, 3)),
      FormList(AddProp("FormList", "форма списка"_cp, 1, 3)),
      FormSelect(AddProp("FormSelect", "форма выбора"_cp, 1, 3)),
      IOMask(AddProp("IOMask", "маска в/в"_cp, 1, 3)),
      Task(AddProp("Task", "задача"_cp, 1, 3)),
      Resources(AddProp("Resources", "ресурсы/формы"_cp, 0, 0)),
      GUID(AddProp("GUID", "уникальный идентификатор"_cp, 2, 2)),
      PrimaryAttr(AddProp("PrimaryAttr", "Первичный атрибут"_cp, 2, 2)) {}

// The same position rule holds as for the type catalogue. A pair 1, 1 takes the ancestor's value
// whichever mode index applies, while 1, 3 protects a value the descendant has changed itself when
// the index is 1.
TMetaAttribute::TMetaAttribute()
    : Name(AddProp("Name", "имя"_cp, 1, 3)),
      Physic(AddProp("Physic", "физика"_cp, 1, 1)),
      AType(AddProp("AType", "тип"_cp, 1, 1)),
      Exactness(AddProp("Exactness", "точность"_cp, 1, 3)),
      isDynamic(AddProp("isDynamic", "динамичность"_cp, 1, 3)),
      isAutoFill(AddProp("isAutoFill", "isAutoFill", 1, 3)),
      isLateFill(AddProp("isLateFill", "isLateFill", 1, 3)),
      InitFunc(AddProp("InitFunc", "инициализационный функционал"_cp, 1, 3)),
      CalcFunc(AddProp("CalcFunc", "вычислительный функционал"_cp, 1, 3)),
      LimitFunc(AddProp("LimitFunc", "ограничивающий функционал"_cp, 1, 3)),
      ElementCount(AddProp("ElementCount", "количество элементов"_cp, 1, 1)),
      ElementNames(AddProp("ElementNames", "имена элементов"_cp, 1, 3)),
      KeyType(AddProp("KeyType", "тип ключа"_cp, 1, 1)),
      KeyComplex(AddProp("KeyComplex", "состав ключа"_cp, 1, 1)),
      KeyEtn(AddProp("KeyEtn", "точность ключа"_cp, 1, 3)),
      KeyUnique(AddProp("KeyUnique", "уникальность ключа"_cp, 1, 1)),
      Sockets(AddProp("Sockets", "сокеты"_cp, 0, 0)),
      X1(AddProp("X1", "X1", 1, 1)),
      VTL_LEGAL(AddProp("VTL_LEGAL", "сужение домена ... разрешенные типы"_cp, 1, 3)),
      VTL_TABOO(AddProp("VTL_TABOO", "информирование ... запрещенные типы "_cp, 1, 3)),
      DelTrigger(AddProp("DelTrigger", "триггер удаления"_cp, 1, 3)),
      RstrDelTrgr(AddProp("RstrDelTrgr", "триггер восстановления (del)"_cp, 1, 3)),
      RstrLackTrgr(AddProp("RstrLackTrgr", "триггер восстановления (Lack)"_cp, 1, 3)),
      IOMask(AddProp("IOMask", "маска ВВ"_cp, 1, 3)),
      Store(AddProp("Store", "функционал хранения"_cp, 1, 3)),
      EVisibility(AddProp("EVisibility", "видимость в карте подключения"_cp, 1, 3)),
      isObjHEntry(AddProp("isObjHEntry", "участие в объектной иерархии"_cp, 1, 3)),
      isHidden(AddProp("isHidden", "признак скрытости"_cp, 1, 3)),
      GUID(AddProp("GUID", "уникальный ID"_cp, 2, 2)) {}

// ---- TPropMan ----

TPropMan::TPropMan() : MetaType_(std::make_unique<TMetaType>()), MetaAttribute_(std::make_unique<TMetaAttribute>()) {}

TPropMan::~TPropMan() = default;

void TPropMan::LoadSettings(std::string_view fileName) {
  const std::string name(fileName.empty() ? kPropsReductionSettingsFile : fileName);
  auto keeper = TContainerIndexKeeper::CreateNew();
  try {
    LoadIndexKeeperFromStartDir(*keeper, name);
  } catch (const Exception& e) {
    RaiseKxError(std::string("Файл настроек редукции свойств \""_cp) + ExpandFromStartDir(name) +
                 std::string("\" не прочитан: "_cp) + e.Message);
  }
  // This runs outside the try block, so an error in a single value keeps its own message and does
  // not get the file name added.
  if (keeper->HasChildren()) ReadCatalogue(*keeper);
}

// Both lists are converted before either is applied. A bad text in the attribute list raises at
// the second read, when the type catalogue is still unchanged.
void TPropMan::ReadCatalogue(TCustomIndexKeeper& keeper) {
  const TModePairs typeModes = ReadModeList(keeper, 1, *MetaType_);
  const TModePairs attrModes = ReadModeList(keeper, 2, *MetaAttribute_);
  ApplyModes(*MetaType_, typeModes);
  ApplyModes(*MetaAttribute_, attrModes);
}

}  // namespace kx
