// The property reduction settings file ("PropsReductionSettings.xml", an object container) read by
// TPropMan::LoadSettings, then one attribute reduction and one type reduction with the catalogue it
// produced. Reading is all or nothing: a refused file leaves every mode built in, and a file that reads
// changes only the entries it has. The structure alteration object made over the same file holds the
// same modes (or the built-in ones when the file is refused). Each reduction follows the modes: a
// property of mode 1 ends at the ancestor's value, one of mode 3 does only when the descendant held the
// previous value, any other mode leaves the descendant's value.
#include <cstdint>
#include <string>
#include <vector>

#include "construction/decl_props.h"
#include "construction/prop_reduction.h"
#include "construction/props_reduction_settings.h"
#include "construction/struct_alteration.h"
#include "foundation/index_keeper.h"
#include "foundation/sys_log.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/declaration.h"

namespace kx {
namespace {

std::vector<uint8_t> ModesOf(const TPropMan& man) {
  std::vector<uint8_t> modes;
  for (const TMeta* catalogue : {static_cast<const TMeta*>(&man.MetaType()), static_cast<const TMeta*>(&man.MetaAttribute())})
    for (int32_t i = 1; i <= catalogue->GetCount(); ++i)
      for (int index = 0; index < 2; ++index) modes.push_back(catalogue->GetItem(i).GetMode(index));
  return modes;
}

// The value a property ends at after a reduction: the ancestor's new value, or the descendant's own.
template <class T>
T Expected(uint8_t mode, const T& own, const T& previous, const T& now) {
  if (mode == 1 || (mode == 3 && own == previous)) return now;
  return own;
}

TType* AddFuzzType(TDeclaration& d, const char* name, TType* ancestor) {
  auto* type = new TType(&d);
  type->name = name;
  type->kind = tkClass;
  if (ancestor) type->Ancestors.Add(ancestor);
  d.Types().Add(type);
  return type;
}

// База declares an attribute at IDA 1; Потомок redefines it, Внук inherits the copy of Потомок.
void CheckReductions(TMetaStructAlteration& alteration, int modeIndex) {
  TDeclaration d;
  TType* base = AddFuzzType(d, "base", nullptr);
  TType* child = AddFuzzType(d, "child", base);
  TType* grandchild = AddFuzzType(d, "grandchild", child);
  auto* attr = new TAttr(&d);
  attr->Name = "sum";
  attr->Exactness = 1;
  attr->ElementCount = 2;
  attr->GUID = "{G}";
  TAttrRec rec;
  rec.Attr = attr;
  base->Attrs().Add(rec);
  TAttr* copy = attr->CopyAsInherited().release();
  TAttrRec own;
  own.State = amrsRedefined;
  own.Attr = copy;
  own.SourceIDT = base->IDT;
  child->Attrs().Add(own);
  TAttrRec inherited;
  inherited.State = amrsInherited;
  inherited.Attr = copy;
  inherited.SourceIDT = child->IDT;
  grandchild->Attrs().Add(inherited);
  copy->Exactness = 5;  // a value of its own; ElementCount and the name stay the previous ones

  TAttrProps previous;
  previous.LoadFrom(*attr);
  attr->Exactness = 2;
  attr->ElementCount = 3;
  attr->Name = "total";
  attr->GUID = "{H}";
  const TMetaAttribute& attrModes = alteration.PropMan().MetaAttribute();
  const int16_t exactnessBefore = copy->Exactness;
  const int32_t countBefore = copy->ElementCount;
  const std::string nameBefore = copy->Name;
  const std::string guidBefore = copy->GUID;
  ReduceAttrProps(alteration, *base, *child, modeIndex, previous, 1, 1);
  TAttr& after = *child->GetAttr(1);
  KX_FUZZ_CHECK(&after == copy);  // redefined already: written in place
  KX_FUZZ_CHECK(after.Exactness == Expected(attrModes.Exactness->GetMode(modeIndex), exactnessBefore, previous.Exactness, attr->Exactness));
  KX_FUZZ_CHECK(after.ElementCount == Expected(attrModes.ElementCount->GetMode(modeIndex), countBefore, previous.ElementCount, attr->ElementCount));
  KX_FUZZ_CHECK(after.Name == Expected(attrModes.Name->GetMode(modeIndex), nameBefore, previous.Name, attr->Name));
  KX_FUZZ_CHECK(after.GUID == Expected(attrModes.GUID->GetMode(modeIndex), guidBefore, previous.GUID, attr->GUID));

  // Into the grandchild, which inherits another object: it gets its own copy only when it takes a value.
  TAttrProps previous2;
  previous2.LoadFrom(*attr);
  attr->Exactness = 7;
  const bool changed = ReduceAttrProps(alteration, *base, *grandchild, modeIndex, previous2, 1, 1);
  const uint8_t grandchildState = grandchild->Attrs().GetState(1);
  KX_FUZZ_CHECK(changed == (grandchildState == amrsRedefined));
  KX_FUZZ_CHECK(changed || grandchild->GetAttr(1) == copy);

  // Type properties.
  base->Exactness = 4;
  base->Task = "task";
  child->Exactness = 6;
  child->Task = "task";
  TTypeProps typePrevious;
  typePrevious.LoadFrom(*base);
  base->Exactness = 8;
  base->Task = "new";
  const TMetaType& typeModes = alteration.PropMan().MetaType();
  ReduceTypeProps(alteration, *base, *child, modeIndex, typePrevious);
  KX_FUZZ_CHECK(child->Exactness == Expected<int16_t>(typeModes.Exactness->GetMode(modeIndex), 6, 4, 8));
  KX_FUZZ_CHECK(child->Task == Expected<std::string>(typeModes.Task->GetMode(modeIndex), "task", "task", "new"));
}

// How many entries each child list of the file has (none for a file that is not read).
std::vector<int32_t> EntryCounts() {
  auto keeper = TContainerIndexKeeper::CreateNew();
  LoadIndexKeeperFromStartDir(*keeper, kPropsReductionSettingsFile);
  if (!keeper->HasChildren()) return {0, 0};
  return {keeper->GetChildCount(1), keeper->GetChildCount(2)};
}

}  // namespace
}  // namespace kx

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx;
  static const bool ready = [] {
    SetLogSink(nullptr);  // a refused file is logged; the fuzzer needs none of it
    return true;
  }();
  (void)ready;
  fuzz::WorkFolder();
  fuzz::PutFile(std::string(kPropsReductionSettingsFile), fuzz::Bytes(data, size));

  const std::vector<uint8_t> builtIn = ModesOf(TPropMan());
  TPropMan man;
  bool read = true;
  try {
    man.LoadSettings();
  } catch (const EKxException&) {
    read = false;
  }
  const std::vector<uint8_t> modes = ModesOf(man);
  if (!read) {
    KX_FUZZ_CHECK(modes == builtIn);
  } else {
    // Entries beyond a list's end keep their built-in modes.
    const std::vector<int32_t> counts = EntryCounts();
    const int32_t typeCount = man.MetaType().GetCount();
    size_t at = 0;
    for (int list = 0; list < 2; ++list) {
      const int32_t entries = list == 0 ? typeCount : man.MetaAttribute().GetCount();
      for (int32_t i = 1; i <= entries; ++i, at += 2)
        if (i > counts[list]) KX_FUZZ_CHECK(modes[at] == builtIn[at] && modes[at + 1] == builtIn[at + 1]);
    }
  }

  TMetaStructAlteration alteration;
  KX_FUZZ_CHECK(ModesOf(alteration.PropMan()) == modes);
  alteration.AlterationDeep = 1;
  for (int modeIndex = 0; modeIndex < 2; ++modeIndex) CheckReductions(alteration, modeIndex);
  alteration.AlterationDeep = 0;
  return 0;
}
