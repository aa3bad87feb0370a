/*
 * Presents a stored value as text: through the point's mask, as part of a file name, or as a
 * number or date in words. Compute asks the member's ViewText for the text and wraps it in a new
 * string value. The two file-name members also take writes: they combine the written text with the
 * part of the old name they do not show, and put the result into the modifier. Declarations are
 * filled base first, so that a member's own settings win.
 */
#include "functionals/out_text_view_funcs.h"

#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "functionals/out_equal_funcs.h"
#include "functionals/out_member_tools.h"
#include "objmodel/impulses.h"
#include "objmodel/modifiers.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"
#include "values/number_words.h"
#include "values/templates.h"

namespace kx {

namespace {

constexpr uint8_t kTextViewKindMask = 188;
constexpr uint8_t kInWordsKindMask = 168;

// Leaves KindMask untouched: the in-words members keep the mask set by their base, while the
// others set theirs after this call.
void FillTextViewDecl(const TOutgoingFunc& member, TFuncDecl& decl, std::string_view caption,
                      std::string_view description, std::string_view shortName, uint8_t sourceType) {
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FuncClass = &member.ClassType();
  SetOutMemberCaptions(d, caption, description, shortName);
  d.SourceType = sourceType;
}

std::string StoredTextOf(const TCustomVal* stored) {
  return StoredHasData(stored) ? stored->GetText() : std::string();
}

// The result is a view into the argument, so the caller's text must outlive it.
// "C:\docs\report.v2.txt" gives "report.v2".
std::string_view FileNameWithoutExt(std::string_view path) {
  const std::string_view name = FileNameOfPath(path);
  return name.substr(0, name.size() - FileExtOfPath(name).size());
}

// The file-name writes: the old text and the written text, and the composed text stored as a new
// string value of the standard string type.
struct TFileNameWrite {
  std::string Old, New;
};

// Takes both texts as copies before anything is stored. The modifier's type is checked here, and
// StoreFileNameText relies on that.
TFileNameWrite FileNameWriteOf(TOutReverseExec& exec) {
  auto* modifier = dynamic_cast<TSingleModifier*>(exec.GetModifier());
  if (!modifier) RaiseAlgorithmError(kNotSingleModifier);
  auto* impulse = dynamic_cast<TSingleReverseImpulse*>(exec.Impulse);
  if (!impulse) RaiseIfElseError("SI is ...");
  return {StoredTextOf(modifier->GetOldValue()), StoredTextOf(impulse->Value)};
}

void StoreFileNameText(const TOutgoingFunc& member, TOutReverseExec& exec, std::string text) {
  if (!exec.Modification) RaiseKxError(kOutInvalidCall);
  // Not checked again: FileNameWriteOf must have run first on the same exec, as both ReverseExec
  // methods do.
  auto* modifier = dynamic_cast<TSingleModifier*>(exec.GetModifier());
  modifier->SetNewValue(NewAtomResultValue(member, *exec.Modification, TAtomString::CreateValue(text)));
}

}  // namespace

// A colon also ends the directory part, so "C:a.txt" gives "a.txt"; a forward slash does not. A
// path ending in a separator gives an empty name.
std::string_view FileNameOfPath(std::string_view path) {
  const size_t end = path.find_last_of("\\:");
  return end == std::string_view::npos ? path : path.substr(end + 1);
}

// Keeps the dot, and searches only the name, so the dot in "C:\v1.2\readme" is not taken for an
// extension. "a.tar.gz" gives ".gz", and ".profile" is all extension.
std::string_view FileExtOfPath(std::string_view path) {
  const std::string_view name = FileNameOfPath(path);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// ---- the base ----

std::unique_ptr<TOutResult> TOutFunc_TextViewCustom::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  // An empty text still becomes a string value, not a result without a view.
  return OwnedResult(
      NewAtomResultValue(*this, *request.Point, TAtomString::CreateValue(ViewText(*request.Point, request.StoredValue))));
}

std::string TOutFunc_TextViewCustom::ViewText(const TFuncPnt&, const TCustomVal*) const { RaiseAbstract("ViewText"); }

// ---- 50 ----

void TOutFunc_StrTemplate::FillDecl(TFuncDecl& decl) const {
  TOutFunc_TextViewCustom::FillDecl(decl);
  FillTextViewDecl(*this, decl, "По шаблону"_cp, "К хранимому значению применяется пользовательский шаблон"_cp,
                   "Custom исходящий функционал"_cp, 2);
  OutMemberDecl(decl).KindMask = kTextViewKindMask;
  OutMemberDecl(decl).SkipsOldValue = 1;
}

// An empty mask returns the stored text as it is; any other mask is applied even when that text is
// empty.
std::string TOutFunc_StrTemplate::ViewText(const TFuncPnt& point, const TCustomVal* stored) const {
  std::string text = StoredTextOf(stored);
  const std::string& templateText = point.GetIOMask();
  if (!templateText.empty()) text = FormatValueByMask(text, templateText);
  return text;
}

// ---- 92, 93 ----

void TOutFunc_StrFileNameWOExt::FillDecl(TFuncDecl& decl) const {
  TOutFunc_TextViewCustom::FillDecl(decl);
  FillTextViewDecl(*this, decl, "Имя файла без расширения"_cp,
                   "Возвращает строку, содержащую имя файла без расширения. Поддерживает реверс."_cp,
                   "FileNameWOExt", 2);
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.KindMask = kTextViewKindMask;
  d.AcceptsReverse = 1;
  d.ReadThroughOnReverse = 1;
}

std::string TOutFunc_StrFileNameWOExt::ViewText(const TFuncPnt&, const TCustomVal* stored) const {
  // The temporary text lives until the end of this statement, so the view must be copied into a
  // string within it.
  return std::string(FileNameWithoutExt(StoredTextOf(stored)));
}

// The old extension comes back with its dot: "report.txt" overwritten with "summary" stores
// "summary.txt".
void TOutFunc_StrFileNameWOExt::ReverseExec(TOutReverseExec& exec) {
  const TFileNameWrite write = FileNameWriteOf(exec);
  StoreFileNameText(*this, exec, write.New + std::string(FileExtOfPath(write.Old)));
}

void TOutFunc_StrFileNameExt::FillDecl(TFuncDecl& decl) const {
  TOutFunc_TextViewCustom::FillDecl(decl);
  FillTextViewDecl(*this, decl, "Расширение имени файла"_cp,
                   "Возвращает строку, содержащую расширение файла без точки. Поддерживает реверс."_cp,
                   "FileNameExt", 2);
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.KindMask = kTextViewKindMask;
  d.SkipsOldValue = 1;
  d.AcceptsReverse = 1;
  d.ReadThroughOnReverse = 1;
}

std::string TOutFunc_StrFileNameExt::ViewText(const TFuncPnt&, const TCustomVal* stored) const {
  const std::string text = StoredTextOf(stored);  // the extension is a view into it
  const std::string_view ext = FileExtOfPath(text);
  // The empty case is split off because substr(1) on an empty view throws.
  return std::string(ext.empty() ? ext : ext.substr(1));
}

void TOutFunc_StrFileNameExt::ReverseExec(TOutReverseExec& exec) {
  const TFileNameWrite write = FileNameWriteOf(exec);
  std::string text(FileNameWithoutExt(write.Old));
  // The dot is added here, as the view shows none: "report.txt" with "pdf" stores "report.pdf". An
  // empty write drops the dot too, leaving "report".
  if (!write.New.empty()) text += "." + write.New;
  StoreFileNameText(*this, exec, std::move(text));
}

// ---- 51 to 54 ----

void TOutFunc_InWordsCustom::FillDecl(TFuncDecl& decl) const {
  TOutFunc_TextViewCustom::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  // Clears the identity of this base; a member has to call it before setting its own class and
  // captions, or they are lost.
  d.FuncClass = nullptr;
  d.Caption.clear();
  d.Description.clear();
  d.KindMask = kInWordsKindMask;
}

void TOutFunc_NumInWords::FillDecl(TFuncDecl& decl) const {
  TOutFunc_InWordsCustom::FillDecl(decl);
  FillTextViewDecl(*this, decl, "Прописью"_cp, "Прописью целая часть числа ... 345,321 -> стриста цорок пять"_cp,
                   "Custom исходящий функционал"_cp, 14);
}

std::string TOutFunc_NumInWords::ViewText(const TFuncPnt&, const TCustomVal* stored) const {
  // Without this test an empty slot would count as 0 and be put into words.
  if (!StoredHasData(stored)) return std::string();
  return MoneyToWords(AsMoney(), ParamNumber(stored));
}

void TOutFunc_NumInWordsValuta::FillDecl(TFuncDecl& decl) const {
  // The parent's captions are set first and then replaced; the mask from the in-words base stays.
  TOutFunc_NumInWords::FillDecl(decl);
  FillTextViewDecl(*this, decl, "Прописью + рубли/копейки"_cp,
                   "Прописью... 345 -> стриста цорок пять рублей 00 копеек"_cp, "Custom исходящий функционал"_cp, 14);
}

void TOutFunc_DateInWords::FillDecl(TFuncDecl& decl) const {
  TOutFunc_InWordsCustom::FillDecl(decl);
  FillTextViewDecl(*this, decl, "Прописью / именительный падеж"_cp, "Прописью. 2006.12.11 -> 11 декабрь 2006 г."_cp,
                   "Custom исходящий функционал"_cp, 11);
}

std::string TOutFunc_DateInWords::ViewText(const TFuncPnt& point, const TCustomVal* stored) const {
  // 0 is the fallback for a slot without a date, so day number 0 also reads as empty text. Other
  // day numbers are repacked, and the point's exactness code goes along to the wording.
  const int32_t day = GetValDate(stored, 0);
  if (day == 0) return std::string();
  return DateToWords(DayNumberToPackedDate(day), GrammaticalCase(), point.GetExactnessCode());
}

void TOutFunc_DateInWordsGenitive::FillDecl(TFuncDecl& decl) const {
  TOutFunc_DateInWords::FillDecl(decl);
  FillTextViewDecl(*this, decl, "Прописью / родительный падеж"_cp, "Прописью. 2006.12.11 -> 11 декабря 2006 г."_cp,
                   "Custom исходящий функционал"_cp, 11);
}

}  // namespace kx
