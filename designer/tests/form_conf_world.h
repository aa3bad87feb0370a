#pragma once
// The design world with a second form configuration "Проба" (GUID "P1", a child of the base) and helpers
// that write a form's records straight into a configuration: a declaration, a resource and a history of
// given entries (each entry's checksum names it, so two histories agree exactly where their numbers do).
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "designdialogs/tests/design_world.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "objmodel/form_conf.h"
#include "objmodel/form_decl.h"

namespace kx::test {

class FormConfWorld : public DesignWorld {
 protected:
  void SetUp() override {
    DesignWorld::SetUp();
    auto conf = std::make_unique<TFRConfiguration>();
    conf->Name = "Проба"_cp;
    conf->GUID = kTrial;
    conf->ParentGUID = std::string(kBaseConfGUID);
    Manager().AddConfiguration(std::move(conf));
  }
  TFRConfManager& Manager() { return *fx->om.FormsConf(); }

  static TGUID Guid(int n) {
    char hex[33];
    std::snprintf(hex, sizeof hex, "%032X", n);
    return HexToGUID(hex);
  }
  static TObjectPtr Cell(TObjMaker& maker) { return TObjectPtr(maker.ExtractObject(true)); }

  void PutDecl(std::string_view conf, const TFormKey& key, std::string_view name, TFormKind kind = fkObject) {
    TFormDecl decl;
    decl.FormGUID = key.FormGUID;
    decl.Name = name;
    decl.Type = ftClass;
    decl.Kind = kind;
    TObjMaker m;
    SaveFormDeclRecord(decl, m);
    Manager().SaveFormData(fdDecl, key, conf, Cell(m).get());
  }
  void PutRes(std::string_view conf, const TFormKey& key, std::string_view text) {
    TObjMaker m;
    m.SetStr(1, text);
    Manager().SaveFormData(fdRes, key, conf, Cell(m).get());
  }
  // One entry per number: dated a day apart, by "ivan".
  void PutHistory(std::string_view conf, const TFormKey& key, std::initializer_list<int32_t> numbers) {
    TFormHistory history;
    int32_t day = 0;
    for (int32_t n : numbers) history.Items.push_back({"ivan", 46000.5 + day++, n});
    TObjMaker m;
    SaveHistory(history, m);
    Manager().SaveFormData(fdHistory, key, conf, Cell(m).get());
  }
  // Declaration, resource and history.
  void PutForm(std::string_view conf, const TFormKey& key, std::string_view name,
               std::initializer_list<int32_t> numbers) {
    PutDecl(conf, key, name);
    PutRes(conf, key, name);
    PutHistory(conf, key, numbers);
  }
  bool Holds(std::string_view conf, TFormDataKind kind, const TFormKey& key) {
    return Manager().FormDataExists(kind, key, conf);
  }

  static constexpr const char* kTrial = "P1";
  const std::string kBase = std::string(kBaseConfGUID);
};

}  // namespace kx::test
