#pragma once
// The image column of the grid: TDGridImage shows each row's image value (an external value holding a
// whole image cell, as the image field stores it) as a picture in the cell, inside a border of
// ImageBorder pixels; a picture that cannot be read is logged under "TDGridImage" and leaves the cell
// empty. Its own action "Просмотр" (F3, image "view") shows the current row's picture in the image view
// form; when the column is current it is the grid's default action.
//
// TDGridImagePropAdapter describes the column's one property for the designer's property editor: the
// border width (integer, id "73FD18C649E644C6BCD0694518A055EB"). User-interface thread only.
#include <cstdint>
#include <string_view>
#include <vector>

#include "dataparts/grid_columns.h"
#include "scenario/com_prop_adapter.h"

namespace kx {

class TKxAction;

inline constexpr std::string_view kGridImageChannel = "TDGridImage";
inline constexpr std::string_view kGridImageKindCaption = "Изображение"_cp;
inline constexpr std::string_view kGridImageViewCaption = "Просмотр"_cp;
inline constexpr int32_t kGridImageDefaultBorder = 2;

class TDGridImage : public TDGridColumn {
  KX_CLASS(TDGridImage, TDGridColumn)

 public:
  static void DefineProperties(TPropertyBuilder<TDGridImage>& p);
  explicit TDGridImage(platform::TComponent* owner);

  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  void KindCaption(std::string& text) const override { text = kGridImageKindCaption; }
  void KindImage(std::string& text) const override { text = "image"; }
  void FillCell(TGridCell& cell, int32_t row) override;
  void UpdateColumnActions() override;
  TKxAction* KindAction() const override { return viewAction_; }

  int32_t GetImageBorder() const { return imageBorder_; }
  void SetImageBorder(int32_t value) { imageBorder_ = value; }
  // The current row's picture in the modal view form, anchored at the grid; nothing without one.
  void ViewImage();

 private:
  int32_t imageBorder_ = kGridImageDefaultBorder;
  TKxAction* viewAction_ = nullptr;
};

// The border width of image columns in the designer's property editor: one integer entry that reads
// ImageBorder and writes it back (a value outside 0..1000 is refused with kGridImageBorderRange).
class TDGridImagePropAdapter : public TComPropAdapter {
  KX_CLASS(TDGridImagePropAdapter, TComPropAdapter)

 public:
  static constexpr std::string_view Id = "73FD18C649E644C6BCD0694518A055EB";
  static constexpr std::string_view Caption = "Ширина границы строки"_cp;
  static constexpr std::string_view Category = "Визуальные\\Изображение"_cp;
  static constexpr std::string_view Image = "prop_width";

  TDGridImagePropAdapter() = default;
  // Image columns only.
  bool Serves(const TObject& object) const override;
  std::vector<TComPropCustom> Entries() const override;
  int64_t GetValue(TObject& object, std::string_view id) const override;
  void SetValue(TObject& object, std::string_view id, int64_t value) const override;
};

inline constexpr std::string_view kGridImageBorderRange = "Ширина границы вне допустимых пределов"_cp;
inline constexpr int32_t kGridImageMaxBorder = 1000;

// TDGridImage into the entity class registry and DataFieldClasses, its adapter into PropAdapterClasses
// (each once).
void RegisterGridImageColumn();

}  // namespace kx
