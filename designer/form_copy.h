#pragma once
// Moving forms between form configurations. A form's place is its class (IDT) and its form GUID; in a
// configuration the place may hold a declaration, a resource and a history (objmodel/form_conf.h), and
// the configuration may hold the class's default forms. Every operation works on the live manager of the
// outward object model (GetOMGlobal().RequireFormsConf()) and names configurations by GUID; an unknown
// GUID raises the manager's "Неверный GUID конфигурации".
//
// Records are read whole and checked before anything is written: a damaged declaration, history or
// class-declaration record raises kDamagedFormRecord naming the form (class and name, or its GUID when
// the declaration itself cannot be read) and the configuration, and leaves both configurations as they
// were. One thread (the user-interface thread) uses these.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "objmodel/form_decl.h"
#include "platform/kx_object.h"

namespace kx {

class TFRConfManager;

// "%s" the form, "%s" the configuration's name, "%s" what was wrong.
inline constexpr std::string_view kDamagedFormRecord = "Форма %s (конфигурация \"%s\"): %s"_cp;
inline constexpr std::string_view kDamagedClassDecl = "Класс %s (конфигурация \"%s\"): %s"_cp;
inline constexpr std::string_view kNotARecord = "запись не является записью"_cp;
inline constexpr std::string_view kTornRecord = "запись не читается целиком"_cp;

// A form in a configuration: its place and the configuration's GUID (the data of form rows in lists).
class TFormConfAddr : public TObject {
  KX_CLASS(TFormConfAddr, TObject)

 public:
  TFormConfAddr() = default;
  TFormConfAddr(const TFormKey& place, std::string confGUID) : Place(place), ConfGUID(std::move(confGUID)) {}

  TFormKey Place;
  std::string ConfGUID;
};

// The results of comparing one place's histories in a first and a second configuration.
enum THistoryCompare : int32_t {
  hcNoHistory = 0,  // one has a declaration but no history
  hcEqual = 1,
  hcNew = 2,        // the configuration missing the history has no declaration either
  hcNewer = 3,      // the first history extends the second
  hcOlder = 4,      // the second history extends the first
  hcConflict = 5,   // the histories differ at some position
};
// The outward model's configuration manager; raises when the model has none or could not open its forms.
TFRConfManager& FormConfManager();

// "question2", "equal", "new", "up2", "down2_red", "res>cancel"; empty outside 0..5.
std::string_view HistoryCompareImage(int32_t result);

// Declaration, resource and history, in that order, each written unchanged to the destination when the
// source holds it (a kind the source lacks is left as the destination has it); each default-form slot of
// the source's class declaration that names the form is set in the destination's class declaration (one
// started empty when it has none), which is saved when a slot was set. The class's form list is read again.
void CopyForm(std::string_view sourceConf, std::string_view destConf, const TFormKey& place);
// Deletes the declaration, resource and history, in that order, then the class's form list is read again.
void DeleteForm(std::string_view conf, const TFormKey& place);
int32_t CompareFormHistories(std::string_view firstConf, std::string_view secondConf, const TFormKey& place);

// None when the configuration holds no such record; the caller owns the result.
std::unique_ptr<TFormDecl> LoadFormDecl(std::string_view conf, const TFormKey& place);
std::unique_ptr<TFormHistory> LoadFormHistory(std::string_view conf, const TFormKey& place);
// "%s.%s": the class's name and the form's display name (its name, else the one made from the class
// name, form type and view); the form's GUID text in place of the display name when there is no declaration.
std::string GetFormCaption(std::string_view conf, const TFormKey& place);

// The configuration's own class declaration (no inherited slots), through the configuration's store;
// none when it has none.
std::unique_ptr<TFormTypeDecl> LoadClassDecl(std::string_view conf, int32_t IDT);
void SaveClassDecl(std::string_view conf, int32_t IDT, const TFormTypeDecl& decl);

}  // namespace kx
