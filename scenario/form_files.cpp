#include "scenario/form_files.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "controls/message_box.h"
#include "controls/notices.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "foundation/routes.h"
#include "foundation/streams.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/byte_order.h"
#include "scenario/addr_converter.h"

namespace kx {

namespace {

[[noreturn]] void RaiseDamagedFormFile(std::string_view fileName, std::string_view reason) {
  RaiseKxErrorFmt(kDamagedFormFileFmt, {fileName, reason});
}

// A resource cell as files hold it: a container that holds at every depth, or a zipped cell that unzips
// to one.
void CheckResourceCell(const TCell* cell) {
  switch (GetCellType(cell)) {
    case CELL_OBJECT:
      ConvertResource(cell, rcUnchanged);
      return;
    case CELL_ZIPPED: {
      TCellPtr unzipped(UnzipCell(cell));
      ConvertResource(unzipped.get(), rcUnchanged);
      return;
    }
    default:
      RaiseKxError(kResourceNotObject);
  }
}

// ---- the walk of ConvertResource ----

// The address a type-10 cell holds, or none: its first byte must name an address class and the rest must
// be exactly the bytes that address reads (a route cell shares the type code and is never taken for one).
std::unique_ptr<TOMAddr> ReadWholeAddress(const TCell* cell) {
  const uint32_t size = GetCellDataSize(cell);
  if (size < 1) return nullptr;
  const uint8_t* payload = GetCellData(cell);
  const TValueClass* valueClass = FindValueClass(payload[0]);
  if (!valueClass) return nullptr;
  std::unique_ptr<TCustomValue> value = valueClass->Construct();
  if (!dynamic_cast<TOMAddr*>(value.get())) return nullptr;
  TValueDataReader reader(payload + 1, size - 1);
  try {
    value->LoadData(reader);
  } catch (const EKxException&) {
    return nullptr;
  }
  if (reader.Remaining() != 0) return nullptr;
  return std::unique_ptr<TOMAddr>(static_cast<TOMAddr*>(value.release()));
}

// The converted cell of an address cell; `clear` when the field must be emptied; none for no change.
TCellPtr ConvertAddressCell(const TCell* cell, int32_t mode, bool& clear) {
  clear = false;
  if (mode != rcToUIDForm && mode != rcFromUIDForm) return nullptr;
  std::unique_ptr<TOMAddr> address = ReadWholeAddress(cell);
  if (!address) return nullptr;
  try {
    if (mode == rcToUIDForm) {
      if (address->IsText) return nullptr;  // already in UID form: kept as it is
      // A variable's address numbers the form's own variables, which travel with the resource.
      if (address->GetClassId() == kOMVarAddrId) return nullptr;
      std::unique_ptr<TOMAddr> converted = TAddrConverter::ToUIDForm(*address);
      return TCellPtr(TCustomValue::SaveToCell(converted.get()));
    }
    if (!address->IsText) return nullptr;
    std::unique_ptr<TOMAddr> converted = TAddrConverter::FromUIDForm(*address);
    return TCellPtr(TCustomValue::SaveToCell(converted.get()));
  } catch (const EKxException&) {
    clear = mode == rcToUIDForm;
    return nullptr;
  }
}

// A new container when an address in it (at any depth) changed, else none.
PCell ConvertContainer(const TCell* container, int32_t mode, uint32_t depth) {
  if (depth > kMaxResourceNesting) RaiseKxError(kResourceTooDeep);
  if (GetCellType(container) != CELL_OBJECT) RaiseKxError(kResourceNotObject);
  return RewriteContainerCells(
      container,
      [&](const TCell* cell) {
        TCellChange change;
        if (GetCellType(cell) == CELL_OBJECT)
          change.Cell.reset(ConvertContainer(cell, mode, depth + 1));
        else
          change.Cell = ConvertAddressCell(cell, mode, change.Remove);
        return change;
      },
      kMaxResourceNesting, kResourceTooDeep);
}

TDeclaration& CurrentDeclaration() {
  TDeclaration* declaration = GetOMGlobal().Declaration();
  if (!declaration) RaiseKxError(kNoSuchForm);
  return *declaration;
}

// The cell of an export file's field, which must be absent or of the type.
const TCell* ExportField(const TObjMaker& record, uint32_t field, uint8_t type, const std::string& fileName) {
  const TCell* cell = record.GetCell(field);
  if (cell && GetCellType(cell) != type) RaiseDamagedFormFile(fileName, Format("поле %d"_cp, {field}));
  return cell;
}

// An INT field of an export file within 0..maximum (absent reads 0).
int32_t ExportIntField(const TObjMaker& record, uint32_t field, int32_t maximum, const std::string& fileName) {
  const TCell* cell = ExportField(record, field, CELL_INT, fileName);
  if (cell && GetCellDataSize(cell) != 4) RaiseDamagedFormFile(fileName, Format("поле %d"_cp, {field}));
  const int32_t value = cell ? ReadIntCell(cell) : 0;
  if (value < 0 || value > maximum) RaiseDamagedFormFile(fileName, Format("поле %d"_cp, {field}));
  return value;
}

}  // namespace

// ---- override files ----

std::string FormOverrideFileName(const TGUID& formGUID) {
  return JoinPath(JoinPath(GetStartDir(), kFormOverrideFolder), Format(kFormOverrideNameFmt, {GUIDToHex(formGUID)}));
}

bool FormOverrideExists(const TGUID& formGUID) { return FileExists(FormOverrideFileName(formGUID)); }

TCellPtr ReadFormOverride(const TGUID& formGUID) {
  const std::string fileName = FormOverrideFileName(formGUID);
  if (!FileExists(fileName)) return nullptr;
  TFileStream file(fileName, fmOpenRead);
  const int64_t size = file.GetSize();
  if (size < 4 || size > kMaxCellSize) RaiseDamagedFormFile(fileName, kBadCellSize);
  TCellPtr cell(CreateCell(CELL_NONE, nullptr, static_cast<size_t>(size) - 4));
  file.ReadBuffer(cell.get(), size);
  if (CellSizeOfHeader(ReadCellHeader(cell.get())) != static_cast<uint32_t>(size))
    RaiseDamagedFormFile(fileName, kBadCellSize);
  try {
    CheckResourceCell(cell.get());
  } catch (const EKxException& e) {
    RaiseDamagedFormFile(fileName, e.Message);
  }
  return cell;
}

void WriteFormOverride(const TGUID& formGUID, PCell cell) {
  TCellPtr owned(cell);
  ForceDirectories(JoinPath(GetStartDir(), kFormOverrideFolder));
  WriteWholeFile(FormOverrideFileName(formGUID),
                 std::string_view(reinterpret_cast<const char*>(owned.get()), GetCellSize(owned.get())));
}

// ---- conversion ----

TObjectPtr ConvertResource(const TCell* resource, int32_t mode) {
  if (!resource || GetCellType(resource) != CELL_OBJECT) RaiseKxError(kResourceNotObject);
  if (PCell converted = ConvertContainer(resource, mode, 0)) return TObjectPtr(converted);
  return TObjectPtr(CompactObjectCopy(resource));
}

// ---- export and import ----

void ExportForm(const TOMFormAddr& formAddress, const std::string& fileName) {
  TOMForm* form = GetOMGlobal().GetFormByAddr(formAddress);
  const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
  if (!decl) RaiseKxError(kNoSuchForm);
  TObjMaker record;
  record.SetStr(1, decl->Name);
  record.SetInt(2, decl->Type);
  record.SetInt(3, decl->Kind);
  record.SetStr(5, CurrentDeclaration().TaskUID);
  TCellPtr resource;
  if (FormOverrideExists(form->FormGUID)) {
    ShowWarningNotice(kResourceExportedFromFile, "");
    resource = ReadFormOverride(form->FormGUID);
  } else {
    resource = form->GetFormResource();
  }
  if (resource && GetCellType(resource.get()) == CELL_ZIPPED) resource.reset(UnzipCell(resource.get()));
  if (!resource) {
    TObjMaker empty;
    resource.reset(empty.ExtractObject(true));
  }
  TObjectPtr converted = ConvertResource(resource.get(), rcToUIDForm);
  record.SetCell(4, converted.release());
  record.SaveToFile(fileName);
}

TFormExport ReadFormExport(const std::string& fileName) {
  TObjMaker file;
  file.LoadFromFile(fileName);
  if (GetCellType(file.Object()) != CELL_OBJECT) RaiseDamagedFormFile(fileName, kResourceNotObject);
  TFormExport result;
  const TCell* nameCell = ExportField(file, 1, CELL_STR, fileName);
  result.Name = nameCell ? ReadStrCell(nameCell) : std::string();
  result.Type = static_cast<TFormType>(ExportIntField(file, 2, ftFolder, fileName));
  result.Kind = static_cast<TFormKind>(ExportIntField(file, 3, fkList, fileName));
  const TCell* resource = ExportField(file, 4, CELL_OBJECT, fileName);
  if (!resource) RaiseDamagedFormFile(fileName, Format("поле %d"_cp, {4}));
  const TCell* identityCell = ExportField(file, 5, CELL_STR, fileName);
  result.Identity = identityCell ? ReadStrCell(identityCell) : std::string();
  try {
    result.Resource = ConvertResource(resource, rcUnchanged);  // checked at every depth
  } catch (const EKxException& e) {
    RaiseDamagedFormFile(fileName, e.Message);
  }
  return result;
}

TOMForm* ImportForm(const TOMTypeAddr& typeAddress, const std::string& fileName, const TOMFormAddr* target) {
  // Everything that reads the file is done before the metadata update opens.
  TFormExport file = ReadFormExport(fileName);
  const std::string& name = file.Name;
  const TFormType formType = file.Type;
  const TFormKind formKind = file.Kind;
  const int32_t mode = file.Identity == CurrentDeclaration().TaskUID ? rcFromUIDForm : rcUnchanged;
  TObjectPtr converted = ConvertResource(file.Resource.get(), mode);
  TCellPtr zipped(ZipCell(converted.get()));

  TOMGlobal& om = GetOMGlobal();
  std::unique_ptr<TFormModifier> created;
  int32_t receivedIDT = 0;
  TGUID receivedGUID;
  om.BeginUpdate();
  try {
    TOMForm* form = nullptr;
    if (target) {
      form = om.GetFormByAddr(*target);
      const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
      if (!decl) RaiseKxError(kNoSuchForm);
      if ((decl->Type != formType || decl->Kind != formKind) &&
          !ShowQuestion(kImportResourceCaption, kImportTypesDiffer, nullptr))
        throw EAbort();
    } else {
      TOMType* type = om.GetTypeByAddr(typeAddress);
      if (!type) RaiseKxError(kBadTypeAddress);
      created = TFormModifier::CreateNewForm();
      created->IDT = type->Index;
      created->Decl.Name = name;
      created->Decl.Type = formType;
      created->Decl.Kind = formKind;
      created->SaveForm();
      form = om.GetFormByAddr(created->GetFormAddr());
      if (!form) RaiseKxError(kNoSuchForm);
    }
    receivedIDT = form->GetAddr().IDT;
    receivedGUID = form->FormGUID;
    form->SaveFormResource(zipped.get());
    om.EndUpdate();
  } catch (...) {
    // A form made for this import goes again: the failed import leaves the forms as they were.
    if (created && !created->New) {
      try {
        created->DeleteForm();
      } catch (const EKxException&) {
        // The import's own failure is the one to report.
      }
    }
    om.CancelUpdate();
    throw;
  }
  // Ending the update renews the outward types: the form is found again by its address.
  return om.GetFormByAddr(TOMFormAddr(receivedIDT, receivedGUID));
}

}  // namespace kx
