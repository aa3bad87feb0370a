/*
 * Builds the data tree pages over a small in-memory store that plays the server's part.
 * BuildGalleryTree assembles the sources, template, control and columns, then requests a refresh;
 * the client group's commands go through a local transport to TTreeGalleryWorld::Call, which works
 * out the rows and streams selections back. The parts in the tree turn the object address at their
 * row into text by looking it up in the same store. The pages share one world and one session, so
 * run mode, handlers and sequence numbers carry over from page to page.
 */
#pragma once
// The data tree pages of the data-part gallery (tools/kx_dataparts_gallery.cpp).
//   "tree_run"       a tree in run mode with a header of two columns: «Группы товаров» listed
//                    recursively (sub-groups under groups, goods under leaf groups) with a price column,
//                    the first group and its sub-group expanded, a good selected.
//   "tree_design"    the same template tree in design mode: the whole structure expanded, lists shown
//                    as "Список \"%s\"" placeholders, a label among them.
//   "tree_contents"  the contents page ("Содержимое дерева") of that tree in a property host.
// The server halves are scripted in the process over a small store; the world lives until the program
// ends.
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "controls/kx_tree.h"
#include "controls/tree_search.h"
#include "dataparts/dp_tree.h"
#include "dataparts/dp_tree_pages.h"
#include "dataparts/tests/design_gallery_pages.h"
#include "foundation/cell_streams.h"
#include "foundation/format.h"
#include "objmodel/om_addresses.h"
#include "objmodel/value_views.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "scenario/app_signals.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/ds_commands.h"
#include "scenario/ds_links.h"
#include "scenario/ds_selection_stream.h"
#include "scenario/form_load_options.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/atoms.h"

namespace kx::gallery {

inline constexpr int kTreePageW = 460, kTreePageH = 300;

// Name and Price are UTF-8 literals, converted to code page 1251 only when a part is asked for its
// text. A Ref of 0 marks a top-level group.
struct TTreeGalleryObject {
  uint32_t Id;
  int32_t Class;  // 7 groups, 8 goods
  uint32_t Ref;   // parent group / group
  const char* Name;
  const char* Price;
};

// Takes an entity's data source from the world's client group. Group is borrowed and has to be set
// before CreateDataSource is called, since the call goes straight through it.
class TTreeGallerySession : public test::TTestEntitySession {
 public:
  TCustomDataSource* CreateDataSource(TScenarioEntity&) override { return Group->CreateClientDataSource(); }
  TDSClGroup* Group = nullptr;
};

struct TTreeGalleryWorld {
  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TDSClGroup> group;
  TTreeGallerySession session;
  std::vector<TTreeGalleryObject> store;
  // By source number: the object the source is fixed to. RowsOf uses it only while the source's
  // window size is 1.
  std::map<int32_t, uint32_t> pinned;
  // By source number, then by master link position: the id of the current master object, 0 for
  // none.
  std::map<int32_t, std::map<int32_t, uint32_t>> masters;
  std::vector<std::unique_ptr<TDSSelection>> selections;
  int32_t sequence = 0;
  std::set<int32_t> registered;

  const TTreeGalleryObject* Find(uint32_t id) const {
    for (const auto& o : store)
      if (o.Id == id) return &o;
    return nullptr;
  }
  // Picks the objects of the source's class whose Ref equals the master of each link through
  // attribute 3 or 4. With group 3 as the master over attribute 4 the goods are 11 and 12; with
  // group 1 over attribute 3 the groups are 3 and 4. An unknown source number gives no rows.
  std::vector<uint32_t> RowsOf(int32_t n) {
    auto* ds = dynamic_cast<TClDataSource*>(group->GetDataSource(n));
    if (!ds) return {};
    const int32_t cls = ds->GetClassAddr() ? ds->GetClassAddr()->IDT : 0;
    if (ds->GetWindowSize() == 1 && pinned.count(n)) return {pinned[n]};
    std::vector<uint32_t> rows;
    bool recursive = false;
    for (const auto& o : store) {
      if (o.Class != cls) continue;
      bool keep = true;
      for (auto& [position, master] : masters[n]) {
        // The stored position indexes the source's own links. A link without an address, or
        // through another attribute, filters nothing.
        const TOMAttrAddr* slave = ds->MasterLinks().Get(position)->GetSlaveRefAddr();
        if (slave && slave->IDA == 3) recursive = true;
        if (slave && (slave->IDA == 3 || slave->IDA == 4) && o.Ref != master) keep = false;
      }
      if (keep) rows.push_back(o.Id);
    }
    // Without a link through attribute 3 this is the top list of groups, so sub-groups are
    // dropped: 1 and 2 stay, 3 and 4 go and appear only under their parent.
    if (cls == 7 && !recursive) std::erase_if(rows, [this](uint32_t id) { return Find(id)->Ref != 0; });
    return rows;
  }
  // Commands other than create and refresh are ignored, and only refresh writes to the reply.
  void Call(int32_t command, TObjMaker& request, TObjMaker* reply) {
    if (command == kDSGroupCreate) {
      const int32_t n = request.GetInt(1);
      // The state of an earlier source with this number has to go, because its handler stays and
      // would otherwise serve the new source with the old pin and masters.
      pinned.erase(n);
      masters.erase(n);
      if (!registered.insert(n).second) return;  // a number used again keeps its handler
      // The handler captures the number rather than a source and finds its state through the maps,
      // so it also fits later sources with that number. Source 5 is reached as "TSrvDataSource5".
      transport->RegisterHandler("TSrvDataSource" + std::to_string(n), [this, n](int32_t c, TObjMaker& r, TObjMaker*) {
        auto addr = std::make_unique<TOMDObjAddr>();
        if (c == 27) {
          TCustomValue::LoadFromCell(*addr, r.GetCell(1));
          pinned[n] = addr->DataAddr().GetObjectID();
        } else if (c == 24) {
          // An address that is not valid is stored as master 0, which matches the top-level groups
          // through attribute 3 and no goods through attribute 4.
          if (const TCell* cell = r.GetCell(3)) TCustomValue::LoadFromCell(*addr, cell);
          masters[n][r.GetInt(2)] = addr->IsValid() ? addr->DataAddr().GetObjectID() : 0;
        }
      });
    } else if (command == kDSGroupRefresh) {
      TCellWriteStream stream;
      // The source numbers are nested in field 1; Enter and Leave have to stay paired around the
      // loop.
      request.Enter(1);
      for (uint32_t i = 1; i <= request.GetFieldCount(0); ++i) {
        const int32_t n = request.GetInt(i);
        // Each source adds its number and then its selection, in the order of the request, so the
        // number tells whose rows follow.
        WriteStreamInt(stream, n);
        auto selection = std::make_unique<TDSSelection>();
        const std::vector<uint32_t> rows = RowsOf(n);
        selection->SetRowCount(static_cast<int32_t>(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r)
          selection->GetRow(static_cast<int32_t>(r)).Main().SetAddr(TOMDObjAddr::Create(rows[r]));
        selection->Rights = 7;
        // One counter serves all sources, so each selection gets a higher number than those before
        // it.
        selection->SequenceNumber = ++sequence;
        selection->WriteTo(stream);
        selections.push_back(std::move(selection));
      }
      request.Leave();
      reply->SetCell(1, stream.ExtractCell());
    }
  }
};

inline TTreeGalleryWorld& TreeGalleryWorld() {
  // The initializer runs once, on first use. The world is not deleted, so the raw pointers held by
  // the handlers and the session stay valid until the program ends.
  static TTreeGalleryWorld* world = [] {
    // The signals and the global class list are started only if the host program has not started
    // them already.
    if (!AppSignals()) InitAppSignals();
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    StartFormLoadOptionsUnit();
    RegisterTreeTemplateClasses();
    RegisterTreePages();
    auto* w = new TTreeGalleryWorld();
    w->transport = std::make_unique<TClientCoreTransport>(nullptr);
    w->transport->SetLocal(true);
    w->transport->RegisterHandler("SrvDSGroup", [w](int32_t c, TObjMaker& r, TObjMaker* reply) { w->Call(c, r, reply); });
    w->group = std::make_unique<TDSClGroup>(nullptr);
    w->group->SetTransport(w->transport.get());
    w->session.Group = w->group.get();
    // Groups 3 and 4 lie in group 1; goods 11 and 12 lie in 3, 13 in 4 and 14 in 2. Ids must not
    // repeat across the two classes, since Find looks by id alone.
    w->store = {{1, 7, 0, "Канцелярия", ""},          {2, 7, 0, "Бумага", ""},
                {3, 7, 1, "Ручки", ""},               {4, 7, 1, "Карандаши", ""},
                {11, 8, 3, "Ручка шариковая", "12,50"}, {12, 8, 3, "Ручка гелевая", "35,00"},
                {13, 8, 4, "Карандаш HB", "8,90"},     {14, 8, 2, "Бумага А4", "420,00"}};
    return w;
  }();
  return *world;
}

// Shows the name (column 0) or the price (column 1) of the object at its row.
class TTreeGalleryPart : public TDPCustomText {
  KX_CLASS(TTreeGalleryPart, TDPCustomText)
 public:
  explicit TTreeGalleryPart(platform::TComponent* owner) : TDPCustomText(owner) {}
  std::unique_ptr<TAtomVal> CreateValue() override {
    return std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(), nullptr);
  }
  void GetText(std::string& text) override {
    text.clear();
    TClDataSource* ds = GetDataSource();
    // The text stays empty without a source, for a row outside the held ones, for a row without an
    // address and for an id the store does not have.
    if (!ds || RowIndex() < 0 || RowIndex() >= ds->Selection().GetHeldRowCount()) return;
    const TOMDObjAddr* addr = ds->Selection().GetRow(RowIndex()).Main().GetAddr();
    const TTreeGalleryObject* o = addr ? TreeGalleryWorld().Find(addr->DataAddr().GetObjectID()) : nullptr;
    if (o) text = platform::Utf8ToCp1251(Price ? o->Price : o->Name);
  }
  bool Price = false;
};

// The price kind (a class of its own, so that the copies a group makes keep it).
class TTreeGalleryPricePart : public TTreeGalleryPart {
  KX_CLASS(TTreeGalleryPricePart, TTreeGalleryPart)
 public:
  explicit TTreeGalleryPricePart(platform::TComponent* owner) : TTreeGalleryPart(owner) { Price = true; }
};

inline std::unique_ptr<TDPTextField> TreeGalleryField(bool price) {
  auto field = std::make_unique<TDPTextField>(nullptr);
  if (price) field->SetDataPart(std::make_unique<TTreeGalleryPricePart>(nullptr));
  else field->SetDataPart(std::make_unique<TTreeGalleryPart>(nullptr));
  if (price) field->TextOptions().SetTextStyle(tsVertAlignCenter | tsHorizAlignRight | tsEllipsis);
  return field;
}

// The tree entity of the pages over a control in the view; run mode when asked.
inline TDPTreeCustom* BuildGalleryTree(platform::TWinControl* view, bool run) {
  TTreeGalleryWorld& w = TreeGalleryWorld();
  // The session is shared, so this replaces the mode set by a page built earlier.
  w.session.RunMode = run;
  auto directory = std::make_unique<TDSDirectory>();
  std::vector<TClDataSource*> sources;
  const std::pair<const char*, int32_t> defs[] = {{"Группы товаров", 7}, {"Товары", 8}};
  for (auto& [name, cls] : defs) {
    TClDataSource* ds = w.group->CreateClientDataSource();
    ds->SetName(platform::Utf8ToCp1251(name));
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(cls));
    ds->SetIsList(true);
    // Indexes start at 1: groups get 1 and goods get 2, the numbers given to SetDSIndex below.
    ds->SetDirectoryIndex(static_cast<int32_t>(sources.size()) + 1);
    ds->SetDirectory(directory.get());
    sources.push_back(ds);
  }
  TDSLink* link = sources[1]->CreateLink();
  // Ties goods to their group through attribute 4 of class 8, the id RowsOf compares with Ref; the
  // two have to change together.
  link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(8, 4, 0));
  link->SetMaster(sources[0]);
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  auto groups = std::make_unique<TDPTreeItemDSList>(nullptr);
  groups->SetDSIndex(1);
  // Attribute 3 of class 7 is the parent reference, the id that makes RowsOf list sub-groups
  // instead of the top list.
  groups->SetRecursiveRef(std::make_unique<TOMAttrAddr>(7, 3, 0));
  groups->AddField(TreeGalleryField(false));
  auto goods = std::make_unique<TDPTreeItemDSList>(nullptr);
  goods->SetDSIndex(2);
  goods->AddField(TreeGalleryField(false));
  goods->AddField(TreeGalleryField(true));
  // The template is moved together from the inside out, so an item needs its fields before this
  // step: the local pointer is empty afterwards.
  groups->AddChild(std::move(goods));
  root->AddChild(std::move(groups));
  if (!run) {
    auto label = std::make_unique<TDPTreeItemLabel>(nullptr);
    label->Text = "Прочее"_cp;
    root->AddChild(std::move(label));
  }
  auto* tree = new TDPTreeCustom(view);
  tree->SetSession(&w.session);
  tree->SetDirectory(std::move(directory));
  auto* control = new TKxTree(view);
  control->SetParent(view);
  control->SetBounds(10, 10, kTreePageW - 20, kTreePageH - 20);
  control->SetVisible(true);
  tree->SetTreeControl(control);
  for (const char* caption : {"Наименование", "Цена"}) {
    auto column = std::make_unique<TDPTreeColumn>();
    column->Text().SetText(platform::Utf8ToCp1251(caption));
    // The price column takes 100 and the name 460 - 140 = 320, together 420 of the control's 440.
    // The string_view makes this a comparison of characters, not of pointers.
    column->Width = std::string_view(caption) == "Цена" ? 100 : kTreePageW - 140;
    tree->Columns().Add(std::move(column));
  }
  tree->SetColumnsVisible(true);
  tree->SetRootTemplate(std::move(root));
  tree->UpdateHint();
  // Requested last, when the template, control and columns are in place to take the rows.
  for (TClDataSource* ds : sources) ds->RequestRefresh();
  return tree;
}

inline void BuildTreeRunPage(platform::TWinControl* view) {
  TDPTreeCustom* tree = BuildGalleryTree(view, true);
  TKxCustomTree* control = tree->TreeControl();
  // Pending messages run before the items are read; if the tree is still empty, the page stays
  // without expansion or selection.
  platform::Application->ProcessMessages();
  if (control->Items().Count() == 0) return;
  TKxCustomTreeItem* first = control->Items().GetItem(0);
  first->SetExpanded(true);
  if (first->GetCount() > 0) {
    // In store order the first group is 1, its first sub-group is 3 and child 1 of that is good
    // 12. Each count is read after its parent is expanded.
    TKxCustomTreeItem* sub = first->GetChild(0);
    sub->SetExpanded(true);
    if (sub->GetCount() > 1) control->SelectItem(sub->GetChild(1));
  }
}

inline void BuildTreeDesignPage(platform::TWinControl* view) { BuildGalleryTree(view, false); }

inline void BuildTreeContentsPage(platform::TWinControl* view) {
  TDPTreeCustom* tree = BuildGalleryTree(view, false);
  // The tree is here only to feed the property panel, so its own control is hidden.
  tree->TreeControl()->SetVisible(false);
  ShowDesignGalleryPage<TTreePropPanel>(DesignGalleryDesktop(view), tree);
}

}  // namespace kx::gallery
