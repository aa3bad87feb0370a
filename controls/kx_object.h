#pragma once
// Items that are drawn but are not windows (tree items, grid cells, report items: TKxObject), and the
// properties object (TKxProperties) that such items and the library's panels carry: the common face
// the designer and drag and drop use without knowing which kind they hold. It keeps the parent and the
// visible flag of a TKxObject (a panel keeps its own), tells its owner about changes, forwards save
// and load to a panel owner, and carries the event hooks.
//
// A panel takes part through IKxPanelOwner: it implements that interface, creates its properties
// object with TKxProperties(IKxPanelOwner*), and keeps the visible bit in step (SetVisibleBit) when it
// is shown or hidden by other means.
//
// UI thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/obj_maker.h"
#include "platform/kx_object.h"
#include "platform/ui/control.h"
#include "platform/ui/graphics.h"

namespace kx {

class TKxObject;

// Change kinds passed to the notices.
inline constexpr int32_t ckParent = 0, ckVisible = 3;

// What a panel's click handling passes to the click hooks.
class TKxCustomPanel;

// What a click hands on. Keyboard clicks of buttons pass button 0 (mbLeft) and (0, 0) for both points.
struct TKxClickRecord {
  TKxCustomPanel* Panel = nullptr;
  platform::TMouseButton Button = platform::mbLeft;
  TShiftState Shift = 0;
  TPoint Point;  // client coordinates
  TPoint ScreenPoint;
};

// The panel side of a properties object.
class IKxPanelOwner {
 public:
  virtual ~IKxPanelOwner() = default;
  // The panel as a control: its parent's list gives GetIndex, its visibility GetVisible.
  virtual platform::TControl& OwnerControl() = 0;
  // Shows or hides the panel; the panel then calls SetVisibleBit.
  virtual void SetPanelVisible(bool value) = 0;
  // Change notice of the properties object: ckParent reparents the panel to Parent(), ckVisible shows
  // or hides it from the visible bit.
  virtual void PropertyChanged(int32_t kind) = 0;
  // The panel's property record.
  virtual void SavePanelProperties(TObjMaker& maker) = 0;
  virtual void LoadPanelProperties(TObjMaker& maker) = 0;
};

using TKxClickHook = std::function<void(TObject* sender, const TKxClickRecord& click)>;
// A non-zero Data starts a drag with Image (none: the default image); the drag takes the image.
using TKxDragStartHook = std::function<void(TObject* sender, intptr_t& data, platform::TBitmap*& image)>;
// Data is the message's first parameter, Point the screen point of its second.
using TKxDragHook = std::function<void(TObject* sender, intptr_t data, bool& accept, TPoint point)>;
using TKxKeyHook = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;

class TKxProperties : public TObject {
  KX_CLASS(TKxProperties, TObject)

 public:
  explicit TKxProperties(TKxObject* owner) : item_(owner) {}
  explicit TKxProperties(IKxPanelOwner* owner) : panel_(owner) {}
  ~TKxProperties() override = default;

  // Virtual operations in slot order.
  // 1-based place of a panel owner among its parent's controls; 0 without parent, when not found or
  // for an item owner.
  virtual int32_t GetIndex() const;
  virtual void Notice() {}
  // A panel owner's property record; nothing for other owners.
  virtual void SaveProperties(TObjMaker& maker);
  virtual void LoadProperties(TObjMaker& maker);

  TKxObject* ItemOwner() const { return item_; }
  IKxPanelOwner* PanelOwner() const { return panel_; }

  // A panel owner's visibility, else the visible bit.
  bool GetVisible() const;
  // Nothing when unchanged; a panel is shown or hidden, an item gets the ckVisible notices around the
  // change of the bit.
  void SetVisible(bool value);
  // The bit alone, for a panel keeping it in step.
  void SetVisibleBit(bool value) { flags_ = value ? (flags_ | 1) : (flags_ & ~1); }
  uint8_t Flags() const { return flags_; }

  TObject* Parent() const { return parent_; }
  // Nothing when unchanged; an item gets the ckParent notices around the change, a panel
  // PropertyChanged(ckParent) after it.
  void SetParent(TObject* parent);

  platform::TNotifyEvent OnFree;
  TKxClickHook OnClick, OnDblClick;
  TKxDragStartHook OnDragStart;
  TKxDragHook OnDrop, OnDragOver;
  TKxKeyHook OnKeyDown;

 private:
  TKxObject* item_ = nullptr;
  IKxPanelOwner* panel_ = nullptr;
  uint8_t flags_ = 1;
  TObject* parent_ = nullptr;
};

// A drawn item that is not a window. The properties object is made on first use by the virtual
// CreateProperties (a descendant may make none: Properties() then answers nullptr).
class TKxObject : public TObject {
  KX_CLASS(TKxObject, TObject)

 public:
  TKxObject() = default;
  // Calls the free notice (when assigned) before the properties object goes, then frees the data object.
  ~TKxObject() override;
  TKxObject(const TKxObject&) = delete;
  TKxObject& operator=(const TKxObject&) = delete;

  // Virtual operations in slot order (the virtual constructor is the class's factory).
  virtual void CreateProperties(std::unique_ptr<TKxProperties>& properties);
  virtual void BeforeChange(int32_t) {}
  virtual void AfterChange(int32_t) {}
  virtual void GetAnchorPoint(TPoint& point) { point = {0, 0}; }
  virtual void SaveProperties(TObjMaker&) {}
  virtual void LoadProperties(TObjMaker&) {}

  TKxProperties* Properties();
  TObject* DataObject() const { return data_.get(); }
  // Frees the old data object and takes the new one.
  void SetDataObject(std::unique_ptr<TObject> object) { data_ = std::move(object); }
  void SaveTo(TObjMaker& maker) { SaveProperties(maker); }
  // Loading() is true while it runs, and false again also when loading fails.
  void LoadFrom(TObjMaker& maker);
  bool Loading() const { return loading_; }
  // A word the item's user keeps with it, as a component keeps its tag (a form entity keeps itself
  // here); the item never reads it.
  intptr_t Tag = 0;

 private:
  std::unique_ptr<TKxProperties> properties_;
  bool propertiesMade_ = false;
  std::unique_ptr<TObject> data_;
  bool loading_ = false;
};

}  // namespace kx
