#pragma once
// What the constructor's tests share: the units of the library (log channels, the plugin registry), a
// recorder of the constructor's signals, a keeper whose background save is held until someone waits for
// it, and a test bench of a constructor over a metadata file in a temporary folder.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "construction/tests/decl_fixture.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_files.h"
#include "objmodel/meta_obj.h"
#include "objmodel/type_plugins.h"
#include "platform/clock.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {

// The library's units for one test.
struct TConstructionUnits {
  TConstructionUnits() {
    InitMetaStructAlterationUnit();
    InitMetaConstructorUnit();
    InitTypePluginsUnit();
  }
  ~TConstructionUnits() {
    DoneTypePluginsUnit();
    DoneMetaConstructorUnit();
    DoneMetaStructAlterationUnit();
  }
};

// The constructor's signals in the order they came ("replaced", "rolled back", "changed").
class TSignalRecorder : public TComponent {
 public:
  explicit TSignalRecorder(TOMMetaConstructor& constructor) : TComponent(nullptr) {
    auto* connections = new TSignalConnections(this);
    connections->Connect(constructor.OnReplaced, SignalMethod<&TSignalRecorder::Replaced>(this));
    connections->Connect(constructor.OnRolledBack, SignalMethod<&TSignalRecorder::RolledBack>(this));
    connections->Connect(constructor.OnChanged, SignalMethod<&TSignalRecorder::Changed>(this));
  }
  void Replaced(TComponent*, void*) { Events.push_back("replaced"); }
  void RolledBack(TComponent*, void*) { Events.push_back("rolled back"); }
  void Changed(TComponent*, void*) { Events.push_back("changed"); }

  std::vector<std::string> Events;
};

// A file keeper whose save thread is held: a save handed over stays pending (IsSaving) until someone
// waits for it, and a cancel abandons it, as a real save that has not started writing yet. Saves can be
// made to fail.
class THeldSaveKeeper : public TCustomMetaDeclKeeper {
 public:
  explicit THeldSaveKeeper(std::string fileName) : inner_(std::move(fileName)) {}

  std::unique_ptr<TDeclaration> Load() override {
    WaitSaved();
    return inner_.Load();
  }
  void Save(const TDeclaration& declaration) override {
    CancelSave();
    pending_ = &declaration;
  }
  void GetStoredMetaUID(std::string& uid) override {
    WaitSaved();
    inner_.GetStoredMetaUID(uid);
  }
  void CancelSave() override {
    if (pending_) ++Abandoned;
    pending_ = nullptr;
    inner_.CancelSave();
  }
  bool IsSaving() override { return pending_ != nullptr || inner_.IsSaving(); }
  void WaitSaved() override {
    if (const TDeclaration* d = pending_) {
      pending_ = nullptr;
      // A failing save leaves the file as it was, as the save thread does when writing fails.
      if (FailingSaves > 0) --FailingSaves;
      else inner_.Save(*d);
    }
    inner_.WaitSaved();
  }
  bool Exists() override { return inner_.Exists(); }
  void SaveContainer(PCell container) override { inner_.SaveContainer(container); }
  PCell LoadContainer() override {
    WaitSaved();
    return inner_.LoadContainer();
  }

  int Abandoned = 0;
  // Saves still to fail when they are carried out.
  int FailingSaves = 0;

 private:
  TFileMetaDeclKeeper inner_;
  const TDeclaration* pending_ = nullptr;
};

// True when another thread can take the global metadata lock now (as the keeper's save thread would).
inline bool LockFreeForOtherThreads() {
  bool taken = false;
  std::thread other([&] {
    if (GlobalMetadataLock().try_lock()) {
      taken = true;
      GlobalMetadataLock().unlock();
    }
  });
  other.join();
  return taken;
}

// A constructor over the metadata file "meta.kx" of a temporary folder, loaded from a declaration
// described for the fixture builder, with its signals recorded and a fixed clock.
class ConstructorBench : public ::testing::Test {
 protected:
  static constexpr const char* kSmallModel =
      "type Персона : 31\n"
      "  attr Имя : строка\n"
      "  attr Возраст : Число\n"
      "type Сотрудник : Персона\n"
      "  attr Должность : строка\n";

  std::string FileName() const { return tmp.File("meta.kx"); }

  // Saves the described declaration as the metadata file, then a constructor with a file keeper loads
  // it.
  void Load(std::string_view description = kSmallModel) {
    signals.reset();
    constructor.reset();  // before the keeper it refers to
    TFileMetaDeclKeeper::SaveDeclarationToFile(*BuildDeclaration(description), FileName());
    keeper = std::make_unique<TFileMetaDeclKeeper>(FileName());
    MakeConstructor(keeper.get());
    constructor->Reload(false);
    signals->Events.clear();
  }

  void MakeConstructor(TCustomMetaDeclKeeper* withKeeper) {
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    constructor->SetKeeper(withKeeper);
    signals = std::make_unique<TSignalRecorder>(*constructor);
  }

  // True when the keeper's save thread could take the global metadata lock now (after the running save,
  // which holds it while it serialises the declaration).
  bool LockFree() {
    if (constructor) constructor->WaitSaved();
    return LockFreeForOtherThreads();
  }

  TDeclaration& Decl() const { return *constructor->GetDeclaration(); }
  TType& Type(int32_t idt) const { return *Decl().GetType(idt); }

  // The declaration kept in the metadata file now (after the running save).
  std::unique_ptr<TDeclaration> Saved() {
    constructor->WaitSaved();
    return TFileMetaDeclKeeper(FileName()).Load();
  }

  TempFolder tmp;
  TConstructionUnits units;
  platform::TFixedClock clock{{2026, 3, 7, 9, 5, 4}};
  platform::TScopedClock useClock{&clock};
  std::unique_ptr<TFileMetaDeclKeeper> keeper;
  std::unique_ptr<TMetaConstructor> constructor;
  std::unique_ptr<TSignalRecorder> signals;
};

}  // namespace kx::testing
