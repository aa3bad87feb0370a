#pragma once
// TLoginMessages: the yes/no questions, error notices and error boxes of the login plugin, as one
// interface beside its dialogs (scenario/login_prompts.h). The default one shows the controls' modal
// boxes and notices; tests install scripted ones that answer from a queue and record what was asked.
#include <memory>
#include <string_view>

namespace kx {

class TLoginMessages {
 public:
  virtual ~TLoginMessages() = default;
  // A modal Yes/No question; true exactly for Yes.
  virtual bool Ask(std::string_view caption, std::string_view text) = 0;
  // A passing error notice.
  virtual void ErrorNotice(std::string_view text, std::string_view caption) = 0;
  // A modal error box.
  virtual void ErrorBox(std::string_view text, std::string_view caption) = 0;
};

// The installed messages, else the default ones that show the controls' boxes.
TLoginMessages& LoginMessages();
// Installs the messages (taking them over); null brings the default back. Returns the previous ones.
std::unique_ptr<TLoginMessages> SetLoginMessages(std::unique_ptr<TLoginMessages> messages);

}  // namespace kx
