/*
 * Describes failed work as an exception whose texts are rebuilt from its fields when one of them
 * changes. A setter stores its value and calls Changed, which goes through Rebuild to BuildMessage
 * and then BuildFullText; each descendant overrides one of these two steps. Their order matters,
 * because the full text starts from text_, which the uniqueness error replaces while it builds its
 * message. The update lock is shared: callers raise it to group several changes, and Rebuild
 * raises it while it works.
 */
#include "engine/transact_error.h"

#include <exception>
#include <optional>
#include <utility>

#include "engine/session_context.h"
#include "foundation/format.h"
#include "platform/scope_exit.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// The name of the type of the object the address names, read through an object view in the calling
// thread's session (empty when the view has no type). None when the object is not an address or its
// view cannot be opened; a failure is logged: describing an error must not raise another one.
std::optional<std::string> ObjectTypeName(const TAtomValue& object) {
  const auto* address = dynamic_cast<const TAtomDataAddr*>(&object);
  if (!address) return std::nullopt;
  try {
    std::unique_ptr<TStructVal> view = TStructVal::CreateByAddr(*address);
    if (!view) return std::nullopt;
    TType* type = view->Type;
    // A view without a type of its own gets one from the data engine's declaration, looked up by
    // the view's IDT.
    if (!type && ThreadContext->DataEngine) {
      if (TDeclaration* declaration = ThreadContext->DataEngine->GetDeclaration())
        type = declaration->GetTypeOrNone(view->GetIDT());
    }
    return GetTypeName(type);
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kTransactErrorLogChannel, std::string("ObjectTypeName: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace

// ---- ETransactError ----

ETransactError::ETransactError(std::string text) : ETransactError(std::move(text), nullptr, nullptr, 0, false) {}

ETransactError::ETransactError(std::string text, std::unique_ptr<TAtomValue> object, TAttr* attr, int32_t element,
                               bool quiet)
    : ETransactError(TDeferBuild{}, std::move(text), std::move(object), attr, element, quiet) {
  // Virtual calls made here reach only this class's own versions, so a descendant built through
  // this constructor would miss its override. Descendants use the TDeferBuild constructor and call
  // Rebuild themselves.
  Rebuild();
}

ETransactError::ETransactError(TDeferBuild, std::string text, std::unique_ptr<TAtomValue> object, TAttr* attr,
                               int32_t element, bool quiet)
    : EKxException(std::string(), quiet),
      attr_(attr),
      object_(std::move(object)),
      element_(element),
      text_(std::move(text)) {}

// Takes the finished texts over without a rebuild. The lock count is copied as well, so a copy
// made between BeginUpdate and EndUpdate needs an EndUpdate of its own before its setters rebuild
// again.
ETransactError::ETransactError(const ETransactError& other)
    : EKxException(other),
      attr_(other.attr_),
      object_(TAtomValue::Clone(other.object_.get())),
      element_(other.element_),
      text_(other.text_),
      updateLock_(other.updateLock_),
      fullText_(other.fullText_) {}

ETransactError::~ETransactError() = default;

void ETransactError::SetAttr(TAttr* attr) {
  attr_ = attr;
  Changed();
}

void ETransactError::SetText(std::string text) {
  text_ = std::move(text);
  Changed();
}

void ETransactError::SetObject(std::unique_ptr<TAtomValue> object) {
  object_ = std::move(object);
  Changed();
}

void ETransactError::SetElement(int32_t element) {
  element_ = element;
  Changed();
}

// After two BeginUpdate calls the first EndUpdate goes from 2 to 1 and builds nothing; the second
// reaches 0 and rebuilds. A call with the lock already at 0 keeps it there and still rebuilds.
void ETransactError::EndUpdate() {
  if (updateLock_ > 0) --updateLock_;
  Changed();
}

void ETransactError::Changed() {
  if (updateLock_ <= 0) Rebuild();
}

void ETransactError::Rebuild() {
  if (updateLock_ > 0) return;
  ++updateLock_;
  // Runs on an exception too; otherwise a failed build would leave the lock raised and later
  // setters would change no text.
  auto unlock = ScopeExit([&] { --updateLock_; });
  BuildMessage();
  BuildFullText();
}

void ETransactError::BuildMessage() { Message = text_; }

void ETransactError::BuildFullText() {
  std::string full = text_;
  if (object_) {
    full += kObjectPartText;
    full += object_->GetText();
    // ObjectTypeName uses ThreadContext without testing it, so this test has to come first.
    if (ThreadContext) {
      if (std::optional<std::string> typeName = ObjectTypeName(*object_)) {
        full += kTypePartText;
        full += *typeName;
      }
    }
  }
  if (attr_) {
    full += kAttrPartText;
    full += attr_->GetCaption();
    // The element is shown only under an attribute: text "T", caption "A" and element 2 give "T /
    // атрибут = A / элемент = 2", while element 2 without an attribute adds nothing.
    if (element_ != 0) {
      full += kElementPartText;
      full += std::to_string(element_);
    }
  }
  fullText_ = std::move(full);
}

// ---- ETransactValueDomain ----

ETransactValueDomain::ETransactValueDomain(std::string domainText, std::unique_ptr<TAtomValue> object, TAttr* attr,
                                           int32_t element, bool quiet)
    : ETransactError(TDeferBuild{}, std::string(kDomainMismatchText), std::move(object), attr, element, quiet),
      domainText_(std::move(domainText)) {
  // Only now is domainText_ filled and the override of BuildFullText reachable.
  Rebuild();
}

void ETransactValueDomain::BuildFullText() {
  ETransactError::BuildFullText();
  SetFullText(FullText() + " / " + domainText_);
}

// ---- TTR_List_Unique_Violation ----

TTR_List_Unique_Violation::TTR_List_Unique_Violation(std::unique_ptr<TAtomValue> key,
                                                     std::unique_ptr<TAtomValue> otherValue, bool quiet)
    : ETransactError(TDeferBuild{}, std::string(), nullptr, nullptr, 0, quiet) {
  // With no attribute yet, both setters build the repeat text; a later SetAttr rebuilds and brings
  // in the type and key.
  SetKey(std::move(key));
  SetOtherValue(std::move(otherValue));
}

TTR_List_Unique_Violation::TTR_List_Unique_Violation(const TTR_List_Unique_Violation& other)
    : ETransactError(other),
      key_(TAtomValue::Clone(other.key_.get())),
      otherValue_(TAtomValue::Clone(other.otherValue_.get())) {}

void TTR_List_Unique_Violation::SetKey(std::unique_ptr<TAtomValue> key) {
  key_ = std::move(key);
  Changed();
}

void TTR_List_Unique_Violation::SetOtherValue(std::unique_ptr<TAtomValue> otherValue) {
  otherValue_ = std::move(otherValue);
  Changed();
}

void TTR_List_Unique_Violation::BuildMessage() {
  if (GetAttr() && key_) {
    Message = Format(kListValueExistsFmt, {GetTypeName(GetAttr()->GetValueType()), key_->GetText()});
  } else {
    Message = std::string(kListValueRepeatText);
  }
  // BuildFullText runs next and starts from text_, so the message has to be stored there first.
  SetTextQuietly(Message);
}

}  // namespace kx
