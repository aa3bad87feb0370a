#pragma once
// Scripted answers for the login plugin's dialogs and questions: the login dialog answers from a queue
// (an empty queue cancels), the desktop choice from another (empty: cancel), questions from a third
// (empty: No). Everything asked is recorded, and the answers given leave a line in the shared trace.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "objmodel/om_addresses.h"
#include "scenario/login_messages.h"
#include "scenario/login_prompts.h"

namespace kx::testing {

struct TLoginScript {
  std::deque<TLoginInfoRec> logins;
  std::vector<TLoginInfoRec> loginsShown;  // what each dialog showed again (never a password)
  std::deque<std::optional<TOMFormAddr>> desktops;
  std::vector<std::optional<std::vector<std::string>>> desktopLists;  // nullopt: all desktops
  std::vector<std::string> splashes;
  int splashHides = 0;
  std::deque<bool> answers;
  std::vector<std::string> questions;  // caption "|" text
  std::vector<std::string> notices;
  std::vector<std::string> errorsShown;  // the failure messages the login dialogs showed
  std::vector<std::string> boxes;  // caption "|" text
  std::vector<std::string>* trace = nullptr;

  void Trace(const std::string& line) {
    if (trace) trace->push_back(line);
  }
};

class TScriptedLoginPrompts : public TLoginPrompts {
 public:
  explicit TScriptedLoginPrompts(TLoginScript& script) : script_(script) {}
  bool AskLogin(TLoginInfoRec& login) override {
    script_.loginsShown.push_back(login);
    if (!login.Error.empty()) script_.errorsShown.push_back(login.Error);
    script_.Trace("login dialog");
    if (script_.logins.empty()) return false;
    login = script_.logins.front();
    script_.logins.pop_front();
    return true;
  }
  std::unique_ptr<TOMFormAddr> AskDesktop(const std::vector<std::string>* allowed) override {
    script_.desktopLists.push_back(allowed ? std::optional(*allowed) : std::nullopt);
    script_.Trace("desktop dialog");
    if (script_.desktops.empty()) return nullptr;
    std::optional<TOMFormAddr> answer = script_.desktops.front();
    script_.desktops.pop_front();
    return answer ? std::make_unique<TOMFormAddr>(*answer) : nullptr;
  }
  void ShowSplash(std::string_view image) override { script_.splashes.emplace_back(image); }
  void HideSplash() override { ++script_.splashHides; }

 private:
  TLoginScript& script_;
};

class TScriptedLoginMessages : public TLoginMessages {
 public:
  explicit TScriptedLoginMessages(TLoginScript& script) : script_(script) {}
  bool Ask(std::string_view caption, std::string_view text) override {
    script_.questions.push_back(std::string(caption) + "|" + std::string(text));
    script_.Trace("question");
    if (script_.answers.empty()) return false;
    const bool answer = script_.answers.front();
    script_.answers.pop_front();
    return answer;
  }
  void ErrorNotice(std::string_view text, std::string_view) override {
    script_.notices.emplace_back(text);
    script_.Trace("notice");
  }
  void ErrorBox(std::string_view text, std::string_view caption) override {
    script_.boxes.push_back(std::string(caption) + "|" + std::string(text));
    script_.Trace("box");
  }

 private:
  TLoginScript& script_;
};

// Installs both for the life of the object.
class TScopedLoginScript {
 public:
  explicit TScopedLoginScript(TLoginScript& script)
      : previousPrompts_(SetLoginPrompts(std::make_unique<TScriptedLoginPrompts>(script))),
        previousMessages_(SetLoginMessages(std::make_unique<TScriptedLoginMessages>(script))) {}
  ~TScopedLoginScript() {
    SetLoginPrompts(std::move(previousPrompts_));
    SetLoginMessages(std::move(previousMessages_));
  }
  TScopedLoginScript(const TScopedLoginScript&) = delete;
  TScopedLoginScript& operator=(const TScopedLoginScript&) = delete;

 private:
  std::unique_ptr<TLoginPrompts> previousPrompts_;
  std::unique_ptr<TLoginMessages> previousMessages_;
};

}  // namespace kx::testing
