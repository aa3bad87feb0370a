#pragma once
// Components: objects with an owner that frees them, a name, a tag and free notifications.
// A component is created with `new` and an owner (or none); the owner frees what it owns when it is
// freed. Components that asked for a free notification of another are told (Notification with
// opRemove) when it is freed, so they can drop their references. One thread at a time (in a program
// with windows, the window thread). Nothing here needs the window layer: the object model owns its
// entities through components as the forms own their controls.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kx_object.h"
#include "platform/ui_error.h"

namespace kx::platform {

class TComponent;
using TNotifyEvent = std::function<void(TObject* sender)>;

enum class TOperation { opInsert, opRemove };
using enum TOperation;

using TComponentState = uint32_t;
inline constexpr TComponentState csLoading = 1, csDestroying = 2, csDesigning = 4, csReading = 8;

class TComponent : public TObject {
  KX_CLASS(TComponent, TObject)

 public:
  // Components are made by class name with their owner (forms, entity trees).
  using TVirtualConstructor = TComponent*(TComponent* owner);

 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Frees the component (BeforeDestruction first, so descendants can act while still whole).
  void Free();
  virtual void BeforeDestruction();

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int i) const { return components_.at(i); }
  int ComponentIndex() const;
  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);
  void DestroyComponents();
  // The owned component of that name (compared case-insensitively), or null.
  TComponent* FindComponent(std::string_view name) const;

  const std::string& Name() const { return name_; }
  // A non-empty name must be unique among the owner's components (case-insensitive), else EUiError.
  virtual void SetName(std::string_view name);
  intptr_t Tag = 0;

  TComponentState ComponentState() const { return state_; }
  bool IsDestroying() const { return state_ & csDestroying; }
  void SetDesigning(bool on) { state_ = on ? (state_ | csDesigning) : (state_ & ~csDesigning); }
  void SetLoading(bool on) { state_ = on ? (state_ | csLoading) : (state_ & ~csLoading); }

  // Asks to be told (Notification opRemove) when c is freed; both sides are told.
  void FreeNotification(TComponent* c);
  void RemoveFreeNotification(TComponent* c);

 protected:
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  void Insert(TComponent* c);
  void Remove(TComponent* c);
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  std::string name_;
  TComponentState state_ = 0;
};

}  // namespace kx::platform
