/*
 * Declines Russian full names and tells their sex through entry points looked up in a library
 * opened while the program runs. PadegLoadFrom fills one process-wide state, which PadegDecline
 * and PadegIsFemale read and PadegRelease empties. The members test PadegInitialised before either
 * call, so an absent library gives a plain fallback, while a failing call raises. Nothing here
 * locks the state, so loading and releasing must not overlap with reads.
 */
#include "functionals/padeg_funcs.h"

#include <memory>
#include <vector>

#include "foundation/errors.h"
#include "functionals/out_equal_funcs.h"
#include "functionals/out_member_tools.h"
#include "platform/dynamic_library.h"
#include "platform/kx_exception.h"

namespace kx {

namespace {

using TPadegDeclineEntry = int32_t (*)(const char* fio, int32_t grammaticalCase, char* buffer, int32_t* length);
using TPadegSexEntry = int32_t (*)(const char* text);
// A library that lacks an entry the call needs answers as an unknown error.
constexpr int32_t kPadegMissingEntry = -4;

// The two entry pointers lead into the library held by Handle and are valid only while it stays
// open. Either may be null even when Initialised is true.
struct TPadegState {
  std::unique_ptr<platform::TDynamicLibrary> Handle;
  bool Initialised = false;
  TPadegDeclineEntry FioPadegFSAS = nullptr;
  TPadegSexEntry GetSex = nullptr;
};

// A function-local static is built on first use, so callers do not depend on the order in which
// global objects are constructed.
TPadegState& Padeg() {
  static TPadegState state;
  return state;
}

[[noreturn]] void RaisePadegStatus(int32_t status) { throw Exception(std::string(PadegStatusText(status))); }

// Each caller runs its base FillDecl first, so the values set here replace those of the base. The
// class comes from the member itself, which lets the declension members and the sex member share
// this helper.
void FillPadegMemberDecl(const TOutgoingFunc& member, TFuncDecl& decl, std::string_view caption,
                         std::string_view description, std::string_view shortName) {
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FuncClass = &member.ClassType();
  SetOutMemberCaptions(d, caption, description, shortName);
  d.SourceType = 10;
  d.SkipsOldValue = 1;
  d.KindMask = 172;
}

}  // namespace

void PadegLoad() { PadegLoadFrom(platform::ProgramFolder()); }

// Releasing first means that a failed open leaves the state uninitialised with null entries, not
// pointing into the earlier library.
void PadegLoadFrom(const std::string& folder) {
  PadegRelease();
  TPadegState& s = Padeg();
  s.Handle = platform::TDynamicLibrary::OpenByFullPath(folder + "/" + platform::SharedLibraryFileName("padeg"));
  if (!s.Handle) return;
  // An absent entry does not fail the load here: its pointer stays null, and the call that needs
  // it raises the unknown error text.
  s.FioPadegFSAS = reinterpret_cast<TPadegDeclineEntry>(s.Handle->Symbol("GetFIOPadegFSAS"));
  s.GetSex = reinterpret_cast<TPadegSexEntry>(s.Handle->Symbol("GetSex"));
  // This entry is never called; its presence alone decides whether the library counts as usable.
  s.Initialised = s.Handle->Symbol("GetFIOPadeg") != nullptr;
  if (!s.Initialised) PadegRelease();
}

// The entries are cleared before the handle is dropped, since they would dangle once the library
// is unloaded. Calling it with nothing loaded does no harm.
void PadegRelease() {
  TPadegState& s = Padeg();
  s.Initialised = false;
  s.FioPadegFSAS = nullptr;
  s.GetSex = nullptr;
  s.Handle.reset();
}

bool PadegInitialised() { return Padeg().Initialised; }

void PadegCheck() {
  if (!Padeg().Initialised) throw Exception(std::string(kPadegNotInitialised));
}

// kPadegMissingEntry (-4) has no case of its own and takes the default text.
std::string_view PadegStatusText(int32_t status) {
  switch (status) {
    case -1: return kPadegBadCase;
    case -2: return kPadegBadSex;
    case -3: return kPadegBufferTooSmall;
    default: return kPadegUnknownError;
  }
}

std::string PadegDecline(std::string_view fullName, int32_t grammaticalCase) {
  PadegCheck();
  TPadegState& s = Padeg();
  if (!s.FioPadegFSAS) RaisePadegStatus(kPadegMissingEntry);
  // The library wants a zero-terminated string, which a string_view does not promise, hence the
  // copy.
  const std::string name(fullName);
  // The result may outgrow the name by 20 bytes, with one more for the terminator: a 30-byte name
  // gets a 51-byte buffer and an announced length of 50.
  std::vector<char> buffer(name.size() + 20 + 1, '\0');
  int32_t length = static_cast<int32_t>(name.size() + 20);
  // The length goes in as the room available and comes back as the size of the result, so it must
  // be checked before it is used.
  const int32_t status = s.FioPadegFSAS(name.c_str(), grammaticalCase, buffer.data(), &length);
  if (status < 0) RaisePadegStatus(status);
  // The library's length is trusted only within the buffer.
  if (length < 0 || static_cast<size_t>(length) > name.size() + 20) RaisePadegStatus(-3);
  return std::string(buffer.data(), static_cast<size_t>(length));
}

bool PadegIsFemale(std::string_view text) {
  PadegCheck();
  TPadegState& s = Padeg();
  if (!s.GetSex) RaisePadegStatus(kPadegMissingEntry);
  const int32_t sex = s.GetSex(std::string(text).c_str());
  // This test must precede the general one: -1 here means an undecided sex, while PadegStatusText
  // would report it as a bad case.
  if (sex == -1) return false;
  if (sex < 0) RaisePadegStatus(sex);
  return sex == 0;
}

// ---- the members ----

void TOutFunc_StrPadegFIOCustom::FillDecl(TFuncDecl& decl) const {
  TOutFunc_StrToStrCustom::FillDecl(decl);
  OutMemberDecl(decl).KindMask = 172;
}

// Testing first keeps PadegCheck inside PadegDecline from raising when there is no library.
// Negative statuses still pass out to the reader.
std::string TOutFunc_StrPadegFIOCustom::Transform(std::string_view text) const {
  return PadegInitialised() ? PadegDecline(text, CaseNumber()) : std::string(text);
}

int32_t TOutFunc_StrPadegFIOCustom::CaseNumber() const { RaiseAbstract("CaseNumber"); }

void TOutFunc_StrPadegFIOGenitive::FillDecl(TFuncDecl& decl) const {
  TOutFunc_StrPadegFIOCustom::FillDecl(decl);
  FillPadegMemberDecl(*this, decl, "ФИО в родительном падеже (Кого? Чего?)"_cp,
                      "Преобразует ФИО в родительный падеж. Пол определяется по отчеству."_cp, "FIO_Genetive");
}

void TOutFunc_StrPadegFIODative::FillDecl(TFuncDecl& decl) const {
  TOutFunc_StrPadegFIOCustom::FillDecl(decl);
  FillPadegMemberDecl(*this, decl, "ФИО в дательном падеже (Кому? Чему?)"_cp,
                      "Преобразует ФИО в дательный падеж. Пол определяется по отчеству."_cp, "FIO_Dative");
}

void TOutFunc_StrPadegFIOAccusative::FillDecl(TFuncDecl& decl) const {
  TOutFunc_StrPadegFIOCustom::FillDecl(decl);
  FillPadegMemberDecl(*this, decl, "ФИО в винительном падеже (Кого? Что?)"_cp,
                      "Преобразует ФИО в винительный падеж. Пол определяется по отчеству."_cp, "FIO_Accusative");
}

void TOutFunc_StrPadegFIOAblative::FillDecl(TFuncDecl& decl) const {
  TOutFunc_StrPadegFIOCustom::FillDecl(decl);
  FillPadegMemberDecl(*this, decl, "ФИО в творительном падеже (Кем? Чем?)"_cp,
                      "Преобразует ФИО в творительном падеже. Пол определяется по отчеству."_cp, "FIO_Ablative");
}

void TOutFunc_StrFIOGetSex::FillDecl(TFuncDecl& decl) const {
  // This class descends directly from the atom base, not from the declension base, so its kind
  // mask comes only from the helper below.
  TAtomOutgoingFunc::FillDecl(decl);
  FillPadegMemberDecl(*this, decl, "ФИО или Отчество мужское?"_cp,
                      "Определение пола по ФИО или отчеству. Возвращает true если мужчина."_cp, "FIO_Sex");
}

std::unique_ptr<TOutResult> TOutFunc_StrFIOGetSex::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  const std::string text = GetValString(request.StoredValue, std::string());
  // PadegIsFemale gives false for an undecided name, so the negation makes such a name male, the
  // same answer as without the library.
  const bool male = PadegInitialised() ? !PadegIsFemale(text) : true;
  return OwnedResult(NewResultLogic(*this, *request.Point, male));
}

}  // namespace kx
