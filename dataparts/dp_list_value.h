#pragma once
// The list-value data part (TDPListValue, "Значение из списка"): a kind that a field can name and a
// form can keep, but which has no value yet: it reads, shows and writes nothing. It follows the
// data source's new selections like the other kinds, so a field hears of them. UI thread only.
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "scenario/data_part.h"

namespace kx {

inline constexpr std::string_view kListValueKindCaption = "Значение из списка"_cp;

class TDPListValue : public TCustomDataPart {
  KX_CLASS(TDPListValue, TCustomDataPart)
 public:
  using TCustomDataPart::TCustomDataPart;

  // No value.
  std::unique_ptr<TAtomVal> CreateValue() override;
  bool CanEdit() const override { return false; }
  void GetText(std::string& text) override { text.clear(); }
  void GetSourceCaption(std::string& text) const override { text.clear(); }
  void ReadValue() override {}
  void KindCaption(std::string& text) const override;
  // The calculator's description.
  void KindDescription(std::string& text) const override;
  void DataSourceChanged(TClDataSource* old) override;

 private:
  void SelectionArrived(platform::TComponent* sender, void* parameter);
};

}  // namespace kx
