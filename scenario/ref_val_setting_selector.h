#pragma once
// TRefValSettingSelector: what a selection setting's server half needs of the reference value selector,
// answered by TRefValSelector over the stored data. The candidates' attribute is made of the source
// object's class (read from the object through the engine) and the selector's one-item source path;
// the lookup by value is the key search over that list, with the step's filters as the candidate test.
//
// Every operation reads through the engine's views: the caller runs it inside a data session (the
// server half does, inside the read block of the edited data source's user).
#include <memory>

#include "scenario/server_setting.h"

namespace kx {

class TRefValSelector;

class TRefValSettingSelector : public ISettingSelector {
 public:
  TRefValSettingSelector();
  ~TRefValSettingSelector() override;

  // The prime reference path is the attribute's steps followed by the attribute itself; the
  // selector starts from the value's side only when the attribute is reached along a call path.
  void Start(const TOMDObjAddr* primeObject, const TAtomPath& callPath, const TOMAttrAddr& attribute) override;
  int32_t Position() const override;
  std::unique_ptr<TOMDObjAddr> ChosenObject() const override;
  std::unique_ptr<TOMDObjAddr> SourceObject() const override;
  // None without a source object, a source path or a readable object class.
  std::unique_ptr<TOMAttrAddr> SourceAttribute() const override;
  std::unique_ptr<TRVSFilters> CopyFilters() const override;
  bool CanSelect(const TOMDObjAddr& object, int32_t position) override;
  bool Select(const TOMDObjAddr& object, int32_t position) override;
  bool CanUp(const TOMDObjAddr& object, int32_t position) override;
  bool Up(const TOMDObjAddr& object, int32_t position) override;
  // A text value holding "*": the key search treats it as a wildcard.
  bool IsPattern(const TCustomValue& value) const override;
  // An equal value first: the first one the filters pass is answered; conclusive when no second one
  // passes. Without an equal value, a text is taken as a part of the value: the first candidate whose
  // text holds it (ignoring case) is answered, conclusive when it is the only one. A value that is not
  // an object-model value of an atom finds nothing.
  std::unique_ptr<TOMDObjAddr> Lookup(const TOMAttrAddr& attribute, const TCustomValue& value,
                                      const TRVSFilters* filters, bool& conclusive) override;
  // The candidates whose text holds the typed text ignoring case (a pattern: matches it), through the
  // key search's wildcard scan.
  std::vector<uint32_t> Matches(const TOMAttrAddr& attribute, const TCustomValue& value,
                                const TRVSFilters* filters) override;

  TRefValSelector* Selector() const { return selector_.get(); }

 private:
  std::unique_ptr<TRefValSelector> selector_;
};

// Installs the factory that makes TRefValSettingSelector for every server half (none uninstalls).
void RegisterRefValSettingSelector();
void UnregisterRefValSettingSelector();

}  // namespace kx
