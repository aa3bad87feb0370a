#pragma once
// Component properties: what the designer's property grid and property toolbar edit without knowing the
// classes of the selected components.
//
//  - A property (TComPropCustom and its kinds) holds one value of one kind, a stable id of 32 upper-case
//    hex digits, a caption, a category path ("Визуальные\Рамка") and an image name, and makes the
//    editors of its kind. Two properties with one id mean the same thing, whichever adapter made them.
//  - An adapter (a TComPropAdapter descendant) knows one kind of component: whether it supports a
//    component (the class function Supports), its fixed set of properties, and how to read their values
//    from the bound component and write them back.
//  - The manager (TPropMan) keeps the registry of adapter classes and builds, for one component or a
//    selection, property lists keyed by id.
//  - A selection (TSelectionProps) holds one property list per selected component, keeps in the first
//    only the ids every component has (its common properties), and copies a change of a common property
//    to every other selected component.
//
// No value is kept here: every value lives in the component and travels through the adapter. Building
// reads nothing; callers ask for Refresh (or RequestRead) afterwards.
//
// Ownership: a property list owns its properties. A property belongs to one adapter, and an adapter
// lives while it has properties: when its last property is freed it frees itself and leaves its maker's
// adapters (OnFree). Adapters that publish nothing stay with their maker until the maker is freed, which
// also frees the properties they still have: free property lists before their maker. Editors are owned
// by whoever placed them; a property freed first leaves its editors without a property, and an editor
// without a property commits, shows and enables nothing.
//
// The road of one change: an editor stores the user's value in its property and calls NotifyChange; the
// property sends OnChange; its adapter writes the value into the component. In a multi-selection the
// common property's OnChange first copies the value to the other components (signals call the method
// connected last first), then the first component's adapter writes it.
//
// Adapter classes: declare KX_CLASS and, as class functions, `static bool Supports(TObject* entity)` and
// optionally `static bool Exclusive()` (false when left out); register with RegisterAdapter<T>() so that
// the registry knows the class functions. A class registered without its own Supports raises the
// abstract-call error when asked.
//
// The framework lives in namespace kx::props: the layers below already use the names TComPropCustom and
// TComPropAdapter for the entries and adapters they publish (scenario/com_prop_adapter.h), and
// TPropMan for the reduction settings of structure alterations (construction/props_reduction_settings.h).
//
// User-interface thread only; no locks.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/cells.h"
#include "foundation/class_registry.h"
#include "foundation/str_map.h"
#include "objmodel/signals.h"
#include "platform/component.h"

namespace kx::platform {
class TControl;
}

namespace kx::props {

class TComPropCustom;
class TComPropEditor;
class TComPropAdapter;
class TPropList;

using TPropEvent = std::function<void(TComPropCustom& prop)>;
using TAdapterEvent = std::function<void(TComPropAdapter& adapter)>;

// Raises the abstract-call error naming the class and the operation.
[[noreturn]] void RaisePropAbstract(const TObject& object, std::string_view operation);
[[noreturn]] void RaisePropAbstract(std::string_view className, std::string_view operation);

// One editable value. A component (without owner) only so that it can be the sender of its change signal;
// it is freed with delete by the list that owns it.
class TComPropCustom : public platform::TComponent {
  KX_CLASS(TComPropCustom, platform::TComponent)

 public:
  // The virtual constructor: enabled, with its change signal; kinds chain to it and set their Image.
  TComPropCustom();
  ~TComPropCustom() override;

  // A new property of the class through its virtual constructor; the caption and the image only when
  // given (else empty and the class default). Raises for a class that is no property class.
  static TComPropCustom* Create(const TClassInfo& cls, std::string_view id, std::string_view caption,
                                std::string_view image, std::string_view category);
  template <class T>
  static T* Create(std::string_view id, std::string_view caption, std::string_view image,
                   std::string_view category) {
    return static_cast<T*>(Create(T::StaticClass(), id, caption, image, category));
  }
  // A new property of the source's class with its category, id, caption and image (no value, no
  // events, enabled).
  static TComPropCustom* CreateCopy(const TComPropCustom& source);

  // ---- virtual operations, in slot order
  // A new list (grid row) editor without owner, or null when the kind has none.
  virtual TComPropEditor* CreateListEditor() { RaisePropAbstract(*this, "CreateListEditor"); }
  // A new toolbar editor without owner, or null.
  virtual TComPropEditor* CreateToolbarEditor() { RaisePropAbstract(*this, "CreateToolbarEditor"); }
  // Copies the value (for enumerations also the items) from a property of the same kind.
  virtual void Assign(const TComPropCustom& /*source*/) { RaisePropAbstract(*this, "Assign"); }
  virtual void EnabledChanged() {}
  // The value as a new cell (the storage form outside the component) / the value from such a cell.
  virtual PCell ValueAsCell() const { RaisePropAbstract(*this, "ValueAsCell"); }
  virtual void SetValueFromCell(const TCell* /*cell*/) { RaisePropAbstract(*this, "SetValueFromCell"); }
  // Runs once the named constructor (or CreateCopy) has stored the id, caption, image and category, so
  // that a kind can take over what was given (the boolean's off image); nothing here.
  virtual void AfterConstruction() {}

  // The caption without its order prefix: "%01 Слева" shows "Слева", "%01" shows "", "Цвет" "Цвет".
  std::string GetCaption() const;
  bool Enabled() const { return enabled_; }
  // Nothing when unchanged; else EnabledChanged, every editor's UpdateEnabled and, when enabled, their
  // ShowValue.
  void SetEnabled(bool flag);
  // Sends OnChange with the property as sender and no parameter.
  void Changed();
  void AssignAndNotify(const TComPropCustom& source);
  // ShowValue of every attached editor in attach order; kinds call it after storing a new value.
  void UpdateEditors();
  // Asks the owning adapter to read the value from its component (when bound).
  void RequestRead();
  // The kind's editor, attached (list editors then show the value, toolbar editors follow Enabled);
  // null when the kind has none. The caller owns the editor.
  TComPropEditor* NewListEditor();
  TComPropEditor* NewToolbarEditor();
  void AttachEditor(TComPropEditor& editor);
  void DetachEditor(TComPropEditor& editor);
  const std::vector<TComPropEditor*>& Editors() const { return editors_; }

  std::string Category;
  std::string Id;
  TPropEvent OnFree;  // set by the owning adapter; called first thing in the destructor
  TPropEvent OnRead;  // set by the owning adapter
  std::string Caption;
  std::string Image;
  TSignal* OnChange = nullptr;  // owned

 private:
  std::vector<TComPropEditor*> editors_;  // not owned
  bool enabled_ = true;
};

// A control that shows and edits one property: a row of the property grid (TListPropEditor) or a tool
// of the property toolbar (TTBPropEditor). An editor stores the user's value straight into its
// property's value field and calls NotifyChange; while it sets its control to show a value it unhooks
// its own change handler, so that showing never reads as a user change.
class TComPropEditor : public platform::TComponent {
  KX_CLASS(TComPropEditor, platform::TComponent)

 public:
  explicit TComPropEditor(platform::TComponent* owner = nullptr) : TComponent(owner) {}
  // Detaches from its property.
  ~TComPropEditor() override;

  // ---- virtual operations added, in slot order
  virtual void UpdateEnabled() {}
  virtual void ShowValue() {}
  // The control to place in a grid row or on a toolbar.
  virtual platform::TControl* GetControl() { RaisePropAbstract(*this, "GetControl"); }

  // The property's Changed, when there is a property.
  void NotifyChange();
  // The property's Enabled; false without a property.
  bool IsEnabled() const;

  TComPropCustom* Prop = nullptr;  // the property shown; null once detached
};

class TListPropEditor : public TComPropEditor {
  KX_CLASS(TListPropEditor, TComPropEditor)
 public:
  using TComPropEditor::TComPropEditor;
};

class TTBPropEditor : public TComPropEditor {
  KX_CLASS(TTBPropEditor, TComPropEditor)
 public:
  using TComPropEditor::TComPropEditor;
};

// Knows one kind of component. A descendant's constructor creates its properties (Create on a property
// class), keeps references to them and passes them to AddProperties in display order; its ReadFromEntity
// and WriteToEntity compare the given property with those references and copy between the property (its
// setter) and the component.
class TComPropAdapter : public TObject {
  KX_CLASS(TComPropAdapter, TObject)

 public:
  // The virtual constructor.
  TComPropAdapter();
  // Frees the properties it still has (their free notices do not free it again).
  ~TComPropAdapter() override;
  TComPropAdapter(const TComPropAdapter&) = delete;
  TComPropAdapter& operator=(const TComPropAdapter&) = delete;

  // ---- virtual operations, in slot order
  virtual void AfterBind() {}
  virtual void ReadFromEntity(TComPropCustom& /*prop*/) {}
  virtual void WriteToEntity(TComPropCustom& /*prop*/) {}
  // ---- class functions (hidden, not virtual: see the header's comment)
  static bool Supports(TObject* entity);
  static bool Exclusive() { return false; }

  void AddProperty(TComPropCustom& prop);
  void AddProperties(std::initializer_list<TComPropCustom*> props);
  // Stores the component (null unbinds); AfterBind for a component.
  void Bind(TObject* entity);
  TObject* Entity() const { return entity_; }
  int32_t GetPropCount() const { return static_cast<int32_t>(props_.size()); }
  TComPropCustom* GetProp(int32_t index) const { return props_.at(static_cast<size_t>(index)); }

  TAdapterEvent OnFree;  // set by its maker

 private:
  void PropertyChanged(TComponent* sender, void* parameter);
  void ReadRequested(TComPropCustom& prop);
  // Drops the property; frees the adapter when it was the last.
  void PropertyFreed(TComPropCustom& prop);

  TObject* entity_ = nullptr;
  std::vector<TComPropCustom*> props_;  // owned only while the adapter is being destroyed
  TSignalConnections* connections_ = nullptr;  // owned
  bool destroying_ = false;
};

// The class functions of one adapter class.
struct TAdapterClassFunctions {
  bool (*Supports)(TObject* entity) = nullptr;
  bool (*Exclusive)() = nullptr;
};
// Records the class functions of T (a TComPropAdapter descendant) and returns its class reference.
void RecordAdapterClass(const TClassInfo& cls, const TAdapterClassFunctions& functions);
template <class T>
const TClassInfo& AdapterClassOf() {
  static_assert(std::is_base_of_v<TComPropAdapter, T>);
  RecordAdapterClass(T::StaticClass(), {&T::Supports, &T::Exclusive});
  return T::StaticClass();
}
// The class functions recorded for the class (the base's, which raise, for one never recorded).
TAdapterClassFunctions AdapterClassFunctions(const TClassInfo& cls);

// Id to property, owning its properties, in id order (the program's case-sensitive collation).
class TPropList : public TStrMap {
  KX_CLASS(TPropList, TStrMap)
 public:
  TPropList() : TStrMap(okObjects) {}
};
// Stores the property under its id, freeing a property stored there before.
void AddProp(TPropList& list, TComPropCustom* prop);
// The property at a position in id order.
TComPropCustom* PropAt(const TPropList& list, int32_t position);
inline TComPropCustom* FindProp(const TPropList& list, std::string_view id) {
  return list.FindAs<TComPropCustom>(id);
}

// The adapters made for property lists of one maker (the manager or a selection), and the building.
class TAdapterMaker {
 public:
  TAdapterMaker() = default;
  // Frees the adapters still kept (and with them the properties they still have).
  ~TAdapterMaker();
  TAdapterMaker(const TAdapterMaker&) = delete;
  TAdapterMaker& operator=(const TAdapterMaker&) = delete;

  // The properties of one component, adapters bound: an exclusive adapter that supports it alone when
  // there is one (the first in class-name order), else every supporting adapter, a later class's
  // property replacing an earlier one's of the same id. The caller owns the list.
  TPropList* BuildProps(const TClassList& classes, TObject* component);
  // One unbound adapter of every class, all their properties.
  TPropList* BuildAllProps(const TClassList& classes);
  void AdapterFreed(TComPropAdapter& adapter);
  const std::vector<TComPropAdapter*>& Adapters() const { return adapters_; }

 private:
  // Makes and binds one adapter (when bind) and files its properties into the list.
  void CreateAdapter(const TClassInfo& cls, TObject* component, bool bind, TPropList& list);

  std::vector<TComPropAdapter*> adapters_;  // owned
};

class TSelectionProps;

class TPropMan : public platform::TComponent {
  KX_CLASS(TPropMan, platform::TComponent)

 public:
  explicit TPropMan(platform::TComponent* owner = nullptr);
  ~TPropMan() override;

  // Registration errors come from the class registry (another base, a second class of one name).
  template <class T>
  void RegisterAdapter() { adapterClasses_.RegisterClass(AdapterClassOf<T>()); }
  template <class... T>
  void RegisterAdapters() { (RegisterAdapter<T>(), ...); }
  // A class whose class functions are recorded already (AdapterClassOf).
  void RegisterAdapterClass(const TClassInfo& cls) { adapterClasses_.RegisterClass(cls); }

  TPropList* GetProperties(TObject* entity) { return maker_.BuildProps(adapterClasses_, entity); }
  TPropList* GetAllProperties() { return maker_.BuildAllProps(adapterClasses_); }
  // The caller owns the selection.
  TSelectionProps* GetSelectionProps(const std::vector<TObject*>& components) const;
  TSelectionProps* GetComponentProps(TObject* component) const { return GetSelectionProps({component}); }

  const TClassList& AdapterClasses() const { return adapterClasses_; }
  const std::vector<TComPropAdapter*>& Adapters() const { return maker_.Adapters(); }

 private:
  TClassList adapterClasses_{&TComPropAdapter::StaticClass()};
  TAdapterMaker maker_;
};

// The properties of a selection of components.
class TSelectionProps : public TObject {
  KX_CLASS(TSelectionProps, TObject)

 public:
  // Builds a property list per component; with more than one, keeps in the first only the ids of every
  // list and connects those common properties to CommonPropChanged.
  TSelectionProps(const std::vector<TObject*>& components, const TClassList& adapterClasses);
  // Connections first, then the lists (and so the adapters), then the adapters left.
  ~TSelectionProps() override;
  TSelectionProps(const TSelectionProps&) = delete;
  TSelectionProps& operator=(const TSelectionProps&) = delete;

  // The common properties (the first list); null for an empty selection.
  TPropList* CommonProps() const { return propLists_.empty() ? nullptr : propLists_.front(); }
  // RequestRead of every common property, in id order (the first component's values).
  void Refresh();

  const std::vector<TObject*>& Components() const { return components_; }
  const std::vector<TPropList*>& PropLists() const { return propLists_; }
  const std::vector<TComPropAdapter*>& Adapters() const { return maker_.Adapters(); }

 private:
  // Copies the sender's value to the property of its id in every other list.
  void CommonPropChanged(TComponent* sender, void* parameter);

  TAdapterMaker maker_;  // declared first: freed last
  std::vector<TObject*> components_;
  std::vector<TPropList*> propLists_;  // owned
  TSignalConnections* connections_ = nullptr;  // owned
};

// The program's manager: null outside the unit's start and end.
TPropMan* PropMan();
void StartPropMan();
void EndPropMan();

}  // namespace kx::props
