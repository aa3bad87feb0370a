#pragma once
// Helpers over the outward model's form configurations: a second configuration "Проба" (a child of the
// base) and a form's records written straight into a configuration. FormCopyWorld adds the outward model
// of scenario/tests/om_fixture.h with "Проба" made.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "designer/form_copy.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "objmodel/form_conf.h"
#include "objmodel/om_forms.h"
#include "scenario/tests/om_fixture.h"

namespace kx::test {

inline constexpr std::string_view kTrialConfGUID = "6A1D3C0B2E4F4A6B8C9D0E1F2A3B4C5D";

// The message of the error f raises; "(no error)" when it raises none.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return e.Message;
  }
  return "(no error)";
}

inline std::string CellBytes(const TCell* cell) {
  return cell ? std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell)) : std::string("(none)");
}

class FormRecords {
 public:
  static TFRConfiguration* AddTrialConf(uint8_t type = 0) {
    auto trial = std::make_unique<TFRConfiguration>();
    trial->Name = "Проба"_cp;
    trial->GUID = std::string(kTrialConfGUID);
    trial->ParentGUID = std::string(kBaseConfGUID);
    trial->Type = type;
    return Conf().AddConfiguration(std::move(trial));
  }

  static TFRConfManager& Conf() { return *GetOMGlobal().FormsConf(); }
  std::string Base() const { return std::string(kBaseConfGUID); }
  std::string Trial() const { return std::string(kTrialConfGUID); }

  // A declaration record of a form of the class (a data form, object view).
  static TObjectPtr DeclRecord(const TGUID& guid, std::string_view name, double created = 46000) {
    TFormDecl decl;
    decl.FormGUID = guid;
    decl.Name = std::string(name);
    decl.Type = ftClass;
    decl.Kind = fkObject;
    decl.CreationDate = created;
    TObjMaker m;
    SaveFormDeclRecord(decl, m);
    return TObjectPtr(m.ExtractObject(true));
  }
  static TObjectPtr ResRecord(std::string_view text) {
    TObjMaker m;
    m.SetStr(1, text);
    return TObjectPtr(m.ExtractObject(true));
  }
  // A history of entries (date, user, checksum): one entry per number given, dated day 46000 + i.
  static TObjectPtr HistoryRecord(const std::vector<int32_t>& checksums, std::string_view user = "designer") {
    TFormHistory h;
    for (size_t i = 0; i < checksums.size(); ++i)
      h.Items.push_back({std::string(user), 46000.0 + static_cast<double>(i), checksums[i]});
    TObjMaker m;
    SaveHistory(h, m);
    return TObjectPtr(m.ExtractObject(true));
  }
  void Put(std::string_view conf, TFormDataKind kind, const TFormKey& place, const TCell* record) {
    Conf().SaveFormData(kind, place, conf, record);
  }
  // A form with its three records in the configuration.
  TFormKey PutForm(std::string_view conf, const TType* type, std::string_view name,
                   const std::vector<int32_t>& history, const TGUID& guid = NewGUID()) {
    const TFormKey place{type->IDT, guid};
    Put(conf, fdDecl, place, DeclRecord(guid, name).get());
    Put(conf, fdRes, place, ResRecord(name).get());
    if (!history.empty()) Put(conf, fdHistory, place, HistoryRecord(history).get());
    return place;
  }
  std::string Bytes(std::string_view conf, TFormDataKind kind, const TFormKey& place) {
    TCellPtr cell = Conf().LoadFormData(kind, place, conf);
    return CellBytes(cell.get());
  }
  void PutClassDecl(std::string_view conf, int32_t IDT, std::initializer_list<std::pair<int, TGUID>> slots) {
    TFormTypeDecl decl;
    for (const auto& [slot, guid] : slots) decl.Forms[slot] = guid;
    SaveClassDecl(conf, IDT, decl);
  }
  // Raw bytes into an entry of the main file, past the cell checks (a torn or foreign entry).
  void PutRawEntry(const std::string& path, std::string_view bytes) {
    Conf().MainStore()->OpenStore();
    Conf().MainStore()->Container()->WriteFile(path, bytes);
  }
};

class FormCopyWorld : public FormRecords {
 public:
  FormCopyWorld() { AddTrialConf(); }
  TOMFixture fx;
};

}  // namespace kx::test
