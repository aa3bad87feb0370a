#pragma once
// The behaviour settings every form entity or data field has, published next to the visual properties:
//
//  - TScenarioPropAdapter (any TScenarioEntity): "Подсказка", the entity's UserHint (through its setter).
//  - TDataFieldPropAdapter (any TEditableDataFieldCustom): "Обновить после редакции", the field's
//    ForceUpdateAfterEdit.
//  - TDPPropAdapter (a data field whose data part is not a TDPAttr): "Редактируемость", true unless the
//    part's EditMode is dpemAlwaysOff; writing true gives dpemAuto, false dpemAlwaysOff.
//  - TDPAttrPropAdapter (a data field whose data part is a TDPAttr): "Автоприменение" (AutoApply),
//    "Редактируемость" and "Разрешить выбор", the two allowances read from EditMode and EditMethod:
//      editable   = EditMode is not dpemAlwaysOff and EditMethod is dpaeDirect or dpaeFindAndSelect;
//      choosable  = EditMode is not dpemAlwaysOff and EditMethod is dpaeSelect or dpaeFindAndSelect;
//    writing one takes the other's current reading and sets EditMode dpemAuto (either allowed) or
//    dpemAlwaysOff (neither), EditMethod dpaeDirect / dpaeSelect / dpaeFindAndSelect, unchanged for neither.
//  - THideZeroPropAdapter (TDEditField, TDGridEdit, TReportTextFieldCustom, TRepTextField): "Скрыть нули",
//    the field's HideZeroValue (stored directly, no repaint).
//
// None is exclusive; all properties are in the category "Общие". An adapter bound to nothing, or whose
// field lost its data part, reads and writes nothing.
//
// User-interface thread only.
#include <string_view>

#include "designer/property_framework.h"
#include "designer/std_props.h"

namespace kx::props {

inline constexpr std::string_view kPropUserHintId = "A5B483433B3D424D930780A2CF7D7B04";
inline constexpr std::string_view kPropForceUpdateId = "B07D5174086E419A90BB17A062A2636F";
inline constexpr std::string_view kPropDPEditableId = "2DD63EBAFE83479E82B5DEDB552E2D74";
inline constexpr std::string_view kPropAttrAutoApplyId = "6B435797D3094FF595739A294E0CD648";
inline constexpr std::string_view kPropAttrEditableId = "4868CD489BE24C8DBCA49756FE1A301B";
inline constexpr std::string_view kPropAttrChoosableId = "3BDE6DFDEFF3466A8876F0FF8BB79925";
inline constexpr std::string_view kPropHideZeroId = "12B89C4FAEF7400283A59CAFFBCF67B4";

class TScenarioPropAdapter : public TComPropAdapter {
  KX_CLASS(TScenarioPropAdapter, TComPropAdapter)

 public:
  TScenarioPropAdapter();
  static bool Supports(TObject* entity);
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;

 private:
  TCPropString* hint_;
};

class TDataFieldPropAdapter : public TComPropAdapter {
  KX_CLASS(TDataFieldPropAdapter, TComPropAdapter)

 public:
  TDataFieldPropAdapter();
  static bool Supports(TObject* entity);
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;

 private:
  TCPropBoolean* forceUpdate_;
};

class TDPPropAdapter : public TComPropAdapter {
  KX_CLASS(TDPPropAdapter, TComPropAdapter)

 public:
  TDPPropAdapter();
  static bool Supports(TObject* entity);
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;

 private:
  TCPropBoolean* editable_;
};

class TDPAttrPropAdapter : public TComPropAdapter {
  KX_CLASS(TDPAttrPropAdapter, TComPropAdapter)

 public:
  TDPAttrPropAdapter();
  static bool Supports(TObject* entity);
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;

 private:
  TCPropBoolean* autoApply_;
  TCPropBoolean* editable_;
  TCPropBoolean* choosable_;
};

class THideZeroPropAdapter : public TComPropAdapter {
  KX_CLASS(THideZeroPropAdapter, TComPropAdapter)

 public:
  THideZeroPropAdapter();
  static bool Supports(TObject* entity);
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;

 private:
  TCPropBoolean* hideZero_;
};

// Registers the five with the program's property manager (once each): TDPPropAdapter and
// TDPAttrPropAdapter, TScenarioPropAdapter and TDataFieldPropAdapter, THideZeroPropAdapter.
void RegisterFieldPropAdapters();

}  // namespace kx::props
