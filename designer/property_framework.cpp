/*
 * Carries values between editors, properties and components, and builds the property lists this
 * works on. An adapter hooks into the free, read and change events of its properties, so deleting
 * a property can delete its adapter, which in turn leaves the adapter maker's list. Much of the
 * ordering below keeps that chain from running back into an object already being destroyed.
 * Builders ask each registered class whether it supports a component and file the adapter's
 * properties by id. A selection intersects the lists of its components and forwards changes from
 * the first list to the others.
 */
#include "designer/property_framework.h"

#include <algorithm>
#include <map>
#include <memory>

#include "foundation/errors.h"
#include "foundation/string_tools.h"
#include "objmodel/func_manager.h"

namespace kx::props {

// The message ends in class and operation joined by a dot, for example
// "TComPropEditor.GetControl".
void RaisePropAbstract(std::string_view className, std::string_view operation) {
  RaiseKxError(std::string(kAbstractCall) + ": " + std::string(className) + "." + std::string(operation));
}

void RaisePropAbstract(const TObject& object, std::string_view operation) {
  RaisePropAbstract(object.ClassName(), operation);
}

// ---- property ------------------------------------------------------------------------------------

TComPropCustom::TComPropCustom() : TComponent(nullptr), OnChange(new TSignal(this)) {}

TComPropCustom::~TComPropCustom() {
  // The notice goes out while OnChange still exists, because the handler may delete the adapter
  // together with its connections to that signal. It runs from a local, so the member is already
  // empty during the call.
  if (OnFree) {
    TPropEvent onFree = std::move(OnFree);
    OnFree = nullptr;
    onFree(*this);
  }
  // Clearing Prop keeps an editor that outlives the property from calling DetachEditor on a freed
  // object in its own destructor.
  for (TComPropEditor* editor : editors_) editor->Prop = nullptr;
  editors_.clear();
  delete OnChange;
  OnChange = nullptr;
}

TComPropCustom* TComPropCustom::Create(const TClassInfo& cls, std::string_view id, std::string_view caption,
                                       std::string_view image, std::string_view category) {
  // Checked before anything is created, since the static_cast below does not verify the class.
  if (!cls.InheritsFrom(StaticClass())) RaiseKxError("Invalid class typecast");
  auto* prop = static_cast<TComPropCustom*>(cls.CreatePlain());
  prop->Id = id;
  prop->Category = category;
  if (!caption.empty()) prop->Caption = caption;
  if (!image.empty()) prop->Image = image;
  prop->AfterConstruction();
  return prop;
}

TComPropCustom* TComPropCustom::CreateCopy(const TComPropCustom& source) {
  // Uses the source's runtime class, so a copy made through a base reference keeps its kind.
  // Unlike Create, an empty caption or image is copied too and replaces the class default.
  auto* copy = static_cast<TComPropCustom*>(source.ClassType().CreatePlain());
  copy->Category = source.Category;
  copy->Id = source.Id;
  copy->Caption = source.Caption;
  copy->Image = source.Image;
  copy->AfterConstruction();
  return copy;
}

std::string TComPropCustom::GetCaption() const {
  if (Caption.empty() || Caption[0] != '%') return Caption;
  // Everything up to the first blank is dropped, whether digits or not, and the rest is trimmed at
  // both ends. For "%10  Size " the blank is at 3, the rest is " Size ", first is 1 and last is 4,
  // which gives "Size".
  const size_t blank = Caption.find(' ');
  if (blank == std::string::npos) return {};
  std::string rest = Caption.substr(blank + 1);
  const size_t first = rest.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = rest.find_last_not_of(' ');
  return rest.substr(first, last - first + 1);
}

void TComPropCustom::SetEnabled(bool flag) {
  if (flag == enabled_) return;
  enabled_ = flag;
  EnabledChanged();
  // Iterates over a copy because UpdateEnabled may change editors_. The new flag is stored before
  // this, so editors that ask IsEnabled see the new state.
  for (TComPropEditor* editor : std::vector<TComPropEditor*>(editors_)) editor->UpdateEnabled();
  if (enabled_) UpdateEditors();
}

void TComPropCustom::Changed() { OnChange->Emit(nullptr); }

void TComPropCustom::AssignAndNotify(const TComPropCustom& source) {
  Assign(source);
  Changed();
}

void TComPropCustom::UpdateEditors() {
  // A copy: an editor's ShowValue may detach editors.
  for (TComPropEditor* editor : std::vector<TComPropEditor*>(editors_))
    if (editor->Prop == this) editor->ShowValue();
}

void TComPropCustom::RequestRead() {
  if (OnRead) OnRead(*this);
}

TComPropEditor* TComPropCustom::NewListEditor() {
  TComPropEditor* editor = CreateListEditor();
  if (!editor) return nullptr;
  // Attached before the first ShowValue, because an editor reaches its value through Prop.
  AttachEditor(*editor);
  editor->ShowValue();
  return editor;
}

TComPropEditor* TComPropCustom::NewToolbarEditor() {
  TComPropEditor* editor = CreateToolbarEditor();
  if (!editor) return nullptr;
  AttachEditor(*editor);
  editor->UpdateEnabled();
  return editor;
}

void TComPropCustom::AttachEditor(TComPropEditor& editor) {
  // An editor belongs to one property at a time, so it leaves the old list first. Attaching it
  // again to the same property keeps its place and adds no second entry.
  if (editor.Prop && editor.Prop != this) editor.Prop->DetachEditor(editor);
  if (std::find(editors_.begin(), editors_.end(), &editor) == editors_.end()) editors_.push_back(&editor);
  editor.Prop = this;
}

void TComPropCustom::DetachEditor(TComPropEditor& editor) {
  // Only the list entry goes; editor.Prop keeps its value. AttachEditor and the editor's
  // destructor both set Prop themselves right after calling this.
  editors_.erase(std::remove(editors_.begin(), editors_.end(), &editor), editors_.end());
}

// ---- editor --------------------------------------------------------------------------------------

TComPropEditor::~TComPropEditor() {
  if (Prop) Prop->DetachEditor(*this);
  Prop = nullptr;
}

void TComPropEditor::NotifyChange() {
  if (Prop) Prop->Changed();
}

bool TComPropEditor::IsEnabled() const { return Prop && Prop->Enabled(); }

// ---- adapter -------------------------------------------------------------------------------------

TComPropAdapter::TComPropAdapter() : connections_(TSignalConnections::CreateFor(this)) {}

TComPropAdapter::~TComPropAdapter() {
  // Set first, so that a property freed from here on cannot make PropertyFreed delete the adapter
  // a second time.
  destroying_ = true;
  if (OnFree) {
    TAdapterEvent onFree = std::move(OnFree);
    OnFree = nullptr;
    onFree(*this);
  }
  delete connections_;
  connections_ = nullptr;
  // Last first; a property's free notice only drops it from the list (destroying_).
  while (!props_.empty()) {
    TComPropCustom* prop = props_.back();
    props_.pop_back();
    // With the entry popped and OnFree cleared, the property's destructor does not call back into
    // the adapter while it is being destroyed.
    prop->OnFree = nullptr;
    delete prop;
  }
}

bool TComPropAdapter::Supports(TObject*) { RaisePropAbstract(StaticClass().Name(), "Supports"); }

// Takes over the property's OnFree and OnRead, each of which holds a single handler, so a property
// can serve only one adapter.
void TComPropAdapter::AddProperty(TComPropCustom& prop) {
  props_.push_back(&prop);
  prop.OnFree = [this](TComPropCustom& p) { PropertyFreed(p); };
  prop.OnRead = [this](TComPropCustom& p) { ReadRequested(p); };
  connections_->Connect(prop.OnChange, SignalMethod<&TComPropAdapter::PropertyChanged>(this));
}

void TComPropAdapter::AddProperties(std::initializer_list<TComPropCustom*> props) {
  for (TComPropCustom* prop : props) AddProperty(*prop);
}

void TComPropAdapter::Bind(TObject* entity) {
  entity_ = entity;
  if (entity_) AfterBind();
}

// An unbound adapter ignores changes, so the properties from BuildAllProps can be altered without
// touching a component.
void TComPropAdapter::PropertyChanged(TComponent* sender, void*) {
  auto* prop = dynamic_cast<TComPropCustom*>(sender);
  if (entity_ && prop) WriteToEntity(*prop);
}

void TComPropAdapter::ReadRequested(TComPropCustom& prop) {
  if (entity_) ReadFromEntity(prop);
}

void TComPropAdapter::PropertyFreed(TComPropCustom& prop) {
  props_.erase(std::remove(props_.begin(), props_.end(), &prop), props_.end());
  // Must stay the last statement, as no member may be used after it. The call arrives from the
  // property's destructor, which goes on afterwards without using the adapter.
  if (!destroying_ && props_.empty()) delete this;
}

// ---- adapter classes -----------------------------------------------------------------------------

namespace {

std::map<const TClassInfo*, TAdapterClassFunctions>& ClassFunctions() {
  // Created on first use, so recording a class does not depend on the initialization order of
  // other globals.
  static std::map<const TClassInfo*, TAdapterClassFunctions> functions;
  return functions;
}

}  // namespace

void RecordAdapterClass(const TClassInfo& cls, const TAdapterClassFunctions& functions) {
  ClassFunctions()[&cls] = functions;
}

TAdapterClassFunctions AdapterClassFunctions(const TClassInfo& cls) {
  auto it = ClassFunctions().find(&cls);
  if (it != ClassFunctions().end()) return it->second;
  return {&TComPropAdapter::Supports, &TComPropAdapter::Exclusive};
}

// ---- property lists ------------------------------------------------------------------------------

void AddProp(TPropList& list, TComPropCustom* prop) { list.SetValue(prop->Id, prop); }

TComPropCustom* PropAt(const TPropList& list, int32_t position) {
  return static_cast<TComPropCustom*>(static_cast<TObject*>(list.GetItem(position).Value));
}

// ---- building ------------------------------------------------------------------------------------

TAdapterMaker::~TAdapterMaker() {
  std::vector<TComPropAdapter*> adapters = std::move(adapters_);
  adapters_.clear();
  for (TComPropAdapter* adapter : adapters) {
    // Without the notice, AdapterFreed is not called back for adapters this loop is already
    // deleting.
    adapter->OnFree = nullptr;
    delete adapter;
  }
}

void TAdapterMaker::AdapterFreed(TComPropAdapter& adapter) {
  adapters_.erase(std::remove(adapters_.begin(), adapters_.end(), &adapter), adapters_.end());
}

void TAdapterMaker::CreateAdapter(const TClassInfo& cls, TObject* component, bool bind, TPropList& list) {
  // Until the release below, the unique_ptr frees the adapter if the class check or Bind raises.
  // AdapterFreed then simply finds nothing to remove.
  std::unique_ptr<TObject> made(cls.CreatePlain());
  auto* adapter = dynamic_cast<TComPropAdapter*>(made.get());
  if (!adapter) RaiseKxError("Invalid class typecast");
  adapter->OnFree = [this](TComPropAdapter& a) { AdapterFreed(a); };
  if (bind) adapter->Bind(component);
  // From here on its properties go into the list one by one: the maker keeps the adapter, so that one
  // that fails half-way goes with its properties when the builder frees the list.
  made.release();
  adapters_.push_back(adapter);
  // A copy: filing a property may free another adapter's property of the same id, never this adapter's.
  const int32_t count = adapter->GetPropCount();
  std::vector<TComPropCustom*> props;
  for (int32_t i = 0; i < count; ++i) props.push_back(adapter->GetProp(i));
  // Filing can shrink adapters_. If one adapter publishes only id X and a later one also has X,
  // storing the later property frees the earlier one; that was its adapter's last, so the adapter
  // deletes itself and leaves the maker.
  for (TComPropCustom* prop : props) AddProp(list, prop);
}

TPropList* TAdapterMaker::BuildProps(const TClassList& classes, TObject* component) {
  auto list = std::make_unique<TPropList>();
  // The exclusive pass runs to its end before any ordinary adapter is made, so an exclusive class
  // wins wherever it stands in the list. The second pass need not ask Exclusive again: an
  // exclusive class that supports the component has already returned.
  for (int32_t i = 0; i < classes.GetCount(); ++i) {
    const TClassInfo& cls = classes.GetItem(i);
    const TAdapterClassFunctions fn = AdapterClassFunctions(cls);
    if (fn.Exclusive() && fn.Supports(component)) {
      CreateAdapter(cls, component, true, *list);
      return list.release();
    }
  }
  for (int32_t i = 0; i < classes.GetCount(); ++i) {
    const TClassInfo& cls = classes.GetItem(i);
    if (AdapterClassFunctions(cls).Supports(component)) CreateAdapter(cls, component, true, *list);
  }
  return list.release();
}

TPropList* TAdapterMaker::BuildAllProps(const TClassList& classes) {
  auto list = std::make_unique<TPropList>();
  for (int32_t i = 0; i < classes.GetCount(); ++i) CreateAdapter(classes.GetItem(i), nullptr, false, *list);
  return list.release();
}

// ---- manager -------------------------------------------------------------------------------------

TPropMan::TPropMan(platform::TComponent* owner) : TComponent(owner) {}
TPropMan::~TPropMan() = default;

TSelectionProps* TPropMan::GetSelectionProps(const std::vector<TObject*>& components) const {
  // The selection receives only the registered classes and makes adapters with its own maker, so
  // they do not appear in the manager's Adapters().
  return new TSelectionProps(components, adapterClasses_);
}

// ---- selection -----------------------------------------------------------------------------------

TSelectionProps::TSelectionProps(const std::vector<TObject*>& components, const TClassList& adapterClasses)
    : components_(components), connections_(TSignalConnections::CreateFor(this)) {
  // The destructor does not run when a constructor raises, so the raw pointers are freed by hand
  // in the handler. The lists go there before maker_, which is destroyed as a member afterwards.
  try {
    for (TObject* component : components_) propLists_.push_back(maker_.BuildProps(adapterClasses, component));
    if (propLists_.size() > 1) {
      TPropList& common = *propLists_.front();
      // Counts down so that a deletion does not shift positions still to be visited. With a, b, c
      // in the first list and a, c in the second, c stays, b is deleted at 1, and a is still found
      // at 0.
      for (int32_t i = common.GetCount() - 1; i >= 0; --i) {
        const std::string id = common.GetItem(i).Name;
        for (size_t k = 1; k < propLists_.size(); ++k)
          if (!FindProp(*propLists_[k], id)) {
            common.Delete(id);
            break;
          }
      }
      for (int32_t i = 0; i < common.GetCount(); ++i)
        connections_->Connect(PropAt(common, i)->OnChange,
                              SignalMethod<&TSelectionProps::CommonPropChanged>(this));
    }
  } catch (...) {
    delete connections_;
    for (TPropList* list : propLists_) delete list;
    throw;
  }
}

TSelectionProps::~TSelectionProps() {
  delete connections_;
  connections_ = nullptr;
  // The lists must go while maker_ still exists: its destructor deletes remaining adapters with
  // their properties, and a list freed later would delete those properties again.
  for (TPropList* list : propLists_) delete list;
  propLists_.clear();
  components_.clear();
}

void TSelectionProps::Refresh() {
  TPropList* common = CommonProps();
  if (!common) return;
  // Only the first list is read. Properties of the other components receive a value when a common
  // property changes.
  for (int32_t i = 0; i < common->GetCount(); ++i) PropAt(*common, i)->RequestRead();
}

void TSelectionProps::CommonPropChanged(TComponent* sender, void*) {
  auto* source = dynamic_cast<TComPropCustom*>(sender);
  if (!source) return;
  // Starts at 1 because the sender is in list 0. Properties in the other lists are not connected
  // to this method, so AssignAndNotify reaches their adapters without coming back here.
  for (size_t k = 1; k < propLists_.size(); ++k)
    if (TComPropCustom* prop = FindProp(*propLists_[k], source->Id)) prop->AssignAndNotify(*source);
}

// ---- the program's manager -----------------------------------------------------------------------

namespace {
TPropMan* gPropMan = nullptr;
}

TPropMan* PropMan() { return gPropMan; }

void StartPropMan() {
  // A second call keeps the existing manager. After EndPropMan a new one starts with no registered
  // adapter classes, although the recorded class functions remain.
  if (!gPropMan) gPropMan = new TPropMan(nullptr);
}

void EndPropMan() {
  delete gPropMan;
  gPropMan = nullptr;
}

}  // namespace kx::props
