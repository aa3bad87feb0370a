#pragma once
// Views of the object map: every element on a map page is a report label (reports/report_label.h) that
// belongs to an element template (reports/dmap_templates.h) and, for the data-bound kinds, to objects of
// the database through its object slots. TMapCtrl is the map's page.
//
//   TDMapItem          pressed look (a left press moves the item 3 pixels right and down; the release
//                      moves it back and, inside the item, activates it), hot look (image style $20 and
//                      an underlined font), cursor kind 2 = pressable
//   TDMapViewCustom    the template (a reference), the map (IDMapHost) and the object slots (from 1)
//   TDMapLabelView     starts with the template's visual record; key "props" = the label's record
//   TDMapPictureView   + the template's picture (image style bit 8 set unless "stretch")
//   TDMapAttrView      one slot ("Значение"); shows the value read as text, "?" without an object or a value read
//   TDMapLogicPicView  one slot; "Изображение" for true, "Изображение2" for false, "При отсутствии
//                      данных" otherwise
//
// Element record keys (the map layout value, doc/map-layout.md): "ObjAddr_<i>" for slot i with an object
// (value cell of the object address), then "props". Values are read for the whole map in one direct
// selection (dataparts/list_reader.h): PrepareTasks before, RefreshValue after. UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataparts/list_reader.h"
#include "objmodel/om_addresses.h"
#include "reports/dmap_templates.h"
#include "reports/report_label.h"
#include "reports/report_page.h"

namespace kx {

class TDMapViewCustom;
class TKxImage;
class TKxPopupMenu;

namespace platform {
class TTimer;
}

inline constexpr std::string_view kKeyMapProps = "props";
inline constexpr std::string_view kKeyMapObjAddr = "ObjAddr_";
inline constexpr std::string_view kDMapNoObjectText = "?";
// Cursor kinds of map items: 2 the hand (pressable).
inline constexpr uint8_t kDMapCursorNone = 0, kDMapCursorHand = 2;
inline constexpr int32_t kDMapPressShift = 3;
inline constexpr uint16_t kDMapImageNoStretch = 8, kDMapImageHot = 0x20;

// One object slot of a view: the template's data value, the object (may be absent) and the task of the
// last reading.
struct TSelObjInfo {
  TDMapAttrDataValueProperty* Property = nullptr;  // the template's; not owned
  std::string Caption;
  std::unique_ptr<TOMDObjAddr> Object;
  std::unique_ptr<TSingleReaderTask> Task;
  bool HasObject() const { return Object && Object->IsValid(); }
  // A new task for the object: a one-step path from the attribute address and its functional; none
  // without an object or attribute.
  void PrepareTask(TListDataReader& reader);
};

// A view and the number of one of its slots (from 1).
struct TObjSelPoint {
  TDMapViewCustom* View = nullptr;
  int32_t Slot = 0;
};

// What a view needs of its map when it is activated.
class IDMapHost {
 public:
  virtual ~IDMapHost() = default;
  // True when a running choice took the slot's object (it is of the choice form's class).
  virtual bool SettingChoosesObject(TSelObjInfo& slot) = 0;
  // Opens the object's form for the slot.
  virtual void OpenObjectForm(TDMapViewCustom& view, TSelObjInfo& slot) = 0;
};

class TDMapCustomItem : public TKxCustomReportLabel {
  KX_CLASS(TDMapCustomItem, TKxCustomReportLabel)
 public:
  TDMapCustomItem() = default;
};

class TDMapItem : public TDMapCustomItem {
  KX_CLASS(TDMapItem, TDMapCustomItem)
 public:
  TDMapItem() = default;
  // ---- added virtual operations ----
  virtual bool IsPressable() { return Cursor() == kDMapCursorHand; }
  virtual void Activate() {}
  virtual bool TracksHot() const { return false; }

  void MouseDown(platform::TMouseButton button, TShiftState shift, TPoint point) override;
  void MouseUp(platform::TMouseButton button, TShiftState shift, TPoint point) override;
  void SetHot(bool hot);
  bool Hot() const { return hot_; }
  bool Pressed() const { return pressed_; }

 private:
  // The press shift in page units (3 pixels of the page, or 3 units without a page).
  TPoint PressShift();
  bool pressed_ = false;
  bool hot_ = false;
  TPoint shift_;
};

class TDMapViewCustom : public TDMapItem {
  KX_CLASS(TDMapViewCustom, TDMapItem)
 public:
  TDMapViewCustom(TCustomDMapAttr* element, IDMapHost* map);
  ~TDMapViewCustom() override;

  virtual void LoadMapKeys(TObjMaker& record);
  virtual void SaveMapKeys(TObjMaker& record);
  virtual void RefreshValue() {}

  TCustomDMapAttr* Template() const { return template_; }
  IDMapHost* Map() const { return map_; }
  bool HasSlots() const { return !slots_.empty(); }
  int32_t SlotCount() const { return static_cast<int32_t>(slots_.size()); }
  // 1-based; outside the list raises.
  TSelObjInfo& Slot(int32_t number) const;
  TSelObjInfo& AddSlot(TDMapAttrDataValueProperty* property, std::string caption);
  // Takes a copy of the object (none empties the slot).
  void SetSlotObject(int32_t number, const TOMDObjAddr* object);
  void PrepareTasks(TListDataReader& reader);

 protected:
  // The value the first slot's task read, or none.
  const TAtomValue* FirstValue() const;
  // Activation of the data-bound views.
  void ActivateSlot();

 private:
  TCustomDMapAttr* template_;
  IDMapHost* map_;
  std::vector<std::unique_ptr<TSelObjInfo>> slots_;
};

class TDMapLabelView : public TDMapViewCustom {
  KX_CLASS(TDMapLabelView, TDMapViewCustom)
 public:
  TDMapLabelView(TCustomDMapAttr* element, IDMapHost* map);
  void LoadMapKeys(TObjMaker& record) override;
  void SaveMapKeys(TObjMaker& record) override;

 protected:
  // Shows a picture cell (none clears the image), image style bit 8 following the stretch flag.
  void ShowPicture(const TCell* picture, bool stretch);
};

class TDMapPictureView : public TDMapLabelView {
  KX_CLASS(TDMapPictureView, TDMapLabelView)
 public:
  TDMapPictureView(TCustomDMapAttr* element, IDMapHost* map);
};

class TDMapAttrView : public TDMapLabelView {
  KX_CLASS(TDMapAttrView, TDMapLabelView)
 public:
  TDMapAttrView(TCustomDMapAttr* element, IDMapHost* map);
  bool TracksHot() const override { return true; }
  void RefreshValue() override;
  void Activate() override { ActivateSlot(); }
};

class TDMapLogicPicView : public TDMapLabelView {
  KX_CLASS(TDMapLogicPicView, TDMapLabelView)
 public:
  TDMapLogicPicView(TCustomDMapAttr* element, IDMapHost* map);
  bool TracksHot() const override { return true; }
  void RefreshValue() override;
  void Activate() override { ActivateSlot(); }
  // Which picture is shown: 0 none, 1 no data, 2 true, 3 false.
  int32_t ShownPicture() const { return shown_; }

 private:
  int32_t shown_ = 0;
};

// The view of a template's kind, or none for a kind the map does not support.
std::unique_ptr<TDMapViewCustom> CreateDMapView(TCustomDMapAttr* element, IDMapHost* map);

// The map's page: white, sunken frame of width 1, no ruler, a background picture painted over the whole
// scrollable area, and a hot element tracked every 200 ms.
class TMapCtrl : public TKxReportPageCustom {
  KX_CLASS(TMapCtrl, TKxReportPageCustom)
 public:
  explicit TMapCtrl(platform::TComponent* owner);
  ~TMapCtrl() override;

  void PaintBackground(platform::TCanvas& canvas, const TRect& clip) override;
  using TKxReportPageCustom::PaintBackground;

  // The background picture (owned), or none.
  TKxImage* Background() const { return background_.get(); }
  void SetBackground(std::unique_ptr<TKxImage> picture);
  // The element under the mouse pointer, when it tracks hot, becomes the hot element.
  void TrackHotItem();
  void TrackHotItemAt(TPoint clientPoint);
  void SetHotItem(TDMapItem* item);
  TDMapItem* HotItem() const { return hot_; }
  platform::TTimer* HotTimer() const { return timer_; }
  // The map views in item order.
  std::vector<TDMapViewCustom*> Views() const;
  // Raises a size below the client point (20, 20) in page units to it; the print rectangle becomes the
  // whole page.
  void SetMapPageSize(int32_t width, int32_t height);
  // The menu the right button opens (the map attaches it in run mode only).
  TKxPopupMenu* AttachedPopup = nullptr;

 protected:
  void MouseUp(platform::TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  std::unique_ptr<TKxImage> background_;
  TDMapItem* hot_ = nullptr;
  platform::TTimer* timer_ = nullptr;  // owned as a component
};

}  // namespace kx
