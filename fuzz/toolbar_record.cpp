// The toolbar layout record from the configuration store: one container cell given to
// TSCToolbarManager::LoadFrom with a small catalogue (the separator and two action tools).
// Loading either raises the system's error, leaving the toolbars as they were, or replaces them; a
// record that loads saves to one that a second manager loads to the same toolbars (it saves the same
// bytes again). A few toolbars are also shown in the dock hosts of a headless main window and taken down.
#include <cstdint>
#include <string>

#include "controls/desktop_panel.h"
#include "controls/docking.h"
#include "controls/kx_action.h"
#include "controls/layout.h"
#include "controls/skins.h"
#include "foundation/obj_container.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "scenario/app_signals.h"
#include "scenario/toolbars.h"

using namespace kx;
using namespace kx::platform;

namespace {

struct TWorld {
  TSCToolbarManager* Manager = nullptr;
  TSCToolbarManager* Second = nullptr;
};

TSCToolbarManager* MakeManager(TComponent* owner, const std::vector<TSCTBTool*>& tools) {
  auto* m = new TSCToolbarManager(owner);
  for (TSCTBTool* t : tools) m->RegisterTool(t);
  return m;
}

TWorld& World() {
  static TWorld world = [] {
    InitSkins();
    InitHeadlessApplication(800, 600);
    InitAppSignals();
    auto* form = new TForm(Application);
    form->SetBounds(0, 0, 640, 480);
    form->Show();
    auto* client = new TKxCustomPanel(form);
    client->SetParent(form);
    client->SetAlign(alClient);
    TKxLayout* column = TKxLayout::CreateIn(client, false, lmColumn);
    column->SetMargin(0);
    for (const char* name : {"T", "B"}) {
      auto* host = new TDockHostPanel(form);
      host->SetParent(client);
      host->SetHostName(name);
      host->SetBounds(0, 0, 40, 40);
      host->SetHeightSizing(kSizingFixed);
      column->AddItem(host);
    }
    auto* desktop = new TKxDesktopPanel(form);
    desktop->SetParent(client);
    desktop->Show();
    column->AddItem(desktop);
    SetDockDesktop(desktop);
    std::vector<TSCTBTool*> tools{new TSpacerTool(form)};
    for (const char* name : {"Save", "Print"}) {
      auto* tool = new TActionTool(form);
      tool->SetAction(TKxAction::CreateNamedInCategory(form, name, "File", name, "", "", nullptr));
      tools.push_back(tool);
    }
    Application->ProcessMessages();
    return TWorld{MakeManager(form, tools), MakeManager(form, tools)};
  }();
  return world;
}

std::string Saved(const TSCToolbarManager& m) {
  TCellPtr cell(m.SaveTo());
  return std::string(fuzz::CellBytes(cell.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TWorld& world = World();
  TReadOnlyMemoryStream in(data, static_cast<int64_t>(size));
  TObjectPtr record;
  try {
    record.reset(ReadObjectFromStream(in));
  } catch (const EKxException&) {
    return 0;
  }
  const std::string before = Saved(*world.Manager);
  try {
    world.Manager->LoadFrom(record.get());
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(Saved(*world.Manager) == before);  // a refused record changes nothing
    return 0;
  }
  const std::string first = Saved(*world.Manager);
  {
    TCellPtr saved(world.Manager->SaveTo());
    world.Second->LoadFrom(saved.get());
  }
  KX_FUZZ_CHECK(Saved(*world.Second) == first);
  if (world.Manager->GetToolbarCount() <= 4) {
    world.Manager->ShowAll();
    Application->ProcessMessages();
    for (int i = 0; i < world.Manager->GetToolbarCount(); ++i) world.Manager->GetToolbar(i)->DestroyPanel();
    Application->ProcessMessages();
  }
  return 0;
}
