#pragma once
// TControlInterface: the one face through which form entities, designer tools, the entity clipboard and
// reports treat what shows an entity: a panel of the control library (TKxCustomPanel), a report item
// (IKxReportItem), or any other component or non-window item (TKxObject). Each operation tests the
// adapted object's kind:
//
//   operation        panel                                report item                 other
//   GetBounds        bounds rectangle                     left, top, right, bottom    (0, 0, 0, 0)
//   GetClientBounds  content rectangle of the panel that  the rectangle at (0, 0)     not supported
//                    holds the children
//   SetBounds        bounds rectangle                     SetItemBoundsRect           nothing
//   GetBoundsSignal  bounds-changed signal                the item's                  none
//   GetClickSignal   a scroll panel's own; else the       the item's                  none
//                    container's, or its own when the
//                    container is a client panel
//   IsSelected       a size editor is attached            the selected flag           not supported
//   SetSelected      nothing when unchanged; true         sets the flag               not supported
//                    attaches a size editor (design mode
//                    only, joining the selection), false
//                    frees it
//   SelectAndFocus   the only selected one, then focused  page selection cleared,     not supported
//                                                         then selected
//   SetFocus, SetEnabled, SetHint (turns hints on), SetTabOrder: panels only, nothing for the others
//   SetVisible       TKxCustomPanel::SetVisible           nothing                     a non-window item
//                                                                                     shows or hides
//   Get/SetEntity    the tag                              the item's tag              the tag of a component
//                                                                                     or non-window item
// "Not supported" raises "Не поддерживается". The adapter does not own the object; a temporary one
// finds the entity of a given control. UI thread only.
#include <cstdint>
#include <string_view>

#include "foundation/text.h"
#include "platform/geometry_types.h"
#include "platform/kx_object.h"

namespace kx {

class TSignal;

inline constexpr std::string_view kNotSupported = "Не поддерживается"_cp;

// A report item as the scenario side reaches it. Report items belong to the reports library, above this
// one; its item class implements this face (its rectangle in its own units, its selection on its page).
class IKxReportItem {
 public:
  virtual ~IKxReportItem() = default;
  // Left, top, right and bottom.
  virtual TRect GetItemBounds() const = 0;
  virtual void SetItemBoundsRect(const TRect& rect) = 0;
  virtual bool IsItemSelected() const = 0;
  virtual void SetItemSelected(bool selected) = 0;
  virtual TSignal& ItemBoundsSignal() = 0;
  virtual TSignal& ItemClickSignal() = 0;
  // Clears the selection of the page the item is on.
  virtual void ClearPageSelection() = 0;
  virtual intptr_t GetItemTag() const = 0;
  virtual void SetItemTag(intptr_t tag) = 0;
  // Reads a click the item's click signal handed on: whether the context (right) button was used, and
  // the screen point and the point within the item. False when the parameter is no click of the item.
  virtual bool ReadItemClick(const void* /*parameter*/, bool& /*contextButton*/, TPoint& /*screenPoint*/,
                             TPoint& /*itemPoint*/) const {
    return false;
  }
};

class TControlInterface {
 public:
  explicit TControlInterface(TObject* control = nullptr) : control_(control) {}

  TObject* Control() const { return control_; }
  void SetControl(TObject* control) { control_ = control; }

  TRect GetBounds() const;
  TRect GetClientBounds() const;
  void SetBounds(const TRect& rect);
  TSignal* GetBoundsSignal() const;
  TSignal* GetClickSignal() const;
  bool IsSelected() const;
  void SetSelected(bool selected);
  void SelectAndFocus();
  void SetFocus();
  void SetEnabled(bool enabled);
  void SetHint(std::string_view hint);
  void SetTabOrder(int order);
  void SetVisible(bool visible);
  TObject* GetEntity() const;
  void SetEntity(TObject* entity);

 private:
  TObject* control_;
};

}  // namespace kx
