/*
 * Turns the four text parameters of one script call into a mail text on disk and has an opener
 * show it. Execute drives everything: it reads the parameters, fixes the path, makes the folder,
 * writes, logs, and only then calls the opener, so an opener never gets a path whose write raised.
 * The opener in use is shared by the whole process through an atomic pointer, where null stands
 * for the built-in desktop opener.
 */
#include "script/mail_unit.h"

#include <algorithm>
#include <atomic>

#include "foundation/file_services.h"
#include "foundation/simple_string_list.h"
#include "foundation/sys_log.h"
#include "platform/process.h"
#include "script/script_kinds.h"
#include "script/script_system.h"

namespace kx {

namespace {

class TShellMailTextOpener : public TMailTextOpener {
 public:
  // Detached: the script does not wait for the program the handler starts.
  void OpenMailText(const std::string& diskPath) override { platform::OpenWithDesktopHandler(diskPath, true); }
};

TShellMailTextOpener gShellMailTextOpener;
// Not owned, so an installed opener must outlive its last use, including a call already running on
// it; the atomic guards the pointer alone.
std::atomic<TMailTextOpener*> gMailTextOpener{nullptr};

void AppendMailLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

}  // namespace

TMailTextOpener& MailTextOpener() {
  TMailTextOpener* opener = gMailTextOpener.load();
  return opener != nullptr ? *opener : gShellMailTextOpener;
}

// The exchange is one step, so the answer is exactly the opener replaced. Null means the built-in
// one was in use, and passing that null back later restores it.
TMailTextOpener* SetMailTextOpener(TMailTextOpener* opener) { return gMailTextOpener.exchange(opener); }

std::string MailFileText(std::string_view receiverName, std::string_view receiverAddr, std::string_view subject,
                         std::string_view text) {
  std::string out;
  AppendMailLine(out, receiverName);
  AppendMailLine(out, receiverAddr);
  AppendMailLine(out, {});
  AppendMailLine(out, subject);
  AppendMailLine(out, {});
  AppendMailLine(out, {});
  // The text supplies its own line ends, so it is added without AppendMailLine. Six lines precede
  // it, which puts its first line seventh in the file.
  out += CrLfLinesText(text);
  return out;
}

namespace {

class TFD_SendMail : public TFunctionDecl {
  KX_CLASS(TFD_SendMail, TFunctionDecl)

 public:
  TFD_SendMail() {
    Declare("SENDMAIL", "Отправить электронное письмо."_cp, {"RECEIVERNAME", "RECEIVERADDR", "SUBJECT", "TEXT"});
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetStringPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
  TValue* Execute(TContext* context, TParams* params) override {
    // All four are evaluated before the disk is touched: a parameter that raises leaves the file
    // of an earlier call as it was.
    const std::string name = GetParamStr(params, context, "RECEIVERNAME");
    const std::string address = GetParamStr(params, context, "RECEIVERADDR");
    const std::string subject = GetParamStr(params, context, "SUBJECT");
    const std::string text = GetParamStr(params, context, "TEXT");
    std::string file = ExpandFromStartDir(kMailTextFile);
    // Must precede the folder, write and open steps, which all take this one path: the constant's
    // "c:\temp\mailtext.txt" ends up as "c:/temp/mailtext.txt", with real folders instead of
    // backslashes inside a name.
    std::replace(file.begin(), file.end(), '\\', '/');
    // Nothing else makes the fixed folder on this platform; a file that cannot be written still raises.
    ForceDirectories(ExtractFilePath(file));
    WriteWholeFile(file, MailFileText(name, address, subject, text));
    TSysLog::WriteTo(kMailChannel, std::string(kMailTextWrittenText) + file);
    MailTextOpener().OpenMailText(file);
    return new TValueAtom(std::make_unique<TAtomString>(std::string()));
  }
};

}  // namespace

void TFuncUnitMail::RegisterFunctions(TContext* context) { TContext::RegisterFunction(context, new TFD_SendMail); }

}  // namespace kx
