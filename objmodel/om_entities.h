#pragma once
// The outward object model: one object per type, attribute, socket, form of a class and variable of the
// current declaration, found by address, cached, able to describe, save, load, refresh and delete itself.
// TOMGlobal (one instance, GetOMGlobal) wraps the declaration held by the metadata constructor and the form
// configurations (form_conf.h), and brackets changes with the constructor's modification session.
//
// The metadata constructor is reached through TOMMetaConstructor, the seam that metadata construction
// fills (tests install a small one). Entities are KX_CLASS classes; their published properties (a
// property table, platform/properties.h) are saved with TComponentSaver into the declaration's model
// record:
//   node 1: one child per IDT 1..n holding the type's properties;
//   node 2: the variables as pairs, field 2i+1 the class name ("TOMLocalVar", "TOMGlobalVar",
//           "TOMRefVar"), field 2i+2 a node with the variable's properties ("GUID" 16 bytes, "Deleted"
//           when set; stored variables "Name", "About", "Type", "InitValue" when not empty, "ValPhys";
//           reference variables "GlobalVar" when bound, "InitMode").
//
// Entities are owned by their caches (types by TOMGlobal, attributes by their type, sockets by their
// attribute, forms by their type, variables by TOMGlobal); pointers handed out stay valid until the cache
// is cleared (ClearCaches, a replaced declaration). One thread (the user-interface thread) uses the model.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/utilities.h"
#include "objmodel/declaration.h"
#include "objmodel/form_conf.h"
#include "objmodel/func_point.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_addresses.h"
#include "objmodel/signals.h"
#include "values/typed_values.h"

namespace kx {

class TOMForm;
class TOMType;
class TOMGlobalVar;

inline constexpr std::string_view kRefVarName = "Нельзя менять имя переменной через ссылку"_cp;
inline constexpr std::string_view kRefVarType = "Нельзя менять тип переменной через ссылку"_cp;
inline constexpr std::string_view kRefVarAbout = "Нельзя менять информацию о переменной через ссылку"_cp;
inline constexpr std::string_view kRefVarValPhys = "Нельзя менять физику значения переменной через ссылку"_cp;
inline constexpr std::string_view kEmptyName = "Имя не может быть пустым"_cp;
inline constexpr std::string_view kNameNotUnique = "Имя не уникально"_cp;

// ---- entities ----
class TOMEntity : public TObject {
  KX_CLASS(TOMEntity, TObject)

 public:
  ~TOMEntity() override;
  // The entity's address, made on first use and kept (each class answers its own address class).
  virtual const TOMAddr& GetAddr() const = 0;
  // Forgets the kept address (the entity's index changed).
  void ResetAddr() { addr_.reset(); }
  virtual bool IsDeleted() const { return false; }
  virtual bool IsHidden() const { return false; }
  // The published properties into / from a property record at the maker's position.
  virtual void SaveTo(TObjMaker& record) const;
  virtual void LoadFrom(TObjMaker& record);
  virtual void GetText(std::string& text) const { text = ClassName(); }
  virtual void Refresh() {}
  virtual void Store() {}
  virtual void DeleteEntity() {}

  static bool IsSame(const TOMEntity* a, const TOMEntity* b) { return a == b; }
  // "[nil]" for none, else GetText.
  static std::string EntityText(const TOMEntity* entity);

  int32_t Index = 0;
  bool New = false;

 protected:
  template <class A, class... Args>
  const A& KeptAddr(Args... args) const {
    if (!addr_) addr_ = std::make_unique<A>(args...);
    return static_cast<const A&>(*addr_);
  }

 private:
  mutable std::unique_ptr<TOMAddr> addr_;
};

class TOMAttr;
class TOMSocket;

class TOMType : public TOMEntity {
  KX_CLASS(TOMType, TOMEntity)

 public:
  explicit TOMType(TType* type = nullptr);
  ~TOMType() override;
  const TOMTypeAddr& GetAddr() const override { return KeptAddr<TOMTypeAddr>(Index); }
  bool IsDeleted() const override { return Type && Type->Deleted; }
  bool IsHidden() const override { return Type && Type->isHidden; }
  // "Type=%s(%d)" (name, IDT).
  void GetText(std::string& text) const override;
  void Refresh() override;
  void DeleteEntity() override;

  // Cached; none when the type has no such attribute.
  TOMAttr* GetAttr(int32_t IDA);
  bool NextAttr(TOMAttr*& attr);
  bool NextChild(TOMType*& child);
  TOMType* GetParentType();
  bool HasChildren() const;
  // The first live attribute that is a relation base, not a sorting attribute, and whose value type the
  // given type is or descends from; none when there is none.
  TOMAttr* FindRelationAttrTo(const TOMType* type);
  // The outward standard attribute "суперобъект" (IDA 4); none for types without it.
  TOMAttr* GetSuperObjectAttr();
  // Some live attribute has EVisibility 1.
  bool HasMarkedAttr() const;
  // The type is atomic and neither is nor descends from the standard string type: an exactness means
  // something for its values.
  bool ExactnessApplies() const;

  // ---- forms (om_forms.cpp) ----
  bool NextForm(TOMForm*& form);
  TOMForm* FindForm(const TGUID& formGUID);
  int32_t GetFormCount();
  TOMForm* GetForm(int32_t position);  // 1-based
  TOMForm* DefaultCreateForm() { return DefaultForm(TFormTypeDecl::fpCreate); }
  TOMForm* DefaultEditForm() { return DefaultForm(TFormTypeDecl::fpEdit); }
  TOMForm* DefaultListForm() { return DefaultForm(TFormTypeDecl::fpList); }
  TOMForm* DefaultChoiceForm() { return DefaultForm(TFormTypeDecl::fpChoice); }
  TFormTypeDecl& GetTypeFormDecl();
  void ResetForms();

  TType* Type;

 private:
  friend class TOMGlobal;
  void LoadForms();
  TOMForm* DefaultForm(int purpose);

  std::map<int32_t, std::unique_ptr<TOMAttr>> attrs_;
  std::vector<std::unique_ptr<TOMForm>> forms_;
  bool formsLoaded_ = false;
  std::unique_ptr<TFormTypeDecl> typeFormDecl_;
};

class TOMAttr : public TOMEntity {
  KX_CLASS(TOMAttr, TOMEntity)

 public:
  TOMAttr(TOMType* owner = nullptr, TAttr* attr = nullptr);
  ~TOMAttr() override;
  // (IDT, IDA, element 0).
  const TOMAttrAddr& GetAddr() const override;
  bool IsDeleted() const override { return Attr && Attr->Deleted; }
  // The hidden mark, or a sorting attribute.
  bool IsHidden() const override;
  // "Attr=%s(%d).%s(%d), ValT=%s(%d), [%s]": the marks "IsDirect" and/or "IsBackward", joined by ", ".
  void GetText(std::string& text) const override;
  void Refresh() override;
  void DeleteEntity() override;

  // ---- relations, read through the metadata constructor (all false, 0 or none without one) ----
  bool IsRelationBase() const;
  bool IsDirectRelationBase() const;  // a relation base, the forward end
  bool IsBackRelationBase() const;    // a relation base, the backward end
  bool IsSortingAttr() const;
  uint8_t GetRelationKind() const;  // a TRelKind
  uint8_t GetMultiplicity() const;
  bool IsInternalRelation() const;  // kind rkInternal
  // The outward attribute at the other end of the relation, in the declared type; none when the
  // attribute has no relation or the other end is not found.
  TOMAttr* GetOppositeAttr() const;
  // None when not a relation base, itself for a direct one, the opposite attribute for a back one.
  TOMAttr* GetRelationBaseAttr();

  // The value type is a class and the attribute is neither a list nor an interval.
  bool IsObjectRef() const;
  // The same, with the value-physics method bit set (a reference kept outside the object).
  bool IsOutsideObjectRef() const;
  // Not one of the standard attributes 1, 2, 3.
  bool IsUserAttr() const { return Index > 3; }
  // One of the standard attributes 1, 2, 3, or a reference to the superclass.
  bool IsSystemAttr() const;
  bool IsInheritedAttr() const;
  // The attribute's display text, or its value type's name when that is empty.
  std::string GetCaption() const;
  // The data engine's test: the attribute is entered rather than computed.
  bool IsInputAttr() const;
  // A new functional point of the attribute (its type, the kind, the element); the caller owns it.
  std::unique_ptr<TFuncPnt> CreateFuncPnt(uint8_t kind, int32_t elem) const;

  // Sockets in IDS order, skipping holes, deleted and excluded ones.
  bool NextSocket(TOMSocket*& socket);
  TOMSocket* GetSocket(int32_t number);

  TAttr* Attr;
  TOMType* Owner;
  TOMType* ValueType = nullptr;

 private:
  std::map<int32_t, std::unique_ptr<TOMSocket>> sockets_;
};

class TOMSocket : public TOMEntity {
  KX_CLASS(TOMSocket, TOMEntity)

 public:
  TOMSocket(TOMAttr* owner = nullptr, TSocket* socket = nullptr) : Socket(socket), Owner(owner) {}
  // (IDT, IDA, socket number).
  const TOMSocketAddr& GetAddr() const override;
  bool IsDeleted() const override { return Socket && Socket->Deleted; }
  bool IsHidden() const override { return Socket && Socket->isHidden; }
  void Refresh() override;
  // An inherited socket is hidden through the constructor; another is deleted through its value source.
  void DeleteEntity() override;

  TSocket* Socket;
  TOMAttr* Owner;
};

// ---- variables ----
class TOMCustomVar : public TOMEntity {
  KX_CLASS(TOMCustomVar, TOMEntity)

 public:
  const TOMVarAddr& GetAddr() const override { return KeptAddr<TOMVarAddr>(Index); }
  bool IsDeleted() const override { return Deleted; }
  // "%s: \"%s\" (%d)" (class, name, index).
  void GetText(std::string& text) const override;
  void SaveTo(TObjMaker& record) const override;
  void LoadFrom(TObjMaker& record) override;
  void Store() override;
  void DeleteEntity() override { Deleted = true; }

  virtual std::string GetName() const = 0;
  virtual void SetName(std::string_view name) = 0;
  virtual TOMType* GetVarType() const = 0;
  virtual void SetVarType(TOMType* type) = 0;
  virtual std::string GetAbout() const = 0;
  virtual void SetAbout(std::string_view about) = 0;
  virtual uint8_t GetValPhys() const = 0;
  virtual void SetValPhys(uint8_t valPhys) = 0;

  TGUID GUID;
  bool Deleted = false;
};

class TOMStoredVar : public TOMCustomVar {
  KX_CLASS(TOMStoredVar, TOMCustomVar)

 public:
  void SaveTo(TObjMaker& record) const override;
  void LoadFrom(TObjMaker& record) override;
  std::string GetName() const override { return Name; }
  void SetName(std::string_view name) override { Name = name; }
  TOMType* GetVarType() const override { return VarType; }
  void SetVarType(TOMType* type) override { VarType = type; }
  std::string GetAbout() const override { return About; }
  void SetAbout(std::string_view about) override { About = about; }
  uint8_t GetValPhys() const override { return ValPhys; }
  void SetValPhys(uint8_t valPhys) override { ValPhys = valPhys; }

  std::string Name;
  TOMType* VarType = nullptr;
  std::unique_ptr<TCustomValue> InitValue;
  std::string About;
  uint8_t ValPhys = 0;
};

class TOMLocalVar : public TOMStoredVar {
  KX_CLASS(TOMLocalVar, TOMStoredVar)
};

class TOMGlobalVar : public TOMStoredVar {
  KX_CLASS(TOMGlobalVar, TOMStoredVar)

 public:
  static void DefineProperties(TPropertyBuilder<TOMGlobalVar>& p);
  bool SaveValue = false;
};

class TOMRefVar : public TOMCustomVar {
  KX_CLASS(TOMRefVar, TOMCustomVar)

 public:
  void GetText(std::string& text) const override;
  void SaveTo(TObjMaker& record) const override;
  void LoadFrom(TObjMaker& record) override;
  // Answered from the global variable (empty, none or 0 without one); every setter raises.
  std::string GetName() const override { return GlobalVar ? GlobalVar->GetName() : std::string(); }
  void SetName(std::string_view) override;
  TOMType* GetVarType() const override;
  void SetVarType(TOMType*) override;
  std::string GetAbout() const override;
  void SetAbout(std::string_view) override;
  uint8_t GetValPhys() const override;
  void SetValPhys(uint8_t) override;

  TOMGlobalVar* GlobalVar = nullptr;
  int32_t LoadedIndex = 0;
  int32_t InitMode = 0;
};

// ---- the model ----
class TOMGlobal : public TObject {
  KX_CLASS(TOMGlobal, TObject)

 public:
  TOMGlobal();
  ~TOMGlobal() override;

  // Mode 0 designer ("ScenarioDesigner.stg", "FormsDesigner"), 1 run time ("Scenario.stg", "Forms"), in
  // the scenario folder (the working folder when unset); the setting Scenario.FormsConf names the current
  // configuration. Connects to the constructor's signals and loads the model record. A failure runs Done
  // and raises again; a forms file that cannot be opened (damaged, locked) is no failure: it is logged
  // and left as it is, the model goes on without forms, and whatever needs them gets that error
  // (RequireFormsConf).
  void Init(uint8_t mode);
  void Done();
  uint8_t Mode() const { return mode_; }

  TDeclaration* Declaration() const;
  TOMType* GetType(int32_t IDT);
  int32_t GetTypeCount() const;
  bool NextType(TOMType*& type);
  TOMType* GetSuperclass() { return GetType(30); }
  // The type of the object behind a data-object address (TOMDObjAddr, opened through the data engine's
  // views); none for another value, an invalid address or an object the engine does not open.
  TOMType* GetTypeByValue(const TCustomValue* value);
  // The IDT of GetTypeByAddr; 0 when there is no such type.
  int32_t GetTypeIDTByAddr(const TOMTypeAddr& address);
  // By the address class id's low 7 bits: 1 type, 2 attribute, 3 socket, 6 variable, 10 form; none for
  // other kinds (an old form address among them). A textual address raises "TA.IsText !", "AA.IsText !",
  // "SA.IsText !", "FA.IsText !" or "VA.IsText !".
  TOMEntity* GetEntity(const TOMAddr& address);
  // The address's type, then along its path: each step's attribute gives the next type (its value
  // type). None when a type or a step's attribute is missing.
  TOMType* GetTypeByAddr(const TOMTypeAddr& address);
  // The attribute IDA of the type that GetTypeByAddr reaches.
  TOMAttr* GetAttrByAddr(const TOMAttrAddr& address);
  TOMSocket* GetSocketByAddr(const TOMSocketAddr& address);
  TOMForm* GetFormByAddr(const TOMFormAddr& address);
  TOMCustomVar* GetVarByAddr(const TOMVarAddr& address);
  // The same for the constructor's own addresses.
  TOMAttr* GetAttrByTAttrAddr(const TAttrAddr& address);
  TOMSocket* GetSocketByTSocketAddr(const TSocketAddr& address);
  // The attribute of the path's last step, walking from the type: each step's attribute (its Id the
  // IDA) gives the next type. None for no type, an empty path or a missing step.
  TOMAttr* GetAttrByPath(TOMType* type, const TAtomCustomPath& path);
  void DeleteAtAddr(const TOMAddr& address);

  // ---- variables ----
  int32_t GetVarCount() const { return static_cast<int32_t>(vars_.size()); }
  TOMCustomVar* GetVar(int32_t index) const;  // 1-based; none outside
  void SetVar(int32_t index, std::unique_ptr<TOMCustomVar> var);
  bool NextVar(TOMCustomVar*& var) const;  // skips deleted ones
  TOMCustomVar* AddVar(std::unique_ptr<TOMCustomVar> var);

  // An empty name raises "Имя не может быть пустым"; a name a type already uses raises "Имя не уникально"
  // unless allowUsed.
  void CheckTypeName(std::string_view name, bool allowUsed) const;

  // The update bracket around the constructor's modification session.
  void BeginUpdate();
  void EndUpdate();
  void CancelUpdate();
  int32_t UpdateDepth() const { return updateDepth_; }

  void ResetFormCaches();
  void RefreshTypes();
  void ClearCaches();
  void LoadModelData();
  void SaveModelData();
  // The entity's text ("[nil]" when the address names none).
  std::string AddressText(const TOMAddr& address);

  TFRConfManager* FormsConf() const { return formsConf_.get(); }
  // The forms' manager; raises the error that refused the forms file; nullptr when the model has none.
  TFRConfManager* RequireFormsConf() const;
  // The error that refused the forms file at Init (empty: none).
  const std::string& FormsError() const { return formsError_; }

  // Signal handlers.
  void MetadataReplaced(TComponent* sender, void* parameter);
  void TypesChanged(TComponent* sender, void* parameter);
  void MetadataReloaded(TComponent* sender, void* parameter);

 private:
  TOMMetaConstructor& Constructor() const;

  uint8_t mode_ = 0;
  std::map<int32_t, std::unique_ptr<TOMType>> types_;
  std::vector<std::unique_ptr<TOMCustomVar>> vars_;
  int32_t updateDepth_ = 0;
  std::unique_ptr<TSignalConnections> connections_;
  std::unique_ptr<TFRConfManager> formsConf_;
  std::string formsError_;
};

// The global model (made at program start).
TOMGlobal& GetOMGlobal();

// Runs the change inside one level of the global model's update: ended with apply on success; an error
// cancels the level and passes on.
template <class F>
void InOutwardUpdate(F&& change) {
  TOMGlobal& om = GetOMGlobal();
  om.BeginUpdate();
  try {
    change();
  } catch (...) {
    om.CancelUpdate();
    throw;
  }
  om.EndUpdate();
}

}  // namespace kx
