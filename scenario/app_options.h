#pragma once
// Option pages of the program's options dialog. A page is a property panel derived from
// TAppOptPropPanelCustom; its class is registered once at start in the option-page registry, which keeps
// the classes in registration order and accepts only descendants of TAppOptPropPanelCustom. Before the
// dialog makes a page it asks the class's IsAvailable (a static function each page class may hide with
// its own): a class answering false gets no page.
//
// The registry belongs to the unit "AppOptions" (StartAppOptPages / EndAppOptPages). Errors
// (EKxException): "Попытка зарегистрировать класс "%s" в списке, котором разрешены наследники "%s"",
// "Класс "%s" уже зарегистрирован", and "Список страниц настроек не создан" before the unit starts.
// Start-up and user-interface thread only.
#include <functional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "controls/prop_panel.h"

namespace kx {

inline constexpr std::string_view kAppOptPagesNotStarted = "Список страниц настроек не создан"_cp;

class TAppOptPropPanelCustom : public TKxPropPanelCustom {
  KX_CLASS(TAppOptPropPanelCustom, TKxPropPanelCustom)

 public:
  explicit TAppOptPropPanelCustom(platform::TComponent* owner) : TKxPropPanelCustom(owner) {}
  // Whether a page of the class is offered now; asked before the page is made.
  static bool IsAvailable() { return true; }
};

// One registered page class: its class reference, its IsAvailable and its constructor.
struct TAppOptPageClass {
  const TClassInfo* Class = nullptr;
  std::function<bool()> IsAvailable;
  std::function<TAppOptPropPanelCustom*(platform::TComponent* owner)> Create;
};

class TAppOptPageList {
 public:
  // Raises for a class that is no descendant of TAppOptPropPanelCustom (or is that class itself not
  // made by the entry) and for a class registered before; registers nothing then.
  void Register(TAppOptPageClass entry);
  template <class T>
  void Register() {
    static_assert(std::is_base_of_v<TAppOptPropPanelCustom, T>, "option pages derive from TAppOptPropPanelCustom");
    Register({&T::StaticClass(), [] { return T::IsAvailable(); },
              [](platform::TComponent* owner) -> TAppOptPropPanelCustom* { return new T(owner); }});
  }
  // Takes the class out (a unit ending before the registry); nothing when it is not registered.
  void Unregister(const TClassInfo& cls);
  int Count() const { return static_cast<int>(entries_.size()); }
  const TAppOptPageClass& Get(int index) const { return entries_.at(static_cast<size_t>(index)); }
  const std::vector<TAppOptPageClass>& Entries() const { return entries_; }

 private:
  std::vector<TAppOptPageClass> entries_;
};

// Unit "AppOptions".
void StartAppOptPages();
void EndAppOptPages();
bool AppOptPagesStarted();
// The registry; raises kAppOptPagesNotStarted outside the unit's life.
TAppOptPageList& AppOptPages();

}  // namespace kx
