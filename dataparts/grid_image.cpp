/*
 * Draws a grid column of pictures and offers its border width to the property editor. Filling a
 * cell and opening the viewer take the same path: the part is pointed at a row, its external value
 * is fetched, and the bytes are decoded into a new image that this code does not keep between
 * calls. Decoding errors are caught and logged at both of these entry points, so one unreadable
 * picture does not stop the rest of the grid. The adapter reaches the border through the generic
 * object interface, and the range check sits there, not in the column's setter.
 */
#include "dataparts/grid_image.h"

#include "controls/kx_action.h"
#include "dataparts/dp_grid.h"
#include "dataparts/dp_image.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "scenario/cl_data_source.h"
#include "scenario/sc_registries.h"
#include "values/kx_image.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// The row's image of the part's value; none without data. A damaged value raises.
std::unique_ptr<TKxImage> GridRowImage(TCustomDataPart& part) {
  // The cast gives null both for a missing value and for an atom of another class, so these cases
  // and a size of zero all end as "no image" instead of an error.
  const auto* external = dynamic_cast<const TAtomExternal*>(TAtomVal::GetValue(part.GetValue()));
  if (!external || external->GetSize() <= 0) return nullptr;
  return ImageFromValueBytes(external->GetData(), external->GetSize());
}

}  // namespace

void TDGridImage::DefineProperties(TPropertyBuilder<TDGridImage>& p) {
  // The default given here is the constant that also initialises the field, so a new column and
  // the declared default agree on 2.
  p.Integer("ImageBorder", &TDGridImage::GetImageBorder, &TDGridImage::SetImageBorder, kGridImageDefaultBorder);
}

TDGridImage::TDGridImage(platform::TComponent* owner) : TDGridColumn(owner) {
  viewAction_ = TKxAction::CreateWithShortCut(this, kGridImageViewCaption, "view", platform::ShortCut(platform::VK_F3, 0),
                                              [this](TObject*) { ViewImage(); });
  // The action starts hidden; UpdateColumnActions shows it while this column is the current one.
  viewAction_->SetVisible(false);
}

bool TDGridImage::AcceptsValue(const TValueDescriptor& descriptor) const {
  // The type is tested first because the lookup needs one. Being external is not enough: an
  // external value of a non-image type is refused as well.
  return descriptor.Type && GetTypeAtomClass(descriptor.Type) == &TAtomExternal::Class && IsImageValueType(descriptor.Type);
}

void TDGridImage::FillCell(TGridCell& cell, int32_t row) {
  TCustomDataPart* part = GetDataPart();
  if (!part || !GetDataSource()) return;
  // One part serves all rows of the column, so it has to be moved to this row before its value is
  // read.
  PointPartAt(row, false);
  TKxImageContainer& container = cell.GetImage();
  try {
    std::unique_ptr<TKxImage> image = GridRowImage(*part);
    if (!image) {
      // The container may still hold the picture of an earlier fill, so a row without data has to
      // clear it.
      container.Clear();
      return;
    }
    container.SetBorder(imageBorder_);
    container.SetImage(std::move(image));
  } catch (const std::exception& e) {
    // The failure ends here: FillCell returns normally with an empty cell, and the caller can go
    // on with the next one.
    TSysLog::WriteTo(kGridImageChannel, Format("%s: %s", {std::string(kImageLoadError), std::string(e.what())}));
    container.Clear();
  }
}

void TDGridImage::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  const bool current = IsCurrentColumn();
  viewAction_->SetVisible(current);
  // A column that is not current leaves the default action alone, so it cannot overwrite the
  // choice made by the column that is.
  if (current)
    if (TDGrid* grid = Grid()) grid->SetDefaultAction(viewAction_);
}

void TDGridImage::ViewImage() {
  TCustomDataPart* part = GetDataPart();
  auto* ds = dynamic_cast<TClDataSource*>(GetDataSource());
  if (!part || !ds) return;
  PointPartAt(ds->Selection().CurrentRow, true);
  std::unique_ptr<TKxImage> image;
  try {
    image = GridRowImage(*part);
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kGridImageChannel, Format("%s: %s", {std::string(kImageLoadError), std::string(e.what())}));
    // An unreadable picture ends the call here. A row without data raises nothing, leaves the
    // image null and goes on to the call below.
    return;
  }
  TDGrid* grid = Grid();
  // The form gets a plain pointer; the image stays owned by this method and is freed when it
  // returns.
  ShowImageViewForm(image.get(), grid ? grid->Ctrl() : nullptr);
}

// ---- the property adapter ----

namespace {

// Raises with the object's class name when it is not an image column, so callers use the reference
// without a check of their own.
TDGridImage& GridImageColumnOf(TObject& object) {
  auto* column = dynamic_cast<TDGridImage*>(&object);
  if (!column) RaiseKxError(std::string(kUnknownPropEntry) + object.ClassName());
  return *column;
}

}  // namespace

bool TDGridImagePropAdapter::Serves(const TObject& object) const {
  return dynamic_cast<const TDGridImage*>(&object) != nullptr;
}

std::vector<TComPropCustom> TDGridImagePropAdapter::Entries() const {
  TComPropCustom border;
  // GetValue and SetValue compare against this same Id, so the entry and both accessors have to
  // change together.
  border.Id = std::string(Id);
  border.Caption = std::string(Caption);
  border.Category = std::string(Category);
  border.Image = std::string(Image);
  border.Kind = cpkInteger;
  return {border};
}

int64_t TDGridImagePropAdapter::GetValue(TObject& object, std::string_view id) const {
  if (id != Id) RaiseUnknownEntry(id);
  return GridImageColumnOf(object).GetImageBorder();
}

void TDGridImagePropAdapter::SetValue(TObject& object, std::string_view id, int64_t value) const {
  if (id != Id) RaiseUnknownEntry(id);
  TDGridImage& column = GridImageColumnOf(object);
  // A negative or huge border would leave no room for the picture or overflow the cell arithmetic.
  if (value < 0 || value > kGridImageMaxBorder) RaiseKxError(kGridImageBorderRange);
  // The range check above makes the narrowing lossless. Both ends are allowed: 0 and 1000 are
  // stored, while -1 and 1001 raise and leave the old border in place.
  column.SetImageBorder(static_cast<int32_t>(value));
}

// Each registry is asked separately before it is written, because presence in one says nothing
// about the others. A repeated call therefore adds nothing.
void RegisterGridImageColumn() {
  const TClassInfo& cls = TDGridImage::StaticClass();
  if (!EntityClassList().FindClassOrNil(cls.Name())) EntityClassList().RegisterClass(cls);
  if (!DataFieldClasses().FindClassOrNil(cls.Name())) DataFieldClasses().RegisterClass(cls);
  const TClassInfo& adapter = TDGridImagePropAdapter::StaticClass();
  if (!PropAdapterClasses().FindClassOrNil(adapter.Name())) PropAdapterClasses().RegisterClass(adapter);
}

}  // namespace kx
