#pragma once
// Element templates of the object map: the child entities of a scheme resource (a form of the map type)
// that fix what an element placed on a map looks like and, for the data-bound kinds, which attribute of
// which object it shows. A map finds a template by its GUID text ("guid", braces included), made once
// when the template is first saved and kept from then on, so that stored maps keep finding it.
//
// Classes and their properties, in order (each property has a caption and a kind):
//   TCustomDMapAttr       "Название" (text), "GUID" (text)
//   TCustomPanelDMapAttr  + "Визуальные свойства" (the panel's saved record)
//   TTextDMapAttr         nothing more
//   TPictureDMapAttr      + "Изображение" (image cell), "Растягивать" (flag)
//   TDataValueDMapAttr    + "Атрибут" (data value)
//   TLogicPicDMapAttr     (a TPictureDMapAttr) + "Атрибут", "Изображение2", "При отсутствии данных"
//
// Stored keys, besides the scenario entity's: "usename" STR, "guid" STR, "visual" record cell, "picture"
// image cell, "stretch" BOOL, "picture2" and "PictureEmpty" image cells, "DataValue" record cell with
// "Addr" (value cell of an attribute address; another address class fails with "Несовпадение типов"),
// "Func" INT (0 when missing), "Edit" (value cell, when present), "Setting" and "Forms" (the choice
// options' and form options' records, read into them and written from them, when present; a damaged
// record fails the load).
//
// TDMapActionsPlugin brings the design commands that place templates under the selected entity of a
// scheme resource, and TDMapActionsMapper allows them only inside forms of the map type.
// UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"
#include "scenario/client_application.h"
#include "scenario/scenario_entity.h"
#include "scenario/sc_selection.h"
#include "scenario/form_load_options.h"
#include "scenario/setting_structs.h"

namespace kx {

class TKxImagePanel;
class TDesignAction;
class TDecorLabel;

inline constexpr std::string_view kDMapExtChannel = "DP_MapExt";
inline constexpr std::string_view kNoTemplateName = "[Название не задано]"_cp;
inline constexpr std::string_view kNoGuid = "GUID не получен"_cp;
inline constexpr std::string_view kTemplateNoAttr = "[?]";
inline constexpr std::string_view kDMapValueCaption = "Значение"_cp;
// Logged when a template is to be placed while the designer's tools are absent.
inline constexpr std::string_view kNoDesignerToPlace = "Нет конструктора: элемент схемы не размещён"_cp;

// ---- template properties ----

class TDMapAttrProperty : public TObject {
  KX_CLASS(TDMapAttrProperty, TObject)
 public:
  explicit TDMapAttrProperty(std::string caption) : Caption(std::move(caption)) {}
  virtual std::string KindCaption() const = 0;
  // A copy of the same class.
  virtual std::unique_ptr<TDMapAttrProperty> CloneProperty() const = 0;
  // Takes the other's values (a property of the same class).
  virtual void AssignFrom(const TDMapAttrProperty& other) = 0;
  std::string Caption;
};

class TDMapAttrTextProperty : public TDMapAttrProperty {
  KX_CLASS(TDMapAttrTextProperty, TDMapAttrProperty)
 public:
  using TDMapAttrProperty::TDMapAttrProperty;
  std::string KindCaption() const override;
  std::unique_ptr<TDMapAttrProperty> CloneProperty() const override;
  void AssignFrom(const TDMapAttrProperty& other) override;
  std::string Text;
};

// A record cell (owned), or none.
class TDMapAttrVisualProperty : public TDMapAttrProperty {
  KX_CLASS(TDMapAttrVisualProperty, TDMapAttrProperty)
 public:
  using TDMapAttrProperty::TDMapAttrProperty;
  std::string KindCaption() const override;
  std::unique_ptr<TDMapAttrProperty> CloneProperty() const override;
  void AssignFrom(const TDMapAttrProperty& other) override;
  TCellPtr Record;
};

// An image cell (owned), or none.
class TDMapAttrPictureProperty : public TDMapAttrProperty {
  KX_CLASS(TDMapAttrPictureProperty, TDMapAttrProperty)
 public:
  using TDMapAttrProperty::TDMapAttrProperty;
  std::string KindCaption() const override;
  std::unique_ptr<TDMapAttrProperty> CloneProperty() const override;
  void AssignFrom(const TDMapAttrProperty& other) override;
  bool Empty() const { return !Picture; }
  TCellPtr Picture;
};

class TDMapAttrLogicProperty : public TDMapAttrProperty {
  KX_CLASS(TDMapAttrLogicProperty, TDMapAttrProperty)
 public:
  using TDMapAttrProperty::TDMapAttrProperty;
  std::string KindCaption() const override;
  std::unique_ptr<TDMapAttrProperty> CloneProperty() const override;
  void AssignFrom(const TDMapAttrProperty& other) override;
  bool Value = false;
};

// What a data-bound element shows: "Addr" the attribute (path from the superclass type), "Func" the
// outgoing functional, "Edit" the reference the object is chosen by, "Setting" the choice options and
// "Forms" the form options (both read from their records and written back from them).
class TDMapAttrDataValueProperty : public TDMapAttrProperty {
  KX_CLASS(TDMapAttrDataValueProperty, TDMapAttrProperty)
 public:
  explicit TDMapAttrDataValueProperty(std::string caption);
  std::string KindCaption() const override;
  std::unique_ptr<TDMapAttrProperty> CloneProperty() const override;
  void AssignFrom(const TDMapAttrProperty& other) override;

  // The "DataValue" record (a new cell the caller owns) and back; see the header comment.
  PCell SaveToCell() const;
  void LoadFromCell(const TCell* cell);
  // "Edit" when the attribute is no list and has a path: the same type with the last step as attribute.
  // None otherwise.
  static std::unique_ptr<TOMAttrAddr> DeriveEdit(const TOMAttrAddr& address, bool isList);

  std::unique_ptr<TOMAttrAddr> Addr;  // starts empty
  int32_t Func = 0;
  std::unique_ptr<TOMAttrAddr> Edit;
  std::unique_ptr<TSettingOptions> Setting;
  TFormLoadOptionsPtr Forms;
  // Form options for the class of the reference's target when there are none (nothing without "Edit"
  // or a target the model knows).
  void CreateFormOptions();
};

// ---- templates ----

class TCustomDMapAttr : public TScenarioEntity {
  KX_CLASS(TCustomDMapAttr, TScenarioEntity)
 public:
  explicit TCustomDMapAttr(platform::TComponent* owner);
  ~TCustomDMapAttr() override;

  // ---- added virtual operations ----
  // Shows the properties on the control (the caption label is made with the caption of the moment).
  virtual void ApplyProperties();
  virtual std::string GetKindImage() const { return "res>help"; }

  std::string GetCaptionText() const override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  void AfterLoad() override;

  const std::string& TemplateName() const { return name_->Text; }
  void SetTemplateName(std::string_view name) { name_->Text = name; }
  const std::string& Guid() const { return guid_->Text; }
  void SetGuid(std::string_view guid) { guid_->Text = guid; }
  // A new braced GUID text when there is none ("GUID не получен" when none can be made).
  void EnsureGuid();
  // The caption label that follows the template; none.
  TDecorLabel* CaptionLabel() const;

  int32_t PropertyCount() const { return static_cast<int32_t>(properties_.size()); }
  TDMapAttrProperty& Property(int32_t index) const { return *properties_.at(static_cast<size_t>(index)); }

  // The GUID maker (NewGUIDString by default); tests install their own.
  static std::function<std::string()>& GuidMaker();

 protected:
  template <class P>
  P* AddProperty(std::string caption) {
    auto property = std::make_unique<P>(std::move(caption));
    P* raw = property.get();
    properties_.push_back(std::move(property));
    return raw;
  }

 private:
  std::vector<std::unique_ptr<TDMapAttrProperty>> properties_;
  TDMapAttrTextProperty* name_;
  TDMapAttrTextProperty* guid_;
};

class TCustomPanelDMapAttr : public TCustomDMapAttr {
  KX_CLASS(TCustomPanelDMapAttr, TCustomDMapAttr)
 public:
  explicit TCustomPanelDMapAttr(platform::TComponent* owner);
  void CreateControl() override;
  void DestroyControl() override;
  void ApplyProperties() override;
  void LoadFromMaker(TObjMaker& record) override;
  // The panel's current properties go into the visual property first.
  void SaveToMaker(TObjMaker& record) override;

  TKxImagePanel* Panel() const { return panel_; }
  TDMapAttrVisualProperty& Visual() const { return *visual_; }

 protected:
  bool Applying() const { return applying_; }
  bool applying_ = false;

 private:
  TKxImagePanel* panel_ = nullptr;  // owned as a component
  TDMapAttrVisualProperty* visual_;
};

class TTextDMapAttr : public TCustomPanelDMapAttr {
  KX_CLASS(TTextDMapAttr, TCustomPanelDMapAttr)
 public:
  using TCustomPanelDMapAttr::TCustomPanelDMapAttr;
  std::string GetKindImage() const override { return "caption"; }
};

class TPictureDMapAttr : public TCustomPanelDMapAttr {
  KX_CLASS(TPictureDMapAttr, TCustomPanelDMapAttr)
 public:
  explicit TPictureDMapAttr(platform::TComponent* owner);
  std::string GetKindImage() const override { return "image"; }
  void CreateControl() override;
  void ApplyProperties() override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  void AfterLoad() override;
  // An empty picture property takes the panel's current picture.
  void SyncPicture();
  // The panel's picture changed other than by ApplyProperties: the property takes it.
  void PictureChanged();

  TDMapAttrPictureProperty& Picture() const { return *picture_; }
  TDMapAttrLogicProperty& Stretch() const { return *stretch_; }

 private:
  TDMapAttrPictureProperty* picture_;
  TDMapAttrLogicProperty* stretch_;
};

class TDataValueDMapAttr : public TCustomPanelDMapAttr {
  KX_CLASS(TDataValueDMapAttr, TCustomPanelDMapAttr)
 public:
  explicit TDataValueDMapAttr(platform::TComponent* owner);
  std::string GetKindImage() const override { return "attribute"; }
  void CreateControl() override;
  void ApplyProperties() override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  TDMapAttrDataValueProperty& DataValue() const { return *dataValue_; }

 private:
  TDMapAttrDataValueProperty* dataValue_;
};

class TLogicPicDMapAttr : public TPictureDMapAttr {
  KX_CLASS(TLogicPicDMapAttr, TPictureDMapAttr)
 public:
  explicit TLogicPicDMapAttr(platform::TComponent* owner);
  std::string GetKindImage() const override { return "res>ok"; }
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  TDMapAttrDataValueProperty& DataValue() const { return *dataValue_; }
  TDMapAttrPictureProperty& Picture2() const { return *picture2_; }
  TDMapAttrPictureProperty& PictureEmpty() const { return *pictureEmpty_; }

 private:
  TDMapAttrDataValueProperty* dataValue_;
  TDMapAttrPictureProperty* picture2_;
  TDMapAttrPictureProperty* pictureEmpty_;
};

// The data value of a data-bound template (TDataValueDMapAttr, TLogicPicDMapAttr), else none.
TDMapAttrDataValueProperty* TemplateDataValue(TCustomDMapAttr* element);
// The element templates among the children of a scheme resource, in child order.
std::vector<TCustomDMapAttr*> TemplatesOf(const TCustomScenarioEntity* resource);

// ---- design commands ----

inline constexpr std::string_view kLabelForDMap = "LabelForDMap", kPicForDMap = "PicForDMap",
                                  kLogicPicForDMap = "LogicPicForDMap", kValueForDMap = "ValueForDMap",
                                  kDMapAttrProps = "DMapAttrProps";

// The class address of the place of an entity (a copy), or none. By default the designer's place
// analysis answers it (scenario/designer_faces.h); without the designer it answers none, so the mapper
// offers nothing. Tests may install their own answer.
using TFormClassAddrFunc = std::function<std::unique_ptr<TOMTypeAddr>(TScenarioEntity* entity)>;
TFormClassAddrFunc& FormClassAddrOfEntity();
// The map type's IDT of the current declaration (0 when none), set by the map's type plugin.
int32_t& DMapTypeIDT();

class TDMapActionsPlugin : public TCoreClientPlugin {
  KX_CLASS(TDMapActionsPlugin, TCoreClientPlugin)
 public:
  explicit TDMapActionsPlugin(platform::TComponent* owner);
  // The five actions join the session in the order LabelForDMap, ValueForDMap, LogicPicForDMap,
  // PicForDMap, DMapAttrProps.
  void SessionStarted() override;
  // A new template of the class under the selected entity, built, placed at the designer's point by the
  // designer's constructor plugin, shown and focused; a failure frees it and passes the error on. None
  // without a selection, and none (with a log line) without the designer.
  TCustomDMapAttr* PlaceTemplate(const TClassInfo& cls);
  // In session order.
  std::vector<TDesignAction*> Actions() const;

 private:
  TDesignAction* label_;
  TDesignAction* picture_;
  TDesignAction* logicPicture_;
  TDesignAction* value_;
  TDesignAction* props_;
};

class TDMapActionsMapper : public TCustomActionMapper {
  KX_CLASS(TDMapActionsMapper, TCustomActionMapper)
 public:
  using TCustomActionMapper::TCustomActionMapper;
  // Inside a form of the map type: a template offers "DMapAttrProps", anything else the four place
  // commands; outside nothing.
  void MapActions() override;
};

// Shows the template's property dialog; true when applied. Tests install their own answer.
using TShowTemplatePropsFunc = std::function<bool(TCustomDMapAttr& element)>;
TShowTemplatePropsFunc& ShowTemplatePropsHook();
bool ShowTemplateProps(TCustomDMapAttr& element);

// Unit "DP_MapExt": the template classes into EntityClassList, the plugin and its mapper.
void RegisterDMapTemplates();

}  // namespace kx
