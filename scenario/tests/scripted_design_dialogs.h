#pragma once
// Design dialogs that answer from a script: the tests queue the choices the user would make and read
// back what each dialog was asked. Installed for the life of the object. Selectors and panels are not
// scripted: their factories answer none, so tests that need them see them absent.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "objmodel/om_addresses.h"
#include "scenario/design_dialogs.h"
#include "scenario/scenario_entity.h"

namespace kx::test {

// Stand-ins for the designer's data-source and data-part pages.
class TScriptedDSPage : public TSEPropPanel {
  KX_CLASS(TScriptedDSPage, TSEPropPanel)
 public:
  using TSEPropPanel::TSEPropPanel;
};
class TScriptedDataPartPage : public TSEPropPanel {
  KX_CLASS(TScriptedDataPartPage, TSEPropPanel)
 public:
  using TSEPropPanel::TSEPropPanel;
};

class TScriptedDesignDialogs : public IDesignDialogs {
 public:
  TScriptedDesignDialogs() { InstallDesignDialogs(this); }
  ~TScriptedDesignDialogs() override { InstallDesignDialogs(nullptr); }
  TScriptedDesignDialogs(const TScriptedDesignDialogs&) = delete;
  TScriptedDesignDialogs& operator=(const TScriptedDesignDialogs&) = delete;

  // Every dialog is scripted, so every one is offered.
  bool Offers(TDesignDialog) const override { return true; }
  const TClassInfo* DSPropPanelClass() const override { return &TScriptedDSPage::StaticClass(); }
  const TClassInfo* DataPartPropPanelClass() const override { return &TScriptedDataPartPage::StaticClass(); }

  std::unique_ptr<IDSSelectCombo> CreateDSSelectCombo(platform::TComponent*) override { return nullptr; }
  std::unique_ptr<IDSListTree> CreateDSListTree(platform::TComponent*) override { return nullptr; }
  std::unique_ptr<IFormSelectCombo> CreateFormSelectCombo(platform::TComponent*) override { return nullptr; }
  std::unique_ptr<IFormLoadOptPanel> CreateFormLoadOptPanel(platform::TComponent*) override { return nullptr; }
  std::unique_ptr<IFormulaTextPanel> CreateFormulaTextPanel(platform::TComponent*) override { return nullptr; }
  std::unique_ptr<IVisualEditor> CreateVisualEditor(platform::TComponent*) override { return nullptr; }
  std::unique_ptr<IVisualEditor> CreateVisualSelector(platform::TComponent*, TVisualSelectorKind, uint8_t) override {
    return nullptr;
  }
  std::unique_ptr<IImageSelector> CreateImageSelector(platform::TComponent*) override { return nullptr; }
  void ShowFormList(const TOMTypeAddr& classAddr, std::string_view title, platform::TComponent*,
                    platform::TControl*) override {
    ++FormListsShown;
    FormListClass = classAddr.IDT;
    FormListTitle = std::string(title);
  }

  // Each dialog takes the next scripted answer (a null entry is the user cancelling); an empty script
  // cancels too.
  std::unique_ptr<TOMFormAddr> CreateForm(const TFormCreateRequest& request) override {
    FormRequests.push_back(request);
    // The request's class address lives only during the call.
    FormRequestClasses.push_back(request.ClassAddr ? request.ClassAddr->IDT : 0);
    return TakeNext(CreatedForms);
  }
  std::unique_ptr<TOMAddr> SelectEntity(const TSelectEntityRequest& request) override {
    EntityRequests.push_back(request.FilterFlags);
    return TakeNext(ChosenEntities);
  }
  std::unique_ptr<TOMAddr> SelectAddress(std::string_view caption,
                                         const std::vector<const TOMAddr*>& addresses) override {
    Captions.emplace_back(caption);
    if (ChosenIndexes.empty()) return nullptr;
    const int index = ChosenIndexes.front();
    ChosenIndexes.pop_front();
    if (index < 0 || index >= static_cast<int>(addresses.size())) return nullptr;
    std::unique_ptr<TOMAddr> copy(static_cast<TOMAddr*>(TCustomValue::Clone(addresses[index]).release()));
    return copy;
  }
  TAttrAndFunc SelectAttrAndFunc(const TOMTypeAddr*, const TAttrAndFunc&, uint32_t extraFlags) override {
    AttrAndFuncFlags.push_back(extraFlags);
    if (ChosenAttrs.empty()) return {};
    TAttrAndFunc answer = std::move(ChosenAttrs.front());
    ChosenAttrs.pop_front();
    return answer;
  }
  void ShowAttrProps(const TOMAttrAddr& attr, platform::TControl*) override {
    ++AttrPropsShown;
    AttrPropsIDA = attr.IDA;
  }
  void WriteBitmapFile(const TKxImage&, std::string_view fileName, int32_t, int32_t) override {
    WrittenFiles.emplace_back(fileName);
  }

  std::deque<std::unique_ptr<TOMFormAddr>> CreatedForms;
  std::deque<std::unique_ptr<TOMAddr>> ChosenEntities;
  std::deque<int> ChosenIndexes;
  // The extra tree flags of each SelectAttrAndFunc call.
  std::vector<uint32_t> AttrAndFuncFlags;
  std::deque<TAttrAndFunc> ChosenAttrs;
  std::vector<TFormCreateRequest> FormRequests;
  std::vector<int32_t> FormRequestClasses;  // the IDT of each form request's class, 0 without one
  std::vector<uint32_t> EntityRequests;
  std::vector<std::string> Captions;
  std::vector<std::string> WrittenFiles;
  int FormListsShown = 0;
  int AttrPropsShown = 0;
  int32_t FormListClass = 0;
  std::string FormListTitle;
  int32_t AttrPropsIDA = 0;

 private:
  template <class T>
  static std::unique_ptr<T> TakeNext(std::deque<std::unique_ptr<T>>& queue) {
    if (queue.empty()) return nullptr;
    std::unique_ptr<T> next = std::move(queue.front());
    queue.pop_front();
    return next;
  }
};

}  // namespace kx::test
