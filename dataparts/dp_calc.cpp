/*
 * Computes a field's value from a formula over the attributes and variables of its data source.
 * Preparing the formula gives each resolved attribute operand a selection context in the data
 * source's list, and evaluation reads the operands through these contexts at the row TDPCalc has
 * set. The part passes its data source and context flag down, recomputes when a selection arrives,
 * and derives its value type from the formula's result class. A formula loaded from its stored
 * form is parsed again from its text once the data source is known, since only then can its
 * operands be resolved.
 */
#include "dataparts/dp_calc.h"

#include "controls/group_box.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/signals.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "objmodel/declaration.h"
#include "scenario/cl_data_source.h"
#include "scenario/ds_selection.h"
#include "scenario/om_value.h"
#include "scenario/sc_variables.h"
#include "values/component_saver.h"
#include "values/date_atoms.h"

namespace kx {

namespace {

// Gives none for a null pointer and for the plain items of a stored tree, so callers must test the
// result.
TClientValueItem* ClientItemOf(TCustomFormulaItem* item) { return dynamic_cast<TClientValueItem*>(item); }

// Every item of the tree, parents before children, left before right.
template <class F>
void ForEachCalcItem(TCustomFormulaItem* item, F&& visit) {
  // An explicit stack replaces recursion. The right child is pushed before the left so that the
  // left is popped first: for a + b * c the visit order is +, a, *, b, c. Missing children are
  // pushed as null and skipped.
  std::vector<TCustomFormulaItem*> pending{item};
  while (!pending.empty()) {
    TCustomFormulaItem* current = pending.back();
    pending.pop_back();
    if (!current) continue;
    visit(*current);
    pending.push_back(current->Right.get());
    pending.push_back(current->Left.get());
  }
}

// The atom of an object-model value held by a variable, or none.
const TAtomValue* CalcVarAtom(TOMValue& value) {
  // A variable whose value is not an atom view gives none, which EvaluateItem turns into an
  // evaluation error.
  const auto* atom = dynamic_cast<const TAtomVal*>(&value.GetValue());
  return atom ? atom->GetValue() : nullptr;
}

}  // namespace

// ---- TClientValueItem ----

TClientValueItem::TClientValueItem() = default;
TClientValueItem::~TClientValueItem() = default;

// ---- TClientValueFormula ----

TClientValueFormula::TClientValueFormula() = default;

TClientValueFormula::~TClientValueFormula() {
  // The contexts leave the data source's list with their items.
  Root.reset();
}

void TClientValueFormula::PrepareItem(TCustomFormulaItem& formulaItem) {
  if (!formulaItem.IsOperator()) {
    // Texts come from stored forms and designers: an operand that reads as nothing is refused here
    // rather than read as a literal or left without a value.
    const std::string& text = formulaItem.Text;
    const TCustomFormulaItem* parent = formulaItem.Parent;
    // Only the left side of a unary operator may be empty: in -x the operand stands on the right,
    // while an empty side of a binary operator is a syntax error.
    const bool unaryLeft = parent && parent->Operator && parent->Operator->Arity == kFormulaUnary &&
                           parent->Left.get() == &formulaItem;
    if (text.empty() && !unaryLeft) RaiseKxError(kDataFormulaSyntax);
    // The size test catches a lone quote, which is its own first and last character. "abc without
    // its closing quote is refused too, while "" passes as an empty literal.
    if (!text.empty() && text.front() == '"' && (text.size() < 2 || text.back() != '"')) RaiseKxError(kDataFormulaSyntax);
  }
  TClientValueItem* item = ClientItemOf(&formulaItem);
  // What an earlier preparation left is dropped before the base prepares the item again, so a
  // context or view made for a former reference cannot outlive it, even when the new operand is no
  // attribute.
  if (item) {
    item->Context.reset();
    item->View.reset();
  }
  TDataValueFormula::PrepareItem(formulaItem);
  if (!item) return;
  const auto* attr = dynamic_cast<const TOMAttrAddr*>(item->Ref.get());
  if (!attr) return;
  // The context takes ownership of its address, so it gets a copy and the item keeps its own
  // reference.
  auto address = std::make_unique<TOMAttrAddr>();
  address->Assign(*attr);
  // Without a data source the context is made outside any list; SetDataSource puts it into one
  // later.
  item->Context = std::make_unique<TAttrSelectionContext>(dataSource_ ? &dataSource_->Contexts() : nullptr,
                                                          std::move(address));
  item->Context->SetKind(contextFlag_);
  item->Context->SetCondition(static_cast<uint32_t>(item->OutFunc));
}

std::unique_ptr<TOMVarAddr> TClientValueFormula::FindVariable(std::string_view name) const {
  // The caller gets its own copy, so the formula holds no pointer into the data source's
  // variables. An unknown name and a missing data source both give none.
  const TOMVarAddr* address = dataSource_ ? dataSource_->Vars().FindByName(name) : nullptr;
  if (!address) return nullptr;
  auto copy = std::make_unique<TOMVarAddr>();
  copy->Assign(*address);
  return copy;
}

void TClientValueFormula::EvaluateItem(TCustomFormulaItem& formulaItem) {
  TClientValueItem* item = ClientItemOf(&formulaItem);
  // Operators and operands without a reference, such as literals, need no data source and are left
  // to the base. Only variables and attributes are read below.
  if (!item || item->IsOperator() || !item->Ref) {
    TDataValueFormula::EvaluateItem(formulaItem);
    return;
  }
  if (!dataSource_) RaiseKxError(kFormulaEvaluationError);
  if (const auto* var = dynamic_cast<const TOMVarAddr*>(item->Ref.get())) {
    const TAtomValue* atom = CalcVarAtom(dataSource_->GetVarValue(*var));
    if (!atom) RaiseKxError(kFormulaEvaluationError);
    item->SetValue(TAtomValue::Clone(atom));
    return;
  }
  // An attribute operand without its context is a stored one that did not resolve.
  if (!item->Context || !item->ValueClass) RaiseKxError(kFormulaEvaluationError);
  // The view is made once and reused by later evaluations, until PrepareItem drops it.
  if (!item->View) item->View = std::make_unique<TAtomVal>(item->ValueClass->Create(), nullptr);
  // RowIndex counts only when the current row is not followed. TDPCalc::ReadValue sets both fields
  // before it asks for the result.
  if (FollowCurrentRow)
    dataSource_->ReadValue(*item->Context, *item->View);
  else
    dataSource_->ReadValueAt(*item->Context, RowIndex, *item->View);
  const TAtomValue* atom = item->View->GetValue();
  // An attribute without an atom stops the evaluation here, so no operator receives a missing
  // operand from this branch.
  if (!atom) RaiseKxError(kFormulaEvaluationError);
  item->SetValue(TAtomValue::Clone(atom));
}

void TClientValueFormula::SetDataSource(TClDataSource* dataSource) {
  // Setting the same data source again changes nothing and does not repeat a failed parse.
  if (dataSource == dataSource_) return;
  dataSource_ = dataSource;
  std::unique_ptr<TOMAddr> classAddr;
  if (const TOMTypeAddr* source = dataSource ? dataSource->GetClassAddr() : nullptr) {
    auto copy = std::make_unique<TOMTypeAddr>();
    copy->Assign(*source);
    classAddr = std::move(copy);
  }
  // The class goes in before the stored text is parsed again below, because attribute names are
  // resolved against it. Without a data source the class becomes none.
  SetClassAddr(std::move(classAddr));
  // The existing contexts move to the new source's list, or out of any list when there is none, so
  // that they do not stay behind with the old source.
  for (TAttrSelectionContext* context : AttrContexts())
    context->SetOwnerList(dataSource ? &dataSource->Contexts() : nullptr);
  // A stored formula loaded before its data source was known could not resolve its attributes and kept
  // the stored tree: now that the class is known it is read again, so that it computes.
  if (storedTree_ && dataSource) ReparseStoredText();
}

void TClientValueFormula::ReparseStoredText() {
  // The text is copied first because Text is cleared before parsing. On failure the copy goes back
  // and storedTree_ is set again, so the next data source gets another try.
  const std::string text = Text;
  storedTree_ = false;
  if (text.empty()) return;
  Text.clear();
  try {
    SetText(text);
  } catch (const Exception&) {
    Text = text;
    storedTree_ = true;
  }
}

void TClientValueFormula::SetContextFlag(bool flag) {
  // The flag is kept as well as passed on: PrepareItem gives it to contexts made later, and the
  // loop brings the existing ones into line.
  contextFlag_ = flag ? 1 : 0;
  for (TAttrSelectionContext* context : AttrContexts()) context->SetKind(contextFlag_);
}

// The pointers belong to the items, so the list holds only until the tree is replaced or an item
// is prepared again. Use it at once and do not store it.
std::vector<TAttrSelectionContext*> TClientValueFormula::AttrContexts() const {
  std::vector<TAttrSelectionContext*> list;
  ForEachCalcItem(Root.get(), [&](TCustomFormulaItem& item) {
    if (TClientValueItem* client = ClientItemOf(&item); client && client->Context) list.push_back(client->Context.get());
  });
  return list;
}

void TClientValueFormula::LoadClientRecord(const TCell* record) {
  LoadFromRecord(record);
  // The stored tree is made of plain items: it is parsed again from its own text so that its operands
  // read the data source. When that fails (a reference vanished) the stored tree stays. Without a data
  // source there is no class to resolve the references in yet: the tree waits for SetDataSource.
  if (!dataSource_) {
    storedTree_ = !Text.empty();
    return;
  }
  ReparseStoredText();
}

// ---- TDPCalc ----

TDPCalc::TDPCalc(platform::TComponent* owner)
    : TCustomDataPart(owner), formula_(std::make_unique<TClientValueFormula>()) {}

TDPCalc::~TDPCalc() = default;

std::unique_ptr<TAtomVal> TDPCalc::CreateValue() { return std::make_unique<TAtomVal>(); }

void TDPCalc::GetText(std::string& text) {
  // A value made just now is read at once (GetValue only reads a value that exists).
  EnsureValue();
  const TAtomVal* value = GetValue();
  text = value ? value->GetText() : std::string();
}

void TDPCalc::GetSourceCaption(std::string& text) const { text = formula_->GetSourceText(); }

void TDPCalc::ReadValue() {
  TAtomVal* value = CurrentValue();
  if (!value) return;
  // The row must be set before GetResult, since the attribute operands read it during evaluation:
  // with following off and row 3, each of them is read at row 3.
  formula_->FollowCurrentRow = FollowCurrentRow() ? 1 : 0;
  formula_->RowIndex = RowIndex();
  const TAtomValue* result = formula_->GetResult();
  // The value gets a clone because the result still belongs to the formula.
  value->SetValue(TAtomValue::Clone(result));
}

void TDPCalc::DataSourceChanged(TClDataSource* old) {
  TCustomDataPart::DataSourceChanged(old);
  formula_->SetDataSource(GetDataSource());
  // The old connection is dropped before a new one is made, so the part hears one data source at a
  // time and a single arrival does not recompute it twice.
  if (HasConnections()) Connections()->DisconnectMethod(SignalMethod<&TDPCalc::SelectionArrived>(this));
  if (GetDataSource())
    Connections()->Connect(&GetDataSource()->SelectionArrivedSignal(), SignalMethod<&TDPCalc::SelectionArrived>(this));
}

// Operands may have new data once a selection has arrived, so the shown value is treated as
// changed.
void TDPCalc::SelectionArrived(platform::TComponent*, void*) { ValueChanged(); }

void TDPCalc::ContextFlagChanged() { formula_->SetContextFlag(ContextFlag()); }

void TDPCalc::Activate() {
  TCustomDataPart::Activate();
  formula_->SetContextFlag(ContextFlag());
}

void TDPCalc::KindCaption(std::string& text) const { text = kCalcKindCaption; }

void TDPCalc::KindDescription(std::string& text) const { text = kCalcKindDescription; }

const TClassInfo* TDPCalc::PropPanelClass() const { return &TDPCalcPropPanel::StaticClass(); }

void TDPCalc::SaveToMaker(TObjMaker& record) {
  TCustomDataPart::SaveToMaker(record);
  PCell formula = formula_->SaveToRecord();
  if (!formula) {
    // The empty formula: an empty record, which reads back as no formula.
    TObjMaker empty;
    empty.CreateNewObject(CELL_OBJECT, true, 0);
    formula = empty.ExtractObject(true);
  }
  TComponentSaver::StoreValue(record, kKeyFormula, formula);
}

void TDPCalc::LoadFromMaker(TObjMaker& record) {
  TCustomDataPart::LoadFromMaker(record);
  const TCell* formula = TComponentSaver::FindValue(record, kKeyFormula);
  // A record without the key leaves the formula as it was.
  if (!formula) return;
  if (GetCellType(formula) != CELL_OBJECT) RaiseKxError(Format(kDataPartRecordDamagedFmt, {std::string(kKeyFormula)}));
  // The block is checked before its fields are counted or loaded, because a stored record may be
  // damaged.
  CheckObjectBlock(formula, GetCellSize(formula));
  TObjMaker view(const_cast<PCell>(formula), false);
  // A record with no fields is the mark SaveToMaker writes for an empty formula, so it is loaded
  // as none.
  formula_->LoadClientRecord(view.GetFieldCount(0) == 0 ? nullptr : formula);
  UpdateValueType();
}

std::string TDPCalc::GetFormulaText() const { return formula_->GetSourceText(); }

void TDPCalc::SetFormulaText(std::string_view text) {
  formula_->SetText(text);
  // The type follows the new formula before Changed is called. During loading Changed is left out,
  // since reading a stored text is no edit.
  UpdateValueType();
  if (!Loading()) Changed();
}

void TDPCalc::UpdateValueType() {
  const TAtomClass* result = nullptr;
  try {
    // An empty formula has no root and therefore no type; its result class is not asked for.
    result = formula_->GetRoot() ? formula_->GetResultClass() : nullptr;
  } catch (const Exception&) {
    result = nullptr;  // a formula that does not compute has no type
  }
  SetValueType(TypeOfAtomClass(result));
}

const TType* TypeOfAtomClass(const TAtomClass* atomClass) {
  TOMMetaConstructor* constructor = atomClass ? GetMetaConstructor() : nullptr;
  TDeclaration* declaration = constructor ? constructor->CurrentDeclaration() : nullptr;
  if (!declaration) return nullptr;
  TTypes& types = declaration->Types();
  // InheritsFrom also accepts descendants, which take the type of their base. A class outside
  // these six gives none, as does a missing declaration.
  if (atomClass->InheritsFrom(TAtomLogic::Class)) return types.GetLogicType();
  if (atomClass->InheritsFrom(TAtomString::Class)) return types.GetStringType();
  if (atomClass->InheritsFrom(TAtomFloat::Class)) return types.GetNumberType();
  if (atomClass->InheritsFrom(TAtomDate::Class)) return types.GetDateType();
  if (atomClass->InheritsFrom(TAtomTime::Class)) return types.GetTimeType();
  if (atomClass->InheritsFrom(TAtomEvent::Class)) return types.GetEventType();
  return nullptr;
}

// ---- TDPCalcPropPanel ----

TDPCalcPropPanel::TDPCalcPropPanel(platform::TComponent* owner) : TDataPartPropPanel(owner) {
  SetEditBoxVisible(false);
  group_ = new TKxGroupBox(this);
  group_->SetParent(this);
  group_->Caption().SetText(kCalcFormulaCaption);
  group_->SetBounds(8, 8, 320, 160);
  // Without design dialogs there is no formula editor: the group stays empty, and LoadValues and
  // ApplyChanges leave the part's formula alone.
  if (IDesignDialogs* dialogs = DesignDialogs()) {
    formula_ = dialogs->CreateFormulaTextPanel(group_);
    if (formula_) {
      formula_->Panel().SetParent(group_);
      // Leaves a margin of 6 inside the 320 by 160 group: 6 + 308 = 314 across and 18 + 136 = 154
      // down.
      formula_->Panel().SetBounds(6, 18, 308, 136);
    }
  }
}

TDPCalcPropPanel::~TDPCalcPropPanel() = default;

void TDPCalcPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  auto* calc = dynamic_cast<TDPCalc*>(GetDataPart());
  if (!calc || !formula_) return;
  // The data source goes first, so the editor already has it when the formula text arrives.
  formula_->SetDataSource(calc->GetDataSource());
  formula_->SetText(calc->GetFormulaText());
}

void TDPCalcPropPanel::ApplyChanges() {
  TDataPartPropPanel::ApplyChanges();
  auto* calc = dynamic_cast<TDPCalc*>(GetDataPart());
  if (calc && formula_) calc->SetFormulaText(formula_->GetText());
}

}  // namespace kx
