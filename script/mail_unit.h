#pragma once
// The MAIL unit: SENDMAIL prepares an e-mail text for the user. It writes the text to the fixed file
// "c:\temp\mailtext.txt" (a folder "c:" under the working folder on this platform, its missing folders
// made) and asks the desktop to open that file in its registered program; the program sends no mail
// itself. Opening goes through a small seam (TMailTextOpener), the desktop's handler unless a test
// installs another; the desktop's handler is xdg-open, started with the file's path as its one argument and
// not waited for. Log channel "FunctionUnitMail".
#include <string>
#include <string_view>

#include "script_runtime/script_functions.h"

namespace kx {

inline constexpr std::string_view kMailUnitName = "MAIL";
inline constexpr std::string_view kMailChannel = "FunctionUnitMail";
inline constexpr std::string_view kMailTextFile = "c:\\temp\\mailtext.txt";
inline constexpr std::string_view kMailTextWrittenText = "Текст письма выгружен в файл - "_cp;

// Opens a written mail text for the user.
class TMailTextOpener {
 public:
  virtual ~TMailTextOpener() = default;
  // The disk path (Windows-1251) of the written file; a failure to open is not reported.
  virtual void OpenMailText(const std::string& diskPath) = 0;
};

// The opener SENDMAIL uses: the desktop's handler of the file (the shell's "open") unless one is set.
TMailTextOpener& MailTextOpener();
// Installs an opener (not owned; none restores the desktop's); answers the one installed before.
TMailTextOpener* SetMailTextOpener(TMailTextOpener* opener);

// The mail file's text: name, address, an empty line, subject, two empty lines, then the lines of the
// text (ended by CR, LF or CR LF; a last line break adds no empty line), each line ended by CR LF.
std::string MailFileText(std::string_view receiverName, std::string_view receiverAddr, std::string_view subject,
                         std::string_view text);

class TFuncUnitMail : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitMail, TFuncUnitCustom)

 public:
  TFuncUnitMail() : TFuncUnitCustom(kMailUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

}  // namespace kx
