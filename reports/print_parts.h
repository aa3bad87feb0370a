#pragma once
// The print parts of the paged print engine (reports/print_engine.h): each report entity that takes
// part (page, band, decoration, table, report field) owns one, made on the first request through the
// entity's paged print-part interface. A part's children follow its entity's children in order (each
// child entity's part, those without one passed over); a part without an entity keeps the children
// added to it.
//
// Printing a page: its parts prepare output items (one text item per panel, the table's rows one per
// data row), the items are laid out along X and then Y on the continuous plane (placing, growth,
// keep-together, page gaps), and the plane is cut into sheets at the page cells; the cut edges of a
// text item draw no frame line.
//
// Per-axis modes (bytes, 0 unless set): keep together (1: a part that would cross a printable end
// starts on the next page), grow (0 or 1: a panel grows with its content), shift (0 or 1: a part moves
// by the growth of the siblings that end before it).
//
// Parts are owned by their entities; items are owned by their job's tree. UI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "reports/print_engine.h"

namespace kx {

class TCustomScenarioEntity;
class TKxReportItem;
class TKxReportPageCustom;

inline constexpr std::string_view kTableHeaderRepeated = "Повтор заголовка в таблице"_cp;
inline constexpr std::string_view kTableFooterRepeated = "Повтор подвала в таблице"_cp;
inline constexpr std::string_view kTableLineRepeated = "Повтор строки в таблице"_cp;
inline constexpr std::string_view kTableForeignPart = "Недопустимый компонент в таблице"_cp;
inline constexpr std::string_view kTableLineMissing = "Строка в таблице не найдена"_cp;

class TRepPrintPartCustom : public TObject {
  KX_CLASS(TRepPrintPartCustom, TObject)

 public:
  // The owning entity (none for a part made on its own).
  explicit TRepPrintPartCustom(TCustomScenarioEntity* entity) : Entity(entity) {}
  // With an entity: the parts of its children now, in order; without: the parts added.
  int32_t GetChildCount();
  TRepPrintPartCustom* GetChild(int32_t index);
  // A child of a part without an entity (not owned).
  void AddChild(TRepPrintPartCustom* child) { children_.push_back(child); }
  virtual void Print(TRepPrintJobContext& context) = 0;

  TCustomScenarioEntity* Entity = nullptr;

 private:
  void CollectChildren();
  std::vector<TRepPrintPartCustom*> children_;
};

class TRPPCustom : public TRepPrintPartCustom {
  KX_CLASS(TRPPCustom, TRepPrintPartCustom)

 public:
  explicit TRPPCustom(TCustomScenarioEntity* entity) : TRepPrintPartCustom(entity) {}

  // Nothing here.
  void Print(TRepPrintJobContext& context) override { (void)context; }
  // Makes this part's output items under the parent item.
  virtual void Prepare(TRepPrintJobContext& context, TRPOutItemCustom& parent) = 0;
  // Lays the item out along the job's current axis.
  virtual void Layout(TRPJob& job, TRPOutItemCustom& item) = 0;
  virtual bool KeepsTogether(uint8_t axis) const { return KeepTogether[axis] == 1; }
  virtual bool Grows(uint8_t axis) const { return Grow[axis] <= 1; }
  virtual bool Shifts(uint8_t axis) const { return Shift[axis] <= 1; }
  // The item's minimum width and height: its size before layout.
  virtual TSize GetMinSize(const TRPOutItemCustom& item) const;

  // Sets the item's start along the job's axis to the (absolute) position and lays it out; a part that
  // keeps together moves to the next page's printable start when it would cross a printable end, before
  // and after its layout.
  void Place(TRPJob& job, TRPOutItemCustom& item, int32_t position);
  // The item's printable pieces along the job's axis, one per page it reaches (replacing those kept).
  void RegisterSpans(TRPJob& job, TRPOutItemCustom& item);
  void PrepareChildren(TRepPrintJobContext& context, TRPOutItemCustom& parent);
  // Places the item's children (fewer siblings wholly before them first), each moved by the largest
  // growth of the siblings ending before it; answers the largest growth at the item's end (>= 0).
  int32_t LayoutChildren(TRPJob& job, TRPOutItemCustom& item);

  // The report item this part prints: the entity's control (a page's is no report item); or the one set.
  virtual TKxReportItem* ReportItem() const;
  void SetReportItem(TKxReportItem* item) { reportItem_ = item; }

  std::array<uint8_t, 2> KeepTogether{};
  std::array<uint8_t, 2> Grow{};
  std::array<uint8_t, 2> Shift{};

 private:
  TKxReportItem* reportItem_ = nullptr;
};

// The part of a report page.
class TRPPPage : public TRPPCustom {
  KX_CLASS(TRPPPage, TRPPCustom)

 public:
  explicit TRPPPage(TCustomScenarioEntity* entity) : TRPPCustom(entity) {}

  // Prints the page into the context's TRPJob (made with a new header when there is none): prepares,
  // lays out along X then Y under the page's space, cuts the plane into sheets and adds them row by row,
  // left to right. A page without content gives its one empty sheet.
  void Print(TRepPrintJobContext& context) override;
  // A page item under the parent, with the children's items under it.
  void Prepare(TRepPrintJobContext& context, TRPOutItemCustom& parent) override;
  // Lays the children out; the page item keeps its extent.
  void Layout(TRPJob& job, TRPOutItemCustom& item) override;

  // The entity's page control, or the one set.
  TKxReportPageCustom* PageControl() const;
  void SetPageControl(TKxReportPageCustom* page) { page_ = page; }

 private:
  TKxReportPageCustom* page_ = nullptr;
};

// Panels: a text item with the report item's bounds and frame sides (a label's text and alignment too),
// the children's items under it.
class TRPPPanelCustom : public TRPPCustom {
  KX_CLASS(TRPPPanelCustom, TRPPCustom)

 public:
  explicit TRPPPanelCustom(TCustomScenarioEntity* entity) : TRPPCustom(entity) {}
  void Prepare(TRepPrintJobContext& context, TRPOutItemCustom& parent) override;
  // Lays the children out; a growing panel takes their largest growth at its end and is widened by the
  // page gaps it then crosses.
  void Layout(TRPJob& job, TRPOutItemCustom& item) override;

 protected:
  // The panel's own text item (with the report item's look), under the parent.
  TRPOutItemText& MakeTextItem(TRPOutItemCustom& parent);
};

// Line bands, decorations and report fields.
class TRPPPanel : public TRPPPanelCustom {
  KX_CLASS(TRPPPanel, TRPPPanelCustom)

 public:
  explicit TRPPPanel(TCustomScenarioEntity* entity) : TRPPPanelCustom(entity) {}
};

class TRPPTopRunTitle : public TRPPPanelCustom {
  KX_CLASS(TRPPTopRunTitle, TRPPPanelCustom)

 public:
  explicit TRPPTopRunTitle(TCustomScenarioEntity* entity) : TRPPPanelCustom(entity) {}
};

class TRPPBottomRunTitle : public TRPPPanelCustom {
  KX_CLASS(TRPPBottomRunTitle, TRPPPanelCustom)

 public:
  explicit TRPPBottomRunTitle(TCustomScenarioEntity* entity) : TRPPPanelCustom(entity) {}
};

// The main band.
class TRPPPagePanel : public TRPPPanelCustom {
  KX_CLASS(TRPPPagePanel, TRPPPanelCustom)

 public:
  explicit TRPPPagePanel(TCustomScenarioEntity* entity) : TRPPPanelCustom(entity) {}
};

// The first footer.
class TRPPPageFooter : public TRPPPanelCustom {
  KX_CLASS(TRPPPageFooter, TRPPPanelCustom)

 public:
  explicit TRPPPageFooter(TCustomScenarioEntity* entity) : TRPPPanelCustom(entity) {}
};

// A table's header: a table reserves its height before the rows while the flag is set.
class TRPPHeader : public TRPPPanelCustom {
  KX_CLASS(TRPPHeader, TRPPPanelCustom)

 public:
  explicit TRPPHeader(TCustomScenarioEntity* entity) : TRPPPanelCustom(entity) {}
  uint8_t Flag = 1;
};

class TRPPFooter : public TRPPPanelCustom {
  KX_CLASS(TRPPFooter, TRPPPanelCustom)

 public:
  explicit TRPPFooter(TCustomScenarioEntity* entity) : TRPPPanelCustom(entity) {}
  uint8_t Flag = 1;
};

// The part of a report table: a header, one row per report row of the table's data source, a footer,
// laid one after another along the table axis.
class TRPPLineTable : public TRPPPanelCustom {
  KX_CLASS(TRPPLineTable, TRPPPanelCustom)

 public:
  explicit TRPPLineTable(TCustomScenarioEntity* entity) : TRPPPanelCustom(entity) {}

  // Checks the child parts (a header, a footer, one row panel; anything else or a second of a kind
  // raises), starts a root data source's report rows, and prepares the header once, the row once per
  // report row and the footer once under the table's text item.
  void Prepare(TRepPrintJobContext& context, TRPOutItemCustom& parent) override;
  // Off the table axis: the children plainly. Along it: the header under an unlimited space (never cut),
  // then every other item in order from the header's end, page gaps skipped between them.
  void Layout(TRPJob& job, TRPOutItemCustom& item) override;
  bool Grows(uint8_t axis) const override { return (void)axis, true; }
  bool Shifts(uint8_t axis) const override { return (void)axis, false; }

  uint8_t TableAxis = kAxisX;
};

// The engine part of a report entity (page, band by its type, decoration, table with axis 1); none for
// other entities and a band of type rptNone. A report field makes its own panel part when created.
std::unique_ptr<TRPPCustom> CreatePagedPrintPart(TCustomScenarioEntity* entity);

}  // namespace kx
