#pragma once
// A list held in process standing for the server half of a list data source: items with a name, an
// in-stock flag and a price, a window of the data source's size, navigation by the four modes, a filter
// by a name prefix, sorting by name, modification modes and deleting, and scroll maps when the window
// moves by less than its rows. TGridListServer answers the client group's calls for it; the data parts
// here read and write its items by the rows of the selection. Shared by the grid's tests and benchmark.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cell_streams.h"
#include "objmodel/om_addresses.h"
#include "objmodel/value_views.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/data_part.h"
#include "scenario/ds_commands.h"
#include "scenario/ds_selection_stream.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx::test {

// The list itself: what the "server" holds.
struct TGridListModel {
  struct TItem {
    std::string Name;
    bool InStock = false;
    long double Price = 0;
  };
  std::vector<TItem> Items;
  int32_t Top = 0;      // the window's first row, in the visible order
  int32_t Current = 0;  // the current row, in the visible order
  std::string Filter;   // a name prefix; empty: none
  bool Descending = false;
  bool Sorted = false;
  const void* SortedBy = nullptr;  // the part the list is sorted by
  uint8_t Rights = kSelCanCreate | kSelCanModify | kSelCanDelete;
  uint8_t ModifyMode = 0;
  bool ScrollMaps = true;
  int32_t LastTop = -1, LastRows = -1;
  std::vector<std::vector<int32_t>> Commands;  // command and its integer arguments
  int32_t Navigates() const {
    return static_cast<int32_t>(std::count_if(Commands.begin(), Commands.end(), [](auto& c) { return c[0] == 7; }));
  }

  // The item indices in the visible order.
  std::vector<int32_t> Visible() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < static_cast<int32_t>(Items.size()); ++i)
      if (Filter.empty() || Items[static_cast<size_t>(i)].Name.rfind(Filter, 0) == 0) out.push_back(i);
    if (Sorted)
      std::stable_sort(out.begin(), out.end(), [&](int32_t a, int32_t b) {
        const std::string &x = Items[static_cast<size_t>(a)].Name, &y = Items[static_cast<size_t>(b)].Name;
        return Descending ? x > y : x < y;
      });
    return out;
  }
  // The visible count and the item at a visible position; without a filter or sorting the list is read
  // in place (so that a window of a long list costs no pass over it).
  bool Plain() const { return Filter.empty() && !Sorted; }
  int32_t VisibleCount() const { return Plain() ? static_cast<int32_t>(Items.size()) : static_cast<int32_t>(Visible().size()); }
  void Clamp(int32_t window) {
    const int32_t n = VisibleCount();
    Current = std::clamp(Current, 0, std::max(0, n - 1));
    if (Current < Top) Top = Current;
    if (Current >= Top + window) Top = Current - window + 1;
    Top = std::clamp(Top, 0, std::max(0, n - window));
  }
  void Navigate(int32_t code, int32_t distance, int32_t window) {
    const int32_t n = VisibleCount();
    switch (code) {
      case 0: Current += distance; break;
      case 1: Current += distance * window; Top += distance * window; break;
      case 2: Current = distance < 0 ? 0 : n - 1; break;
      case 3: {
        Top = std::clamp(Top + distance, 0, std::max(0, n - window));
        Current = std::clamp(Current, Top, Top + window - 1);
        break;
      }
      default: break;
    }
    Clamp(window);
  }
  void Build(TDSSelection& s, int32_t window) {
    Clamp(window);
    const std::vector<int32_t> visible = Plain() ? std::vector<int32_t>() : Visible();
    const int32_t n = VisibleCount();
    const int32_t rows = std::min(window, n - Top);
    s.SetRowCount(rows);
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t item = Plain() ? Top + r : visible[static_cast<size_t>(Top + r)];
      s.GetRow(r).Main().SetAddr(TOMDObjAddr::Create(static_cast<uint32_t>(1000 + item)));
    }
    s.CurrentRow = Current - Top;
    s.ListPosition = Current;
    s.ListLength = n;
    s.Filtered = Filter.empty() ? 0 : 1;
    s.Navigation = static_cast<uint8_t>((Top > 0 ? kSelHasBefore : 0) | (Top + rows < n ? kSelHasAfter : 0) |
                                        (Current > 0 ? kSelCanGoBack : 0) | (Current < n - 1 ? kSelCanGoForward : 0));
    s.Rights = Rights;
    s.ModifyMode = ModifyMode;
    const int32_t shift = LastTop - Top;
    if (ScrollMaps && LastRows == rows && LastTop >= 0 && shift != 0 && std::abs(shift) < rows) {
      auto map = std::make_unique<TDSScrollMap>();
      map->SetRowCount(rows);
      map->Shift(0, shift);
      s.SetScrollMap(std::move(map));
    }
    LastTop = Top;
    LastRows = rows;
  }
  // The item a selection row shows.
  static int32_t ItemOf(const TDSSelection& s, int32_t row) {
    if (row < 0 || row >= s.GetHeldRowCount()) return -1;
    const TOMDObjAddr* addr = const_cast<TDSSelection&>(s).GetRow(row).Main().GetAddr();
    return addr ? static_cast<int32_t>(addr->DataAddr().GetObjectID()) - 1000 : -1;
  }
};

// The row a part reads: the current one while it follows, else its row index.
inline int32_t GridTestPartRow(const TCustomDataPart& part) {
  const TClDataSource* ds = part.GetDataSource();
  if (!ds) return -1;
  return part.FollowCurrentRow() ? const_cast<TClDataSource*>(ds)->Selection().CurrentRow : part.RowIndex();
}

// The name (or, with Price, the price) of the item its row shows; sortable, filterable, editable.
class TGridTestNamePart : public TDPCustomText {
  KX_CLASS(TGridTestNamePart, TDPCustomText)
 public:
  explicit TGridTestNamePart(platform::TComponent* owner) : TDPCustomText(owner) {}
  std::unique_ptr<TAtomVal> CreateValue() override {
    std::unique_ptr<TAtomValue> atom;
    if (Price) atom = std::make_unique<TAtomFloat>();
    else atom = std::make_unique<TAtomString>();
    auto value = std::make_unique<TAtomVal>(std::move(atom), nullptr);
    Fill(*value);
    return value;
  }
  void ReadValue() override {
    if (CurrentValue()) Fill(*CurrentValue());
  }
  void Fill(TAtomVal& value) {
    ++Fills;
    const int32_t item = TGridListModel::ItemOf(GetDataSource()->Selection(), GridTestPartRow(*this));
    TAtomValue* atom = value.GetValue();
    if (item < 0) {
      TAtomValue::Clear(atom);
      return;
    }
    const auto& entry = Model->Items[static_cast<size_t>(item)];
    if (auto* f = dynamic_cast<TAtomFloat*>(atom)) f->SetValue(entry.Price);
    else static_cast<TAtomString*>(atom)->SetValue(entry.Name);
  }
  void WriteValue() override {
    const int32_t item = TGridListModel::ItemOf(GetDataSource()->Selection(), GridTestPartRow(*this));
    std::string text;
    GetText(text);
    Writes.push_back(text);
    if (item >= 0 && !Price) Model->Items[static_cast<size_t>(item)].Name = text;
    TOMAttrAddr attr;
    attr.IDT = 1;
    TCellPtr cell(MakeStrCell(text));
    GetDataSource()->SetAttrValue(attr, cell.get(), false, 0);
  }
  bool CanEdit() const override { return Editable; }
  bool CanSort() const override { return true; }
  bool IsSorted() const override { return Model->Sorted && Model->SortedBy == this; }
  void Sort(bool on) override {
    Model->Sorted = on;
    Model->SortedBy = this;
    GetDataSource()->SetInvertList(false);
    GetDataSource()->RequestRefresh();
  }
  bool CanFilter() const override { return true; }
  bool Filter(std::string_view text) override {
    Model->Filter = std::string(text);
    Model->Top = Model->Current = 0;
    GetDataSource()->RequestRefresh();
    return !Model->Visible().empty();
  }
  bool IsFiltered() const override { return !Model->Filter.empty(); }
  void ClearFilter() override {
    Model->Filter.clear();
    GetDataSource()->RequestRefresh();
  }
  void GetTemplate(std::string& text) const override { text = Template; }

  TGridListModel* Model = nullptr;
  bool Editable = true;
  bool Price = false;
  std::string Template;
  std::vector<std::string> Writes;
  int32_t Fills = 0;
};

// The in-stock flag of the row's item; its text is "true" or "false" (another text was typed).
class TGridTestStockPart : public TCustomDataPart {
  KX_CLASS(TGridTestStockPart, TCustomDataPart)
 public:
  using TCustomDataPart::TCustomDataPart;
  std::unique_ptr<TAtomVal> CreateValue() override {
    auto value = std::make_unique<TAtomVal>(std::make_unique<TAtomLogic>(false), nullptr);
    Fill(*value);
    return value;
  }
  void ReadValue() override {
    if (CurrentValue()) Fill(*CurrentValue());
  }
  void Fill(TAtomVal& value) {
    const int32_t item = TGridListModel::ItemOf(GetDataSource()->Selection(), GridTestPartRow(*this));
    if (auto* logic = dynamic_cast<TAtomLogic*>(value.GetValue()))
      logic->SetValue(item >= 0 && Model->Items[static_cast<size_t>(item)].InStock);
  }
  void GetText(std::string& text) override { text = UseOverride ? TextOverride : (Read() ? "true" : "false"); }
  void SetText(std::string_view text) override {
    UseOverride = false;
    Texts.emplace_back(text);
    const int32_t item = TGridListModel::ItemOf(GetDataSource()->Selection(), GridTestPartRow(*this));
    if (item >= 0) Model->Items[static_cast<size_t>(item)].InStock = text == "true";
  }
  bool Read() {
    const auto* logic = dynamic_cast<const TAtomLogic*>(TAtomVal::GetValue(GetValue()));
    return logic && logic->GetValue();
  }
  bool CanEdit() const override { return true; }

  TGridListModel* Model = nullptr;
  bool UseOverride = false;
  std::string TextOverride;  // the text the part answers while UseOverride is set
  std::vector<std::string> Texts;
};

// The transport, the client group and one client data source whose twin is the model.
class TGridListServer {
 public:
  TGridListServer() {
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->SetLocal(true);
    transport->RegisterHandler("SrvDSGroup", [this](int32_t command, TObjMaker& request, TObjMaker* reply) {
      Group(command, request, reply);
    });
    group = std::make_unique<TDSClGroup>(nullptr);
    group->SetTransport(transport.get());
    ds = group->CreateClientDataSource();
  }
  ~TGridListServer() {
    group.reset();
    transport.reset();
  }
  TGridListServer(const TGridListServer&) = delete;
  TGridListServer& operator=(const TGridListServer&) = delete;

  void Group(int32_t command, TObjMaker& request, TObjMaker* reply) {
    if (command == kDSGroupCreate) {
      const int32_t n = request.GetInt(1);
      transport->RegisterHandler("TSrvDataSource" + std::to_string(n), [this](int32_t c, TObjMaker& r, TObjMaker*) {
        std::vector<int32_t> entry{c};
        for (uint32_t i = 1; i <= std::min<uint32_t>(2, r.GetFieldCount(0)); ++i) {
          const TCell* cell = r.GetCell(i);
          if (cell && GetCellType(cell) == CELL_INT) entry.push_back(r.GetInt(i));
          else if (cell && GetCellType(cell) == CELL_BOOL) entry.push_back(r.GetBool(i) ? 1 : 0);
          else entry.push_back(-1);
        }
        model.Commands.push_back(entry);
        const int32_t window = static_cast<int32_t>(ds->GetWindowSize());
        if (c == 7) model.Navigate(r.GetInt(1), r.GetInt(2), std::max(1, window));
        if (c == 8) model.ModifyMode = static_cast<uint8_t>(r.GetInt(1));
        if (c == 9) model.ModifyMode = 0;
        if (c == 11 && !model.Items.empty()) {
          const std::vector<int32_t> visible = model.Visible();
          model.Items.erase(model.Items.begin() + visible[static_cast<size_t>(model.Current)]);
        }
      });
    } else if (command == kDSGroupRefresh) {
      TCellWriteStream stream;
      request.Enter(1);
      for (uint32_t i = 1; i <= request.GetFieldCount(0); ++i) {
        WriteStreamInt(stream, request.GetInt(i));
        TDSSelection selection;
        model.Descending = ds->GetInvertList();
        if (Doctor) Doctor(selection);
        else model.Build(selection, std::max(1, static_cast<int32_t>(ds->GetWindowSize())));
        selection.SequenceNumber = ++sequence;
        selection.WriteTo(stream);
        ++refreshes;
      }
      request.Leave();
      reply->SetCell(1, stream.ExtractCell());
    }
  }

  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TDSClGroup> group;
  TClDataSource* ds = nullptr;
  TGridListModel model;
  // Replaces the model's selection when set (damaged selections).
  std::function<void(TDSSelection&)> Doctor;
  int32_t sequence = 0;
  int32_t refreshes = 0;
};

}  // namespace kx::test
