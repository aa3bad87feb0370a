#pragma once
// The data tree base: a form entity that shows a tree control whose items are made from a designer's
// tree of item templates. A template is a fixed text label (TDPTreeItemLabel) or a list of the objects
// of one of the form's data sources (TDPTreeItemDSList); a list may repeat itself along a reference
// attribute (RecursiveRef: objects under objects of the same class); every template may have child
// templates, which appear under each of its items. Items are made lazily: the top level on Rebuild,
// the children of an item when it is expanded. Selecting an object item pins that object in the
// template's data source (SetObjectAddr), so every other part bound to that source follows the tree.
//
// Run time: each list of tree items that a list template fills gets a TDSListGroup with a data source
// of its own, copied from the template's, whose master links name the objects current when the list was
// made; the first level of a recursive list shows only the objects whose recursive reference is empty
// (its group reads that reference of every row; the objects under another object show under it when it
// is expanded, through a group linked to it); the group's selection (every row, window 2147483647) is
// synchronised into the items by SyncGroup:
// existing items are moved to their rows, new objects get new items, the items of objects gone are freed
// and a selection on a freed item passes to the item now at its place (or the last one). Object items are
// found through a map from object to item, so a selection of n rows costs n log n, not n squared.
//
// Design time: the whole template structure, expanded, with "Список \"%s\"" placeholders for lists.
//
// Saved form: the published properties (CheckChilds only when true), then
//   "Options"  (only with a root template) an object container holding the root's template record;
//   "Columns"  (only with columns) an object container whose fields 1..n are property records with
//              "Width" (INT) and "Text" (the text container's record as an object container).
// A template record: field 1 the class name (STR, looked up in GlobalClassList), field 2 the template's
// own property record ("Items", then by kind "Text" or "DSIndex", "DeleteEnabled", "FormLoadOpts",
// "RecursiveRef"), field 3 a record whose fields 1..n are the children's template records. A field record
// inside "Items": field 1 the class name, field 2 its property record ("DataPart": an object container
// with field 1 the data part's class name and field 2 the part's record; a text field adds "Template",
// "HideZeroValue", "TextOpts"). doc/data_tree_records.md gives the layout with an example.
//
// Stored forms are outside input: a template nested deeper than kMaxTemplateDepth, a record without a
// class name, a class that is not a template or field, a damaged container raise a clear error (the
// entity tree reader then drops the tree and sets the form's error mark); whatever was half made is freed.
// A "DSIndex" naming no list data source and a RecursiveRef of another class are found when the form has
// loaded: logged, the error mark set, and the list shows as one without a data source.
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/kx_tree.h"
#include "foundation/obj_list.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"
#include "scenario/data_part.h"
#include "scenario/scenario_entity.h"

namespace kx {

class TClDataSource;
class TCustomDataPart;
class TDPItemField;
class TDPTextField;
class TDPTreeItemLabel;
class TDPTreeCustom;
class TDSListGroup;
class TDSListGroups;
class TFormLoadOptions;
class TKxAction;
class TKxActionList;
class TKxCustomPanel;
class TKxPopupMenu;
class TKxTextContainer;
class TSCModalFormCaller;
namespace platform {
class TTimer;
}

inline constexpr std::string_view kTreeLabelKind = "Текстовая метка"_cp;
inline constexpr std::string_view kTreeDSListKind = "Список объектов"_cp;
inline constexpr std::string_view kTreeDSListFmt = "Список \"%s\""_cp;
inline constexpr std::string_view kTreeCreateCaption = "Создать"_cp;
inline constexpr std::string_view kTreeCreateFmt = "Создать \"%s\""_cp;
inline constexpr std::string_view kTreeEditCaption = "Изменить"_cp;
inline constexpr std::string_view kTreeDeleteCaption = "Удалить"_cp;
inline constexpr std::string_view kTreePropsCaption = "Свойства"_cp;
inline constexpr std::string_view kTreeSelectCaption = "Выбрать"_cp;
inline constexpr std::string_view kTreeDeleteQuestionCaption = "Удаление"_cp;
inline constexpr std::string_view kTreeDeleteQuestion = "Продолжить ?"_cp;
inline constexpr std::string_view kTextFieldCaption = "Текстовое поле"_cp;
inline constexpr std::string_view kTextFieldFmt = "Текст \"%s\""_cp;
inline constexpr std::string_view kImageFieldCaption = "Картинка"_cp;
inline constexpr std::string_view kImageFieldFmt = "Картинка \"%s\""_cp;
inline constexpr std::string_view kTreeBadDSIndexFmt = "Дерево данных: источник данных %d не является списком"_cp;
inline constexpr std::string_view kTreeBadRecursiveRef =
    "Дерево данных: рекурсивная ссылка не относится к классу источника данных"_cp;
inline constexpr std::string_view kTreeNotATemplateFmt = "Класс \"%s\" не является шаблоном дерева"_cp;
inline constexpr std::string_view kTreeNotAFieldFmt = "Класс \"%s\" не является полем дерева"_cp;
inline constexpr std::string_view kTreeLogChannel = "TreeCustom";

inline constexpr std::string_view kKeyTreeOptions = "Options", kKeyTreeColumns = "Columns", kKeyTreeItems = "Items",
                                  kKeyTreeText = "Text", kKeyTreeWidth = "Width", kKeyTreeDSIndex = "DSIndex",
                                  kKeyTreeDeleteEnabled = "DeleteEnabled", kKeyTreeFormLoadOpts = "FormLoadOpts",
                                  kKeyTreeRecursiveRef = "RecursiveRef", kKeyTreeDataPart = "DataPart",
                                  kKeyTreeTemplate = "Template", kKeyTreeHideZero = "HideZeroValue",
                                  kKeyTreeTextOpts = "TextOpts";

// Nesting of template records beyond this is refused as damaged.
inline constexpr int32_t kMaxTemplateDepth = 64;
// The window a group asks for: every row in one selection.
inline constexpr uint32_t kGroupWindowRows = 2147483647u;
inline constexpr uint32_t kTreeCheckIntervalMs = 10;

// ---- fields ----

// A field that shows a value on the items of a template through a data part.
class TDPItemField : public TCoreComponent {
  KX_CLASS(TDPItemField, TCoreComponent)

 public:
  using TVirtualConstructor = TDPItemField*(platform::TComponent* owner);
  explicit TDPItemField(platform::TComponent* owner);
  ~TDPItemField() override;

  // ---- virtual operations, in slot order ----
  // Writes / reads the field's property record ("DataPart" with a part).
  virtual void SaveToMaker(TObjMaker& record);
  virtual void LoadFromMaker(TObjMaker& record);
  virtual void GetCaption(std::string& text) const { text.clear(); }
  virtual void ShowOnItem(int32_t column, int32_t row, TKxCustomTreeItem* item) {
    (void)column, (void)row, (void)item;
  }
  // A new property dialog of the field; none for a kind that has none.
  virtual platform::TComponent* CreatePropDialog(platform::TComponent* owner) {
    (void)owner;
    return nullptr;
  }
  // Copies the source's own settings and a clone of its data part.
  virtual void Assign(const TDPItemField& source);

  TCustomDataPart* DataPart() const { return part_.get(); }
  // Frees the old part; the new one is bound to the field's data source and session, gets the context
  // flag and is activated.
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  std::unique_ptr<TCustomDataPart> TakeDataPart() { return std::move(part_); }
  TClDataSource* GetDataSource() const { return dataSource_; }
  void SetDataSource(TClDataSource* dataSource);
  IEntitySession* GetSession() const { return session_; }
  void SetSession(IEntitySession* session);
  // A new field of the same class with the same settings.
  std::unique_ptr<TDPItemField> Clone() const;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void BindPart();
  std::unique_ptr<TCustomDataPart> part_;
  TClDataSource* dataSource_ = nullptr;  // free notification
  IEntitySession* session_ = nullptr;
};

class TDPTextField : public TDPItemField {
  KX_CLASS(TDPTextField, TDPItemField)

 public:
  explicit TDPTextField(platform::TComponent* owner);
  ~TDPTextField() override;
  void SaveToMaker(TObjMaker& record) override;
  void LoadFromMaker(TObjMaker& record) override;
  void GetCaption(std::string& text) const override;
  void ShowOnItem(int32_t column, int32_t row, TKxCustomTreeItem* item) override;
  platform::TComponent* CreatePropDialog(platform::TComponent* owner) override;
  void Assign(const TDPItemField& source) override;

  const std::string& Template() const { return template_; }
  void SetTemplate(std::string_view text) { template_ = text; }
  bool HideZeroValue() const { return hideZero_; }
  void SetHideZeroValue(bool value) { hideZero_ = value; }
  TKxTextContainer& TextOptions() const { return *textOpts_; }

 private:
  std::string template_;
  bool hideZero_ = false;
  std::unique_ptr<TKxTextContainer> textOpts_;
};

// An image field: made, listed, copied and stored; it shows nothing on the items and has no dialog.
class TDPImageField : public TDPItemField {
  KX_CLASS(TDPImageField, TDPItemField)

 public:
  using TDPItemField::TDPItemField;
  void GetCaption(std::string& text) const override;
};

// ---- columns ----

class TDPTreeColumn : public TObject {
  KX_CLASS(TDPTreeColumn, TObject)

 public:
  TDPTreeColumn();
  ~TDPTreeColumn() override;
  TKxTextContainer& Text() const { return *text_; }
  int32_t Width = 100;

 private:
  std::unique_ptr<TKxTextContainer> text_;
};

class TDPTreeColumns {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TDPTreeColumn* Get(int32_t i) const { return items_.at(static_cast<size_t>(i)).get(); }
  TDPTreeColumn* Add(std::unique_ptr<TDPTreeColumn> column);
  // Removes and frees the column.
  void Delete(TDPTreeColumn* column);
  void Clear() { items_.clear(); }
  // A new object container with fields 1..n as in the header; none when there are no columns.
  PCell SaveToCell() const;
  // Clears, then reads the columns of the container (checked before use); a damaged record raises.
  void LoadFromCell(const TCell* cell);

 private:
  std::vector<std::unique_ptr<TDPTreeColumn>> items_;
};

// ---- templates ----

class TDPTreeItemCustom : public TCoreComponent {
  KX_CLASS(TDPTreeItemCustom, TCoreComponent)

 public:
  using TVirtualConstructor = TDPTreeItemCustom*(platform::TComponent* owner);
  explicit TDPTreeItemCustom(platform::TComponent* owner);
  // Frees the children and the fields.
  ~TDPTreeItemCustom() override;

  // ---- virtual operations, in slot order ----
  virtual void SaveToMaker(TObjMaker& record);
  virtual void LoadFromMaker(TObjMaker& record);
  // Gives every field the entity's client session.
  virtual void FieldsChanged();
  virtual void AddToMenu(TKxPopupMenu& menu) { (void)menu; }
  virtual void RegisterActions(TKxActionList& list) { (void)list; }
  virtual void SelectionChanged(TKxCustomTreeItem* selected) { (void)selected; }
  virtual void EntityChanged();
  virtual TClDataSource* GetDataSource() { return nullptr; }
  virtual void BuildItems(TKxTreeItemList& list) { (void)list; }
  virtual void UpdateItem(TKxCustomTreeItem* item) { (void)item; }
  virtual bool HasChildren() const { return ChildCount() > 0; }
  virtual void MakeCurrent(TKxCustomTreeItem* item) { (void)item; }
  // The template's property dialog; true on OK.
  virtual bool EditProperties(platform::TBasicAction* action) {
    (void)action;
    return false;
  }
  virtual bool CanCreateUnder(const TDPTreeItemCustom* parent) const {
    (void)parent;
    return true;
  }
  virtual void KindCaption(std::string& text) const { text = ClassName(); }
  virtual void ImageName(std::string& text) const { text = "object"; }
  virtual platform::TBasicAction* GetDefaultAction() { return nullptr; }
  // For each child template in order: the item's child list is made and the child builds into it.
  virtual void FillChildren(TKxCustomTreeItem* item);
  // Copies the entity and replaces the fields with copies of the source's (subclasses add their own).
  virtual void Assign(const TDPTreeItemCustom& source);

  // ---- structure ----
  int32_t ChildCount() const { return static_cast<int32_t>(children_.size()); }
  TDPTreeItemCustom* Child(int32_t i) const { return children_.at(static_cast<size_t>(i)).get(); }
  TDPTreeItemCustom* Parent() const { return parent_; }
  // Takes the child over and sets its parent.
  TDPTreeItemCustom* AddChild(std::unique_ptr<TDPTreeItemCustom> child);
  // Takes the child out of the list without freeing it (none when it is not a child).
  std::unique_ptr<TDPTreeItemCustom> RemoveChild(TDPTreeItemCustom* child);
  int32_t IndexOfChild(const TDPTreeItemCustom* child) const;
  bool HasChildTemplate(const TDPTreeItemCustom* child) const { return IndexOfChild(child) >= 0; }
  // Deep copy: a new instance of the same class, Assign, then a clone of every child.
  std::unique_ptr<TDPTreeItemCustom> Clone() const;

  int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()); }
  TDPItemField* Field(int32_t i) const { return fields_.at(static_cast<size_t>(i)).get(); }
  // Appends the field, then FieldsChanged.
  TDPItemField* AddField(std::unique_ptr<TDPItemField> field);
  std::unique_ptr<TDPItemField> RemoveField(TDPItemField* field);

  TDPTreeCustom* Entity() const { return entity_; }
  // Stores the entity and runs EntityChanged when it changed.
  void SetEntity(TDPTreeCustom* entity);
  // The entity's tree control (the tree of a Gantt control).
  TKxCustomTree* GetTreeControl() const;
  bool InRunMode() const;

  // ---- records ----
  // Writes the template record (class, own record, children) at the maker's position.
  void SaveTemplateRecord(TObjMaker& record);
  // Reads a template record at the maker's position: a new template of the stored class; anything half
  // made is freed when reading fails.
  static std::unique_ptr<TDPTreeItemCustom> LoadTemplateRecord(TObjMaker& record, int32_t depth = 0);
  // The whole template tree in a new object container / read back from one (checked before use).
  PCell SaveToCell();
  static std::unique_ptr<TDPTreeItemCustom> LoadFromCell(const TCell* cell);

 private:
  std::vector<std::unique_ptr<TDPTreeItemCustom>> children_;
  TDPTreeItemCustom* parent_ = nullptr;
  std::vector<std::unique_ptr<TDPItemField>> fields_;
  TDPTreeCustom* entity_ = nullptr;
};

class TDPTreeItemRoot : public TDPTreeItemCustom {
  KX_CLASS(TDPTreeItemRoot, TDPTreeItemCustom)

 public:
  using TDPTreeItemCustom::TDPTreeItemCustom;
};

class TDPTreeItemLabel : public TDPTreeItemCustom {
  KX_CLASS(TDPTreeItemLabel, TDPTreeItemCustom)

 public:
  using TDPTreeItemCustom::TDPTreeItemCustom;
  void SaveToMaker(TObjMaker& record) override;
  void LoadFromMaker(TObjMaker& record) override;
  void BuildItems(TKxTreeItemList& list) override;
  void UpdateItem(TKxCustomTreeItem* item) override;
  bool EditProperties(platform::TBasicAction* action) override;
  void KindCaption(std::string& text) const override { text = kTreeLabelKind; }
  void ImageName(std::string& text) const override { text = "caption"; }
  void Assign(const TDPTreeItemCustom& source) override;

  std::string Text;
};

// The record of an object item: its group (not owned) and its object.
class TDSListItemRec : public TObject {
  KX_CLASS(TDSListItemRec, TObject)

 public:
  TDSListItemRec() = default;
  // Leaves its group.
  ~TDSListItemRec() override;
  TDSListGroup* Group() const { return group_; }
  // Leaves the old group's list and enters the new one's.
  void SetGroup(TDSListGroup* group);
  TOMDObjAddr* Object() const { return object_.get(); }
  void SetObject(std::unique_ptr<TOMDObjAddr> object) { object_ = std::move(object); }

 private:
  friend class TDSListGroup;
  TDSListGroup* group_ = nullptr;
  std::unique_ptr<TOMDObjAddr> object_;
};

class TDPTreeItemDSListCustom : public TDPTreeItemCustom {
  KX_CLASS(TDPTreeItemDSListCustom, TDPTreeItemCustom)

 public:
  explicit TDPTreeItemDSListCustom(platform::TComponent* owner);
  ~TDPTreeItemDSListCustom() override;

  // ---- overrides ----
  void SaveToMaker(TObjMaker& record) override;
  void LoadFromMaker(TObjMaker& record) override;
  void AddToMenu(TKxPopupMenu& menu) override;
  void RegisterActions(TKxActionList& list) override;
  void SelectionChanged(TKxCustomTreeItem* selected) override;
  TClDataSource* GetDataSource() override;
  void BuildItems(TKxTreeItemList& list) override;
  void UpdateItem(TKxCustomTreeItem* item) override;
  bool HasChildren() const override;
  void MakeCurrent(TKxCustomTreeItem* item) override;
  bool EditProperties(platform::TBasicAction* action) override;
  void KindCaption(std::string& text) const override { text = kTreeDSListKind; }
  void ImageName(std::string& text) const override { text = "scroll"; }
  platform::TBasicAction* GetDefaultAction() override;
  void FillChildren(TKxCustomTreeItem* item) override;
  void Assign(const TDPTreeItemCustom& source) override;
  void EntityChanged() override;

  // ---- added virtual operations, in slot order ----
  // A new tree item under the parent (a tree, an item or an item list's owner).
  virtual TKxCustomTreeItem* CreateTreeItem(TObject* parent) = 0;
  virtual void ItemShown(TKxCustomTreeItem* item, int32_t row) { (void)item, (void)row; }
  // Gives every field the data source and sets the Create caption.
  virtual void UpdateCreateCaption();
  virtual void GroupCreated(TDSListGroup* group) { (void)group; }

  // ---- data ----
  int32_t DSIndex() const { return dsIndex_; }
  // Stored as it is (resolved on first need).
  void SetDSIndex(int32_t index);
  // Moves the selection subscription, copies the directory index into DSIndex (0 without a source)
  // and runs UpdateCreateCaption.
  void SetDataSource(TClDataSource* dataSource);
  // The data source at DSIndex when it is a list; none (and an error logged and marked once) else.
  TClDataSource* ResolveDataSource();
  bool DeleteEnabled() const { return deleteEnabled_; }
  void SetDeleteEnabled(bool value) { deleteEnabled_ = value; }
  TFormLoadOptions* FormOptions() const { return formOptions_.get(); }
  void SetFormOptions(std::unique_ptr<TFormLoadOptions> options);
  // The options, made for the data source's class when there are none (none without a class).
  TFormLoadOptions* EnsureFormOptions();
  TOMAttrAddr* RecursiveRef() const { return recursiveRef_.get(); }
  void SetRecursiveRef(std::unique_ptr<TOMAttrAddr> ref) { recursiveRef_ = std::move(ref); }
  bool Recursing() const { return recursing_; }
  bool Ready() const { return ready_; }
  TKxTreeItemList* ItemList() const { return itemList_; }
  TDSListGroups& Groups() const { return *groups_; }
  TSCModalFormCaller* ModalCaller() const { return caller_; }

  TKxAction* CreateAction() const { return create_; }
  TKxAction* EditAction() const { return edit_; }
  TKxAction* DeleteAction() const { return delete_; }
  TKxAction* PropertiesAction() const { return properties_; }
  TKxAction* SelectAction() const { return select_; }

  // ---- run time ----
  // The new group of this template for the item list (see the header).
  TDSListGroup* MakeGroup(TKxTreeItemList& list);
  // A new data source owned by the entity, assigned from the template's, linked to the current masters.
  TClDataSource* MakeGroupSource();
  // On the selection of a group's data source: brings the group's items in line with its rows.
  void SyncGroup(TClDataSource* source);
  // The group of the item list made by this template; none.
  TDSListGroup* FindGroup(TKxTreeItemList& list) const;

  void RunCreate(platform::TBasicAction* invoker = nullptr);
  void RunEdit(platform::TBasicAction* invoker = nullptr);
  void RunDelete();
  void RunSelect();

 private:
  void MakeActions();
  void SelectionArrived(platform::TComponent* sender, void* parameter);
  void GroupSelectionArrived(platform::TComponent* sender, void* parameter);
  void RunForm(bool create);
  void FreeGroupsOf(TKxTreeItemList& list);
  bool OwnDataSourceOK(TClDataSource* ds);
  void DropDataSource();
  // Whether a group made now is the first level of a recursive list whose rows are to be sorted out by
  // their recursive reference (not when the data source is already linked through that reference).
  bool TopLevelFiltered();

  int32_t dsIndex_ = 0;
  TClDataSource* dataSource_ = nullptr;  // free notification
  bool resolved_ = false;
  TKxAction* create_ = nullptr;  // owned components
  TKxAction* edit_ = nullptr;
  TKxAction* delete_ = nullptr;
  TKxAction* properties_ = nullptr;
  TKxAction* select_ = nullptr;
  bool deleteEnabled_ = false;
  std::unique_ptr<TFormLoadOptions> formOptions_;
  TSCModalFormCaller* caller_ = nullptr;  // owned component while a form is open
  std::unique_ptr<TDSListGroups> groups_;
  bool ready_ = false;
  TKxTreeItemList* itemList_ = nullptr;
  std::unique_ptr<TOMAttrAddr> recursiveRef_;
  bool recursing_ = false;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
};

class TDPTreeItemDSList : public TDPTreeItemDSListCustom {
  KX_CLASS(TDPTreeItemDSList, TDPTreeItemDSListCustom)

 public:
  using TDPTreeItemDSListCustom::TDPTreeItemDSListCustom;
  TKxCustomTreeItem* CreateTreeItem(TObject* parent) override;
};

// ---- groups ----

// The run-time copy of a list template for one item list: a data source of its own and copies of the
// template's fields; its entries are the records of its items (not owned).
class TDSListGroup : public TObjList {
  KX_CLASS(TDSListGroup, TObjList)

 public:
  TDSListGroup(TDPTreeItemDSListCustom* owner, TKxTreeItemList* list);
  // Detaches the records of its items, leaves every list that holds it, frees its data source, fields
  // and connections.
  ~TDSListGroup() override;

  TClDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TClDataSource* dataSource);
  TKxTreeItemList* ItemList() const { return itemList_; }
  TDPTreeItemDSListCustom* Template() const { return template_; }
  int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()); }
  TDPItemField* Field(int32_t i) const { return fields_.at(static_cast<size_t>(i)).get(); }
  void AddField(std::unique_ptr<TDPItemField> field) { fields_.push_back(std::move(field)); }
  TSignalConnections* Connections();
  std::map<std::string, std::string>& Strings() { return strings_; }
  TDSListItemRec* Record(int32_t i) const { return GetAs<TDSListItemRec>(i); }
  // The first level of a recursive list: a part on the group's data source reading each row's recursive
  // reference, so that the objects hanging under another object show under it only; none elsewhere.
  TCustomDataPart* TopLevelRef() const { return topLevelRef_.get(); }
  void SetTopLevelRef(std::unique_ptr<TCustomDataPart> part) { topLevelRef_ = std::move(part); }
  // With a top-level part: whether the row's object names another through the recursive reference.
  bool RowUnderAnother(int32_t row) const;

 private:
  friend class TDSListGroups;
  friend class TDSListItemRec;
  struct TDSWatch;
  TClDataSource* dataSource_ = nullptr;
  std::vector<TDSListGroups*> containers_;
  TKxTreeItemList* itemList_;
  std::vector<std::unique_ptr<TDPItemField>> fields_;
  std::unique_ptr<TCustomDataPart> topLevelRef_;
  TSignalConnections* connections_ = nullptr;  // owned
  std::map<std::string, std::string> strings_;
  TDPTreeItemDSListCustom* template_;
  std::unique_ptr<TDSWatch> watch_;
};

// A list of groups; when it owns them they die with it (the list hung on a tree item list).
class TDSListGroups : public TObjList {
  KX_CLASS(TDSListGroups, TObjList)

 public:
  explicit TDSListGroups(bool owns);
  // Owning: frees its groups; else: leaves the containers of its groups.
  ~TDSListGroups() override;
  int32_t GroupCount() const { return Count(); }
  TDSListGroup* Group(int32_t i) const { return GetAs<TDSListGroup>(i); }
  void AddGroup(TDSListGroup* group);
  void RemoveGroup(TDSListGroup* group);
  TDSListGroup* FindByTemplate(const TDPTreeItemDSListCustom* owner) const;
  TDSListGroup* FindByDataSource(const TClDataSource* dataSource) const;
  bool Owns() const { return owns_; }

 private:
  bool owns_;
};

// ---- the entity ----

class TDPTreeCustom : public TScenarioEntity {
  KX_CLASS(TDPTreeCustom, TScenarioEntity)

 public:
  static void DefineProperties(TPropertyBuilder<TDPTreeCustom>& p);
  explicit TDPTreeCustom(platform::TComponent* owner);
  ~TDPTreeCustom() override;

  // ---- overrides ----
  void ControlCreated() override;
  void AfterLoad() override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  void UpdateHint() override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;

  // ---- added virtual operations, in slot order ----
  virtual void RootTemplateChanged();
  virtual void ApplyVisualProps();
  virtual void ResumeChildCheck();

  // ---- published properties ----
  int32_t GetColumnsHeight() const { return columnsHeight_; }
  void SetColumnsHeight(int32_t v);
  bool GetColumnsVisible() const { return columnsVisible_; }
  void SetColumnsVisible(bool v);
  bool GetShowGrayRows() const { return showGrayRows_; }
  void SetShowGrayRows(bool v);
  bool GetShowLines() const { return showLines_; }
  void SetShowLines(bool v);
  int32_t GetItemHeight() const { return itemHeight_; }
  void SetItemHeight(int32_t v);
  int32_t GetIndent() const { return indent_; }
  void SetIndent(int32_t v);
  bool GetSelectLine() const { return selectLine_; }
  void SetSelectLine(bool v);
  bool GetCheckChilds() const { return checkChilds_; }
  void SetCheckChilds(bool v) { checkChilds_ = v; }

  // ---- structure ----
  TDPTreeItemCustom* RootTemplate() const { return root_.get(); }
  // Frees the old root, takes the new one (none allowed), RootTemplateChanged.
  void SetRootTemplate(std::unique_ptr<TDPTreeItemCustom> root);
  TKxCustomTree* TreeControl() const { return tree_; }
  // Binds the control's expanding, selection and double-click events; none unbinds.
  void SetTreeControl(TKxCustomTree* tree);
  TKxPopupMenu* Popup() const { return popup_; }
  TDPTreeColumns& Columns() { return columns_; }
  platform::TTimer* CheckTimer() const { return timer_; }
  bool InRunMode() const;
  // Every template, depth first, parents before children (the root first).
  std::vector<TDPTreeItemCustom*> AllTemplates() const;

  // ---- operations ----
  void Rebuild();
  void MakeCurrentPath(TKxCustomTreeItem* item);
  void UpdateActions();
  void SelectFirstPending();
  bool SelectFirstFlag() const { return selectFirst_; }
  void ItemExpanding(TKxCustomTreeItem* item, bool& expanded);
  void TreeSelectionChanged();
  void TreeDblClick();
  // One probe pass of the check for children (the timer's handler).
  void CheckChildsTimer();
  // The form whose painting a check pass holds: the nearest form around the tree, else its outermost panel.
  TKxCustomPanel* HoldingForm() const;
  // Checks the loaded templates' data sources and recursive references (after load).
  void CheckTemplates();

 protected:
  // The bound control going first unbinds it.
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  bool ProbeList(TKxTreeItemList& list, bool& probed);

  std::unique_ptr<TDPTreeItemCustom> root_;
  TKxCustomTree* tree_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;  // owned component
  TDPTreeColumns columns_;
  int32_t columnsHeight_ = 20;
  bool columnsVisible_ = false;
  bool showGrayRows_ = false;
  bool showLines_ = true;
  int32_t itemHeight_ = 24;
  int32_t indent_ = 24;
  bool selectLine_ = false;
  bool selectFirst_ = false;
  platform::TTimer* timer_ = nullptr;  // owned component
  bool checkChilds_ = false;
  TKxCustomAction* dblClickAction_ = nullptr;  // owned component: the tree's double click
  bool rebuilding_ = false;
  bool popupOn_ = false;  // run mode: a right click pops the templates' actions up
};

// What the property pages give the templates: their dialogs and the entity's base pages (none until
// the pages register them).
struct TTreeTemplateEditors {
  std::function<bool(TDPTreeItemLabel& label, platform::TBasicAction* action)> EditLabel;
  std::function<bool(TDPTreeItemDSListCustom& list, platform::TBasicAction* action)> EditList;
  std::function<platform::TComponent*(TDPTextField& field, platform::TComponent* owner)> TextFieldDialog;
  std::vector<const TClassInfo*> BasePages;
  // The contents page of the plain tree (after the base pages).
  std::vector<const TClassInfo*> ContentsPages;
};
TTreeTemplateEditors& TreeTemplateEditors();

// The tree's object record of an item (its value 0's data object); none.
TDSListItemRec* ItemRecord(const TKxCustomTreeItem* item);
// Gives the item the record as value 0's data object (made when missing); the record is owned.
void SetItemRecord(TKxCustomTreeItem* item, std::unique_ptr<TDSListItemRec> record);

// The templates and fields in GlobalClassList.
void RegisterTreeTemplateClasses();

}  // namespace kx
