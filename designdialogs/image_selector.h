#pragma once
// TKxImageSelector: the control with which a designer composes an image of several parts, a main
// picture with small overlays in its four corners and its centre (as class, type and menu icons are
// drawn). It shows a TKxImage in a square inside its content rectangle; each of the square's places
// stands for one part of the image. A left click on a place picks the picture for that part in the
// image dialog (TKxImageDialog), a right click clears the part. In single mode there is one place, the
// whole square, and one part.
//
// Places and parts (thousandths of the square; composite mode):
//   0 whole image   hit 0,0,1000,1000       part 0,0,1000,1000
//   1 top left      hit 100,100,500,500     part 0,0,600,600
//   2 top right     hit 500,100,900,500     part 400,0,1000,600
//   3 bottom right  hit 500,500,900,900     part 400,400,1000,1000
//   4 bottom left   hit 100,500,500,900     part 0,400,600,1000
//   5 centre        hit 300,300,700,700     part 200,200,800,800
// The place under a point is the highest-numbered one whose hit rectangle holds it: the centre wins
// over the corners, the corners over the whole image.
//
// Ownership: the selector owns its image; SetImage copies from the caller's image, GetImage hands out a
// new image the caller owns. User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/custom_panel.h"
#include "values/kx_image.h"

namespace kx {

class TKxImageSelector : public TKxCustomPanel {
  KX_CLASS(TKxImageSelector, TKxCustomPanel)

 public:
  explicit TKxImageSelector(platform::TComponent* owner);
  ~TKxImageSelector() override;

  // The stores offered in the image dialog, in that order (by default 3, the image collection, and 4,
  // the class icons).
  void SetStores(std::vector<int32_t> stores) { stores_ = std::move(stores); }
  const std::vector<int32_t>& Stores() const { return stores_; }

  // Empties every part (rectangles stay), then hands each part of the image, in order, wholly (source,
  // rectangle, frame) to the selector's part whose rectangle is nearest (the least sum of the four
  // coordinate differences; the lowest index on a tie). None only empties. The change event does not fire.
  void SetImage(const TKxImage* image);
  // A copy of the image without its empty parts (so the first non-empty part comes first); an image
  // without parts when every part is empty.
  std::unique_ptr<TKxImage> GetImage() const;
  // A change of mode rebuilds places and parts (parts beyond the new count are freed, new ones empty).
  void SetSingle(bool single);
  bool Single() const { return single_; }
  // Pixels between the content rectangle and the square (default 5).
  void SetMargin(int32_t margin);
  int32_t Margin() const { return margin_; }

  // The image as held: 6 parts (1 in single mode), empty parts included.
  TKxImage& Image() { return *image_; }
  int32_t PlaceCount() const { return static_cast<int32_t>(places_.size()); }
  // The hit rectangle of a place in thousandths of the square.
  const TRect& PlaceRect(int32_t place) const { return places_.at(place); }
  int32_t HotPlace() const { return hotPlace_; }

  // The square in client coordinates: the content rectangle less the margin on every side, its side the
  // smaller of that rectangle's width and height (0 when negative), centred on the rectangle.
  TRect GetSquare();
  // A rectangle in thousandths of the square, in client coordinates (each product rounded to the
  // nearest integer, ties to even).
  TRect MapRect(const TRect& thousandths);
  // The place under a client point; -1 for none.
  int32_t PlaceAt(TPoint clientPoint);

  // What a left click on a place does: the picture for the place is picked in the image dialog (Cancel
  // changes nothing); then the change event fires.
  void ChoosePlace(int32_t place);
  // What a right click on a place does: the part's source is emptied, the change event fires.
  void ClearPlace(int32_t place);

  // Fires after a place was chosen or cleared by the user.
  std::function<void(TObject* sender)> OnChange;

 protected:
  void PaintBackground() override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void WndProc(TMessage& m) override;
  void Resize() override;

 private:
  void BuildPlaces();
  void SetHotPlace(int32_t place);
  void Changed();

  std::unique_ptr<TKxImage> image_;
  std::vector<TRect> places_;
  std::vector<int32_t> stores_{3, 4};
  int32_t hotPlace_ = -1;
  int32_t margin_ = 5;
  bool single_ = false;
};

}  // namespace kx
