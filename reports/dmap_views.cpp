/*
 * Turns element templates into items on a map page, ties their slots to database objects and shows
 * the values read for them. CreateDMapView picks the view, LoadMapKeys fills its slots, and
 * PrepareTasks hands the reader a task per usable slot. Once the reader has run, RefreshValue
 * turns the result into text or a picture and sets the cursor. That cursor is shared state: it
 * decides whether a press is accepted, and a release inside then leads through Activate and
 * ActivateSlot to the map host. Meanwhile the page's timer hit-tests the pointer and keeps at most
 * one item hot.
 */
#include "reports/dmap_views.h"

#include <algorithm>
#include <stdexcept>

#include "controls/containers.h"
#include "controls/kx_menu.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "platform/ui/application.h"
#include "scenario/entity_addresses.h"
#include "values/component_saver.h"
#include "values/kx_image.h"
#include "values/typed_values.h"

namespace kx {

// ---- TSelObjInfo ----

void TSelObjInfo::PrepareTask(TListDataReader& reader) {
  // The old task goes first, so a slot that has lost its object or attribute cannot show the
  // result of an earlier reading.
  Task.reset();
  if (!HasObject() || !Property || !Property->Addr) return;
  // One step: the attribute itself, read on the chosen object. The address's own path leads from the
  // superclass to that object (the reference it is chosen by), so it is not walked again.
  const TOMAttrAddr step(Property->Addr->IDT, Property->Addr->IDA, Property->Addr->Elem);
  std::unique_ptr<TAtomPath> path = AttrAddrToPath(step);
  // The slot owns the task and the reader gets a bare pointer, so the slot must stay alive and
  // unprepared until the reading is over.
  Task = std::make_unique<TSingleReaderTask>(&Object->DataAddr(), path.get(), Property->Func);
  reader.AddTask(Task.get());
}

// ---- TDMapItem ----

TPoint TDMapItem::PressShift() {
  TKxReportPageCustom* page = GetPage();
  if (!page) return {kDMapPressShift, kDMapPressShift};
  // Mapping two points and subtracting cancels the page's offset and leaves the scale. If (0,0)
  // maps to (100,50) and (3,3) to (108,58), the shift is (8,8).
  const TPoint origin = page->ClientToPage(TPoint{0, 0});
  const TPoint moved = page->ClientToPage(TPoint{kDMapPressShift, kDMapPressShift});
  return {moved.X - origin.X, moved.Y - origin.Y};
}

void TDMapItem::MouseDown(platform::TMouseButton button, TShiftState shift, TPoint point) {
  TDMapCustomItem::MouseDown(button, shift, point);
  // The pressed_ test keeps a second press without a release from moving the item twice.
  if (button != platform::mbLeft || pressed_ || !IsPressable()) return;
  // The shift is kept for MouseUp, which must undo exactly this amount even if the page's scale
  // changes while the button is down.
  shift_ = PressShift();
  SetBoundsRect(BoundsRect().Offset(shift_.X, shift_.Y));
  pressed_ = true;
}

void TDMapItem::MouseUp(platform::TMouseButton button, TShiftState shift, TPoint point) {
  TDMapCustomItem::MouseUp(button, shift, point);
  if (!pressed_) return;
  // The pressed state and the position are restored before Activate, so whatever it opens finds
  // the item at rest. Activate comes last and no member is used after it.
  pressed_ = false;
  SetBoundsRect(BoundsRect().Offset(-shift_.X, -shift_.Y));
  // The point is in the item's own coordinates: only a release over the item activates it.
  if (point.X >= 0 && point.X <= Width() && point.Y >= 0 && point.Y <= Height()) Activate();
}

void TDMapItem::SetHot(bool hot) {
  if (hot_ == hot) return;
  hot_ = hot;
  TKxImageContainer& image = ImageContainer();
  // Only the hot bit changes; the other style bits, such as the no-stretch bit set by ShowPicture,
  // are kept.
  image.SetStyle(hot ? (image.Style() | kDMapImageHot) : (image.Style() & ~kDMapImageHot));
  if (platform::TFont* font = TextContainer().Font())
    font->SetStyle(hot ? (font->Style() | platform::fsUnderline) : (font->Style() & ~platform::fsUnderline));
  Invalidate();
}

// ---- TDMapViewCustom ----

TDMapViewCustom::TDMapViewCustom(TCustomDMapAttr* element, IDMapHost* map) : template_(element), map_(map) {}

// The page holds a bare pointer to its hot item. It is cleared here, while the item can still take
// the SetHot(false) call, or the next timer tick would use a destroyed view.
TDMapViewCustom::~TDMapViewCustom() {
  if (auto* page = dynamic_cast<TMapCtrl*>(GetPage()))
    if (page->HotItem() == this) page->SetHotItem(nullptr);
}

TSelObjInfo& TDMapViewCustom::Slot(int32_t number) const {
  // Numbers start at 1 while the vector starts at 0: slot 1 is slots_[0], and 0 or SlotCount() + 1
  // throws.
  if (number < 1 || number > SlotCount()) throw std::out_of_range("TDMapViewCustom::Slot");
  return *slots_[static_cast<size_t>(number - 1)];
}

// Slots are allocated one by one, so a returned reference stays valid when later slots make the
// vector grow.
TSelObjInfo& TDMapViewCustom::AddSlot(TDMapAttrDataValueProperty* property, std::string caption) {
  auto slot = std::make_unique<TSelObjInfo>();
  slot->Property = property;
  slot->Caption = std::move(caption);
  slots_.push_back(std::move(slot));
  return *slots_.back();
}

// A task from an earlier reading is left in place, so after a change call PrepareTasks and run the
// reader before RefreshValue.
void TDMapViewCustom::SetSlotObject(int32_t number, const TOMDObjAddr* object) {
  TSelObjInfo& slot = Slot(number);
  if (!object) {
    slot.Object.reset();
    return;
  }
  slot.Object = std::make_unique<TOMDObjAddr>();
  slot.Object->Assign(*object);
}

void TDMapViewCustom::PrepareTasks(TListDataReader& reader) {
  for (auto& slot : slots_) slot->PrepareTask(reader);
}

void TDMapViewCustom::LoadMapKeys(TObjMaker& record) {
  for (int32_t i = 1; i <= SlotCount(); ++i) {
    TSelObjInfo& slot = Slot(i);
    // Emptied before the lookup, so a record without this slot's key leaves the slot without an
    // object.
    slot.Object.reset();
    const TCell* cell = TComponentSaver::FindValue(record, std::string(kKeyMapObjAddr) + std::to_string(i));
    if (!cell) continue;
    std::unique_ptr<TCustomValue> value = CreateCustomValueFromCell(cell);
    auto* object = dynamic_cast<TOMDObjAddr*>(value.get());
    // The type is checked while value still owns the object, so a mismatch frees it. Ownership
    // passes to the slot only after the cast has succeeded.
    if (!object) RaiseKxError(kValueTypeMismatch);
    value.release();
    slot.Object.reset(object);
  }
}

void TDMapViewCustom::SaveMapKeys(TObjMaker& record) {
  for (int32_t i = 1; i <= SlotCount(); ++i) {
    const TSelObjInfo& slot = Slot(i);
    // Skipped slots leave a gap in the keys, not a renumbering: with slots 1 and 3 filled,
    // ObjAddr_1 and ObjAddr_3 are written, and LoadMapKeys puts both back in place.
    if (!slot.Object || slot.Object->IsEmpty()) continue;
    TComponentSaver::StoreValue(record, std::string(kKeyMapObjAddr) + std::to_string(i),
                                TCustomValue::SaveToCell(slot.Object.get()));
  }
}

const TAtomValue* TDMapViewCustom::FirstValue() const {
  if (slots_.empty() || !slots_[0]->Task) return nullptr;
  return slots_[0]->Task->Result();
}

void TDMapViewCustom::ActivateSlot() {
  if (slots_.empty() || !map_) return;
  TSelObjInfo& slot = *slots_[0];
  if (!slot.Property || !slot.Property->Forms || !slot.HasObject()) return;
  // A running choice comes first: if it takes the object, no form is opened.
  if (map_->SettingChoosesObject(slot)) return;
  map_->OpenObjectForm(*this, slot);
}

// ---- TDMapLabelView ----

TDMapLabelView::TDMapLabelView(TCustomDMapAttr* element, IDMapHost* map) : TDMapViewCustom(element, map) {
  auto* panel = dynamic_cast<TCustomPanelDMapAttr*>(element);
  // This look is the starting point; LoadMapKeys may later load the placed label's own properties
  // over it.
  if (panel && panel->Visual().Record) {
    TObjMaker look(panel->Visual().Record.get(), false);
    LoadProperties(look);
  }
}

void TDMapLabelView::LoadMapKeys(TObjMaker& record) {
  TDMapViewCustom::LoadMapKeys(record);
  const TCell* props = TComponentSaver::FindValue(record, kKeyMapProps);
  // Without the key the label keeps the look taken from the template in the constructor.
  if (!props) return;
  if (GetCellType(props) != CELL_OBJECT) RaiseKxError(kValueTypeMismatch);
  CheckObjectBlock(props, GetCellSize(props));  // a nested record is checked before its links are followed
  TObjMaker label(const_cast<PCell>(props), false);
  LoadProperties(label);
}

void TDMapLabelView::SaveMapKeys(TObjMaker& record) {
  TDMapViewCustom::SaveMapKeys(record);
  TObjMaker label;
  SaveProperties(label);
  TComponentSaver::StoreValue(record, kKeyMapProps, label.ExtractObject(true));
}

void TDMapLabelView::ShowPicture(const TCell* picture, bool stretch) {
  TKxImageContainer& image = ImageContainer();
  // A missing cell and a cell without data both clear the image; the stretch bit is still updated
  // below.
  if (!picture || GetCellDataSize(picture) == 0) {
    image.Clear();
  } else {
    image.LoadImageFromCell(picture);
  }
  image.SetStyle(stretch ? (image.Style() & ~kDMapImageNoStretch) : (image.Style() | kDMapImageNoStretch));
}

TDMapPictureView::TDMapPictureView(TCustomDMapAttr* element, IDMapHost* map) : TDMapLabelView(element, map) {
  auto* picture = dynamic_cast<TPictureDMapAttr*>(element);
  // Runs after the base constructor has loaded the visual record, so the template's picture
  // replaces an image that record may have brought.
  if (picture && !picture->Picture().Empty()) ShowPicture(picture->Picture().Picture.get(), picture->Stretch().Value);
}

TDMapAttrView::TDMapAttrView(TCustomDMapAttr* element, IDMapHost* map) : TDMapLabelView(element, map) {
  AddSlot(TemplateDataValue(element), std::string(kDMapValueCaption));
}

void TDMapAttrView::RefreshValue() {
  // IsPressable tests the cursor, so resetting it first makes each early return below leave the
  // item unpressable.
  SetCursor(kDMapCursorNone);
  const TSelObjInfo* slot = HasSlots() ? &Slot(1) : nullptr;
  if (!slot || !slot->Task || !slot->HasObject() || slot->Object->DataAddr().IsZero()) {
    SetText(kDMapNoObjectText);
    return;
  }
  // An object that answers no value (deleted since it was placed) shows "?" as a slot without object
  // does, and cannot be opened.
  const TAtomValue* value = FirstValue();
  if (!value) {
    SetText(kDMapNoObjectText);
    return;
  }
  SetText(value->GetText());
  SetCursor(kDMapCursorHand);
}

TDMapLogicPicView::TDMapLogicPicView(TCustomDMapAttr* element, IDMapHost* map) : TDMapLabelView(element, map) {
  AddSlot(TemplateDataValue(element), std::string(kDMapValueCaption));
}

void TDMapLogicPicView::RefreshValue() {
  SetText("");
  ImageContainer().Clear();
  SetCursor(kDMapCursorNone);
  shown_ = 0;
  auto* element = dynamic_cast<TLogicPicDMapAttr*>(Template());
  if (!element) return;
  const bool stretch = element->Stretch().Value;
  // The no-data picture is shown first and stays if the value is absent or not logical. A false
  // value thus takes shown_ from 0 through 1 to 3, and only a logical value gives the hand cursor.
  ShowPicture(element->PictureEmpty().Picture.get(), stretch);
  shown_ = 1;
  const auto* logic = dynamic_cast<const TAtomLogic*>(FirstValue());
  if (!logic) return;
  SetCursor(kDMapCursorHand);
  const bool value = logic->GetValue();
  ShowPicture(value ? element->Picture().Picture.get() : element->Picture2().Picture.get(), stretch);
  shown_ = value ? 2 : 3;
}

// Callers must be ready for null, which is also the answer for a null element.
std::unique_ptr<TDMapViewCustom> CreateDMapView(TCustomDMapAttr* element, IDMapHost* map) {
  // The most derived kinds first: a logic picture is also a picture.
  if (dynamic_cast<TLogicPicDMapAttr*>(element)) return std::make_unique<TDMapLogicPicView>(element, map);
  if (dynamic_cast<TTextDMapAttr*>(element)) return std::make_unique<TDMapLabelView>(element, map);
  if (dynamic_cast<TPictureDMapAttr*>(element)) return std::make_unique<TDMapPictureView>(element, map);
  if (dynamic_cast<TDataValueDMapAttr*>(element)) return std::make_unique<TDMapAttrView>(element, map);
  return nullptr;
}

// ---- TMapCtrl ----

TMapCtrl::TMapCtrl(platform::TComponent* owner) : TKxReportPageCustom(owner) {
  SetColor(platform::clWhite);
  SetFrame(fsSunken);
  SetFrameWidth(1);
  SetPageOptions(0);
  LevelPanel().SetVisible(false);
  timer_ = new platform::TTimer(this);
  timer_->SetInterval(200);
  // The handler captures this, so the timer is enabled only after it is set, and the destructor
  // disables it before the page goes.
  timer_->OnTimer = [this](TObject*) { TrackHotItem(); };
  timer_->SetEnabled(true);
}

TMapCtrl::~TMapCtrl() {
  if (timer_) timer_->SetEnabled(false);
  hot_ = nullptr;
}

void TMapCtrl::PaintBackground(platform::TCanvas& canvas, const TRect& clip) {
  (void)clip;
  if (!background_) return;
  TKxImageContainer picture;
  // The temporary container gets a clone, so background_ stays with the page for the next paint.
  picture.SetImage(background_->Clone());
  picture.SetStyle(isStretch);
  picture.Draw(canvas, GetPageRect());
}

void TMapCtrl::SetBackground(std::unique_ptr<TKxImage> picture) {
  background_ = std::move(picture);
  Invalidate();
}

void TMapCtrl::TrackHotItem() {
  // While the page has no handle or is not showing, the hot item stays as it was.
  if (!HandleAllocated() || !Showing()) return;
  TrackHotItemAt(ScreenToClient(platform::GetCursorPos()));
}

void TMapCtrl::TrackHotItemAt(TPoint clientPoint) {
  auto* item = dynamic_cast<TDMapItem*>(HitTest(clientPoint));
  // Empty space and items that do not track hot both clear the hot item.
  SetHotItem(item && item->TracksHot() ? item : nullptr);
}

void TMapCtrl::SetHotItem(TDMapItem* item) {
  if (hot_ == item) return;
  // The old item is cooled before the new one is lit, so two are never hot together.
  if (hot_) hot_->SetHot(false);
  hot_ = item;
  if (hot_) hot_->SetHot(true);
}

void TMapCtrl::MouseUp(platform::TMouseButton button, TShiftState shift, int x, int y) {
  TKxReportPageCustom::MouseUp(button, shift, x, y);
  if (button == platform::mbRight && AttachedPopup) {
    const TPoint at = ClientToScreen(TPoint{x, y});
    AttachedPopup->Popup(at.X, at.Y);
  }
}

std::vector<TDMapViewCustom*> TMapCtrl::Views() const {
  std::vector<TDMapViewCustom*> views;
  for (int32_t i = 0; i < GetItemCount(); ++i)
    if (auto* view = dynamic_cast<TDMapViewCustom*>(GetItem(i))) views.push_back(view);
  return views;
}

void TMapCtrl::SetMapPageSize(int32_t width, int32_t height) {
  // 20 pixels as a size in page units (the sheet's offset in the panel plays no part).
  const TPoint origin = ClientToPage(TPoint{0, 0});
  const TPoint corner = ClientToPage(TPoint{20, 20});
  // The inner maximum keeps the limit at 1 or more. If 20 pixels make 53 units, a width of 40
  // becomes 53 and 500 stays.
  width = std::max(width, std::max(corner.X - origin.X, 1));
  height = std::max(height, std::max(corner.Y - origin.Y, 1));
  SetPageSize(width, height);
  SetPrintRect(TRect{0, 0, width, height});
}

}  // namespace kx
