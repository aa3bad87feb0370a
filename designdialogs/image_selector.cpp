/*
 * Shows an image inside a centred square and lets the user fill or empty its parts with the mouse.
 * One index ties everything together: entry i of places_ is the mouse area of part i of image_,
 * and BuildPlaces sets up both. Rectangles are kept in thousandths of the square and become pixels
 * only in MapRect, for hit testing and for the hot frame. A left click goes through ChoosePlace
 * and TakeChosen, a right click through ClearPlace, and both report by Changed. image_ keeps its
 * empty parts; GetImage leaves them out of the copy it hands over.
 */
#include "designdialogs/image_selector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/image_draw.h"
#include "controls/skins.h"
#include "designdialogs/dialog_helpers.h"
#include "designdialogs/image_dialog.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/messages.h"

namespace kx {
namespace {

using design_dialogs::TSkinPaint;

// Hit is the area that answers the mouse and Part the area the picture is drawn into, both in
// thousandths of the square's side. Hit may be smaller, so that overlapping parts can still be
// told apart.
struct TPlaceDecl {
  TRect Hit;
  TRect Part;
};

// The order matters: PlaceAt searches from the end, so a later entry wins where areas overlap. The
// whole image must stay first, as its area covers all the others and would otherwise take every
// click.
constexpr TPlaceDecl kCompositePlaces[] = {
    {{0, 0, 1000, 1000}, {0, 0, 1000, 1000}},      // whole image
    {{100, 100, 500, 500}, {0, 0, 600, 600}},      // top left
    {{500, 100, 900, 500}, {400, 0, 1000, 600}},   // top right
    {{500, 500, 900, 900}, {400, 400, 1000, 1000}},  // bottom right
    {{100, 500, 500, 900}, {0, 400, 600, 1000}},   // bottom left
    {{300, 300, 700, 700}, {200, 200, 800, 800}},  // centre
};
constexpr TPlaceDecl kSinglePlace = {{0, 0, 1000, 1000}, {0, 0, 1000, 1000}};

// How far apart two rectangles are, as the sum of their four edge differences: {0, 0, 1000, 1000}
// against {0, 0, 600, 600} gives 800. Widening to 64 bits before subtracting keeps extreme
// coordinates from overflowing.
int64_t CornerDistanceSum(const TRect& a, const TRect& b) {
  return std::llabs(int64_t{a.Left} - b.Left) + std::llabs(int64_t{a.Top} - b.Top) +
         std::llabs(int64_t{a.Right} - b.Right) + std::llabs(int64_t{a.Bottom} - b.Bottom);
}

}  // namespace

TKxImageSelector::TKxImageSelector(platform::TComponent* owner)
    : TKxCustomPanel(owner), image_(std::make_unique<TKxImage>()) {
  SetSkinType(2);
  DoubleBuffered = true;
  SetOptions(Options() | kpoFullRepaintOnResize);
  Constraints().SetMinHeight(100);
  // Needs image_, which the initializer list has already created.
  BuildPlaces();
}

TKxImageSelector::~TKxImageSelector() = default;

void TKxImageSelector::BuildPlaces() {
  const TPlaceDecl* decls = single_ ? &kSinglePlace : kCompositePlaces;
  const int32_t count = single_ ? 1 : static_cast<int32_t>(std::size(kCompositePlaces));
  image_->SetPartCount(count);
  places_.clear();
  for (int32_t i = 0; i < count; ++i) {
    places_.push_back(decls[i].Hit);
    image_->GetPart(i).Rect = decls[i].Part;
  }
  // Going from six places to one could leave the hot index pointing past the end, for example at
  // 5.
  if (hotPlace_ >= count) hotPlace_ = -1;
}

// Replaces the whole composition without firing OnChange; null just empties every part.
void TKxImageSelector::SetImage(const TKxImage* image) {
  for (int32_t i = 0; i < image_->GetPartCount(); ++i) image_->GetPart(i).SetSource(TImageSource{});
  if (image) {
    // Each given part goes to the nearest of ours; a later one nearest to the same part replaces it.
    auto& given = const_cast<TKxImage&>(*image);
    for (int32_t g = 0; g < given.GetPartCount(); ++g) {
      TImagePart& from = given.GetPart(g);
      int32_t nearest = 0;
      int64_t best = CornerDistanceSum(from.Rect, image_->GetPart(0).Rect);
      for (int32_t i = 1; i < image_->GetPartCount(); ++i) {
        const int64_t d = CornerDistanceSum(from.Rect, image_->GetPart(i).Rect);
        // Strictly less, so a tie goes to the lower index. A given part of {0, 0, 500, 500} is
        // 1000 away from the whole image but 200 from the top left, and so lands in part 1.
        if (d < best) {
          best = d;
          nearest = i;
        }
      }
      image_->GetPart(nearest).Assign(from);
    }
  }
  Invalidate();
}

// Works on a copy because image_ must keep one part for each place. Deleting from the end leaves
// the indices still to be visited unchanged. If every part is empty, the result has no parts.
std::unique_ptr<TKxImage> TKxImageSelector::GetImage() const {
  std::unique_ptr<TKxImage> copy = image_->Clone();
  for (int32_t i = copy->GetPartCount() - 1; i >= 0; --i)
    if (copy->GetPart(i).IsEmpty()) copy->DeletePart(i);
  return copy;
}

void TKxImageSelector::SetSingle(bool single) {
  if (single == single_) return;
  single_ = single;
  BuildPlaces();
  Invalidate();
}

void TKxImageSelector::SetMargin(int32_t margin) {
  if (margin == margin_) return;
  margin_ = margin;
  Invalidate();
}

TRect TKxImageSelector::GetSquare() {
  const TRect content = GetContentRect().Inflate(-margin_, -margin_);
  // A margin larger than the content would make the side negative; it becomes 0 instead. With a
  // content of 300 x 200 at the origin and a margin of 10, the side is 180 and the square starts
  // at (60, 10).
  const int32_t side = std::max(0, std::min(content.Width(), content.Height()));
  // The centre as the content rectangle's, halves rounded down.
  const int32_t left = content.Left + (content.Width() - side) / 2;
  const int32_t top = content.Top + (content.Height() - side) / 2;
  return {left, top, left + side, top + side};
}

// Each edge is converted on its own rather than as position plus size, so areas that share an edge
// in thousandths also share it in pixels. In a square of side 180, 100 becomes 18 and 500 becomes
// 90.
TRect TKxImageSelector::MapRect(const TRect& thousandths) {
  const TRect square = GetSquare();
  const double scale = square.Width() / 1000.0;
  // lrint rounds to the nearest integer, ties to even, in the default rounding mode.
  auto map = [scale](int32_t v) { return static_cast<int32_t>(std::lrint(scale * v)); };
  return {square.Left + map(thousandths.Left), square.Top + map(thousandths.Top),
          square.Left + map(thousandths.Right), square.Top + map(thousandths.Bottom)};
}

// The point (400, 400) in thousandths lies in the whole image, the top left and the centre;
// searching backwards answers the centre, 5. The point (50, 50) is only in the whole image, 0.
int32_t TKxImageSelector::PlaceAt(TPoint clientPoint) {
  for (int32_t i = PlaceCount() - 1; i >= 0; --i)
    if (MapRect(places_[i]).Contains(clientPoint)) return i;
  return -1;
}

void TKxImageSelector::PaintBackground() {
  TKxCustomPanel::PaintBackground();
  DrawImageInRect(*image_, Canvas(), GetSquare());
  if (GetEnabled() && hotPlace_ >= 0 && hotPlace_ < PlaceCount()) {
    TSkinPaint p(GetSkin(), Canvas());
    p.skin.FrameColor = platform::ColorToRGB(FrameColor1());
    // Outlines the mouse area, not the part's picture, which can reach beyond the frame.
    p.skin.DrawFrame(MapRect(places_[hotPlace_]), fsSolid, 2, fsAllSides, State());
  }
}

void TKxImageSelector::SetHotPlace(int32_t place) {
  // Mouse moves arrive constantly; repainting only on a change of place avoids needless drawing.
  if (place == hotPlace_) return;
  hotPlace_ = place;
  Invalidate();
}

void TKxImageSelector::MouseMove(TShiftState shift, int x, int y) {
  TKxCustomPanel::MouseMove(shift, x, y);
  SetHotPlace(PlaceAt({x, y}));
}

void TKxImageSelector::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomPanel::MouseUp(button, shift, x, y);
  const int32_t place = PlaceAt({x, y});
  if (place < 0 || !GetEnabled()) return;
  if (button == platform::mbLeft) ChoosePlace(place);
  else if (button == platform::mbRight) ClearPlace(place);
}

void TKxImageSelector::WndProc(TMessage& m) {
  // Once the pointer has left, no further MouseMove would clear the frame.
  if (m.Msg == platform::CM_MOUSELEAVE) SetHotPlace(-1);
  TKxCustomPanel::WndProc(m);
}

void TKxImageSelector::Resize() {
  TKxCustomPanel::Resize();
  Invalidate();
}

// Runs the picker modally for one place. The dialog is freed on both the normal and the failing
// path, and before Changed, so an OnChange handler runs with the picker gone and an error in it
// cannot free the dialog twice.
void TKxImageSelector::ChoosePlace(int32_t place) {
  if (place < 0 || place >= image_->GetPartCount()) return;
  auto* dialog = new TKxImageDialog(nullptr);
  bool changed = false;
  try {
    platform::TWinControl* main =
        platform::Application ? static_cast<platform::TWinControl*>(platform::Application->MainForm()) : nullptr;
    dialog->SetParent(main ? main : Parent());
    dialog->SetPlacementAnchor(this);
    for (int32_t store : stores_) dialog->AddStore(store);
    // The chosen image belongs to the dialog's list, so it must be taken over before Free.
    if (dialog->Execute()) changed = TakeChosen(place, dialog->GetSelectedImage());
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
  if (changed) Changed();
}

// Answers whether anything was taken, which decides if OnChange fires. An image of two or more
// parts replaces the whole composition, whatever place was clicked; a single picture fills only
// that place.
bool TKxImageSelector::TakeChosen(int32_t place, TKxImage* chosen) {
  if (!chosen) return false;
  if (chosen->GetPartCount() >= 2) {
    SetImage(chosen);
    return true;
  }
  // A thumbnail without any picture (a store entry that is no image) leaves the place as it was.
  if (chosen->GetPartCount() == 0 || chosen->GetPart(0).IsEmpty()) return false;
  TImagePart& first = chosen->GetPart(0);
  const TKxImageSource source = first.GetSource();
  TImagePart& part = image_->GetPart(place);
  if (source.StoreIndex != 0) {
    // A stored picture is taken by reference to its store.
    part.SetSource(TImageSource::OfAddress(source.StoreIndex, source.Name));
  } else {
    // No store index means there is no address to refer to, so the picture's own cell is used.
    TCellPtr cell(first.GetImageCell());
    if (!cell) return false;
    part.SetCell(cell.get());
  }
  return true;
}

// Reports a change even when the place was already empty.
void TKxImageSelector::ClearPlace(int32_t place) {
  if (place < 0 || place >= image_->GetPartCount()) return;
  image_->GetPart(place).SetSource(TImageSource{});
  Changed();
}

// For edits made by the user; SetImage, SetSingle and SetMargin on their own only repaint.
void TKxImageSelector::Changed() {
  if (OnChange) OnChange(this);
  Invalidate();
}

}  // namespace kx
