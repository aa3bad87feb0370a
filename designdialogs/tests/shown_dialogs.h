#pragma once
// What a driven dialog test looks for on the screen: the dialog of a class shown in one of the hosts (the
// main form or its desktop), and the question box's answer with what it asked.
#include <initializer_list>
#include <string>
#include <utility>

#include "controls/message_box.h"
#include "foundation/text.h"

namespace kx {

template <class T>
T* ShownChild(std::initializer_list<platform::TWinControl*> hosts) {
  for (platform::TWinControl* host : hosts)
    for (int i = 0; i < host->ControlCount(); ++i)
      if (auto* d = dynamic_cast<T*>(host->Controls(i)); d && d->Visible()) return d;
  return nullptr;
}

// Presses the box's button; gives its caption and text (UTF-8).
inline std::pair<std::string, std::string> AnswerBox(TKxMessageBox& box, TKxCustomDialog::TDialogAction button) {
  std::pair<std::string, std::string> asked{ToUtf8(box.GetCaption()->Text()), ToUtf8(box.TextPanel()->Text().Text())};
  box.DialogAction(button)->Execute();
  return asked;
}

}  // namespace kx
