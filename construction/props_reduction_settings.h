#pragma once
// The property reduction catalogue: for every property of types and of attributes, two reduction modes
// that decide whether a descendant takes over a value its ancestor changed (construction/
// prop_reduction.h). Mode index 0 applies when the ancestor is the descendant's priority provider,
// index 1 otherwise. Mode values:
//   1      the descendant always takes the ancestor's new value;
//   3      the descendant takes it only while its own value still equals the ancestor's previous one;
//   other  the property is left alone (the built-in catalogue uses 2 for the properties that identify
//          an entity and 0 for the structural lists, which structure alteration handles itself).
//
// TPropMan owns both catalogues, built in with fixed defaults and overridden by the settings file
// "PropsReductionSettings.xml" of the working folder. Despite its name the file is an object container
// read through an index keeper (doc/props_reduction_settings.md): child list 1 holds the type entries,
// child list 2 the attribute entries, matched by position; an entry's value 1 is its mode 0 and value 2
// its mode 1. The structure alteration object makes the catalogue and reads the file once, when it is
// made; nothing writes the file.
//
// Reading is all or nothing: a file that cannot be read leaves both catalogues as they were. Entries or
// values the file does not have keep the modes they had.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kx_object.h"
#include "foundation/text.h"

namespace kx {

class TCustomIndexKeeper;

inline constexpr std::string_view kPropsReductionSettingsFile = "PropsReductionSettings.xml";

// One catalogue entry.
class TMetaProp : public TObject {
  KX_CLASS(TMetaProp, TObject)
 public:
  TMetaProp(std::string_view propName, std::string_view propCaption, uint8_t mode0, uint8_t mode1)
      : name(propName), caption(propCaption), Modes{mode0, mode1} {}

  // Index 0 or 1; another raises "CASE OUT OF RANGE: AIndex".
  uint8_t GetMode(int index) const;
  void SetMode(int index, uint8_t value);

  std::string name;
  // Windows-1251.
  std::string caption;
  std::array<uint8_t, 2> Modes;
};

// An owning list of entries in catalogue order, indexed from 1.
class TMeta : public TObject {
  KX_CLASS(TMeta, TObject)
 public:
  TMeta() = default;
  TMeta(const TMeta&) = delete;
  TMeta& operator=(const TMeta&) = delete;

  // Appends an entry and answers it.
  TMetaProp* AddProp(std::string_view propName, std::string_view propCaption, uint8_t mode0, uint8_t mode1);
  int32_t GetCount() const { return static_cast<int32_t>(Items_.size()); }
  // Index outside 1..count raises "TIndexList.CheckIndex: неверный индекс".
  TMetaProp& GetItem(int32_t index) const;

 private:
  std::vector<std::unique_ptr<TMetaProp>> Items_;
};

// The type catalogue, 17 entries; each member is the entry of that property.
class TMetaType : public TMeta {
  KX_CLASS(TMetaType, TMeta)
 public:
  TMetaType();

  TMetaProp* Name;
  TMetaProp* Kind;
  TMetaProp* Exactness;
  TMetaProp* Ancestors;
  TMetaProp* PriorAnc;
  TMetaProp* Attrs;
  TMetaProp* Icon;
  TMetaProp* NameAttr;
  TMetaProp* FormCreate;
  TMetaProp* FormModify;
  TMetaProp* FormList;
  TMetaProp* FormSelect;
  TMetaProp* IOMask;
  TMetaProp* Task;
  TMetaProp* Resources;
  TMetaProp* GUID;
  TMetaProp* PrimaryAttr;
};

// The attribute catalogue, 29 entries; each member is the entry of that property.
class TMetaAttribute : public TMeta {
  KX_CLASS(TMetaAttribute, TMeta)
 public:
  TMetaAttribute();

  TMetaProp* Name;
  TMetaProp* Physic;
  TMetaProp* AType;
  TMetaProp* Exactness;
  TMetaProp* isDynamic;
  TMetaProp* isAutoFill;
  TMetaProp* isLateFill;
  TMetaProp* InitFunc;
  TMetaProp* CalcFunc;
  TMetaProp* LimitFunc;
  TMetaProp* ElementCount;
  TMetaProp* ElementNames;
  TMetaProp* KeyType;
  TMetaProp* KeyComplex;
  TMetaProp* KeyEtn;
  TMetaProp* KeyUnique;
  TMetaProp* Sockets;
  TMetaProp* X1;
  TMetaProp* VTL_LEGAL;
  TMetaProp* VTL_TABOO;
  TMetaProp* DelTrigger;
  TMetaProp* RstrDelTrgr;
  TMetaProp* RstrLackTrgr;
  TMetaProp* IOMask;
  TMetaProp* Store;
  TMetaProp* EVisibility;
  TMetaProp* isObjHEntry;
  TMetaProp* isHidden;
  TMetaProp* GUID;
};

class TPropMan : public TObject {
  KX_CLASS(TPropMan, TObject)
 public:
  // Both catalogues with their built-in modes.
  TPropMan();
  ~TPropMan() override;

  TMetaType& MetaType() { return *MetaType_; }
  const TMetaType& MetaType() const { return *MetaType_; }
  TMetaAttribute& MetaAttribute() { return *MetaAttribute_; }
  const TMetaAttribute& MetaAttribute() const { return *MetaAttribute_; }

  // Reads the settings file (empty: "PropsReductionSettings.xml"); a relative name is taken against the
  // working folder captured at start. A missing file changes nothing; a file that is not an object
  // container raises EKxException naming the file. The file's child lists are read (ReadCatalogue) only
  // when it has any.
  void LoadSettings(std::string_view fileName = {});
  // Child list 1 of the keeper's current record into the type catalogue, child list 2 into the
  // attribute catalogue: for entry i, value 1 of child record i as its mode 0 and value 2 as its mode 1.
  // A value is converted to an integer as a variant is (texts of numbers, floats rounded, booleans -1
  // and 0); an integer outside 0..255 gives mode 0. A value of a cell type the keeper cannot read raises
  // "CASE OUT OF RANGE: CellGetType(ACell)", a text that is no number EKxException; either way both
  // catalogues stay as they were and the keeper is back at its record.
  void ReadCatalogue(TCustomIndexKeeper& keeper);

 private:
  std::unique_ptr<TMetaType> MetaType_;
  std::unique_ptr<TMetaAttribute> MetaAttribute_;
};

}  // namespace kx
