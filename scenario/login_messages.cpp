/*
 * Routes the login's questions and errors to whichever message object is installed, falling back
 * to one that forwards to the controls' boxes. The slot owns the installed object, while the
 * fallback is a static that is never handed out for ownership.
 */
#include "scenario/login_messages.h"

#include "controls/message_box.h"
#include "controls/notices.h"

namespace kx {

namespace {

class TBoxLoginMessages : public TLoginMessages {
 public:
  bool Ask(std::string_view caption, std::string_view text) override { return ShowQuestion(caption, text, nullptr); }
  void ErrorNotice(std::string_view text, std::string_view caption) override { ShowErrorNotice(text, caption); }
  void ErrorBox(std::string_view text, std::string_view caption) override { ShowErrorBox(text, caption); }
};

std::unique_ptr<TLoginMessages>& LoginMessagesSlot() {
  static std::unique_ptr<TLoginMessages> messages;
  return messages;
}

}  // namespace

TLoginMessages& LoginMessages() {
  static TBoxLoginMessages boxes;
  TLoginMessages* installed = LoginMessagesSlot().get();
  return installed ? *installed : boxes;
}

// A reference taken earlier from LoginMessages() may point into the returned object, so it is good
// only while that object lives.
std::unique_ptr<TLoginMessages> SetLoginMessages(std::unique_ptr<TLoginMessages> messages) {
  std::unique_ptr<TLoginMessages> previous = std::move(LoginMessagesSlot());
  LoginMessagesSlot() = std::move(messages);
  return previous;
}

}  // namespace kx
