#pragma once
// The program the desktop opens a file with, as a command that is started with an argument vector.
//
// The default application of a file's type is the desktop entry that "xdg-mime query default" names for
// the type "xdg-mime query filetype" gives; the entry's Exec line is split into arguments by the
// desktop-entry rules (blanks separate; double quotes group; inside them \" \` \$ \\ stand for the
// character; "%%" is a "%"). The field codes %f, %F, %u and %U stand for the target: the first one met
// takes it (an argument that is only the code becomes the target whole; a code inside an argument is
// replaced there) and later ones are dropped, as are the other field codes (%i %c %k and the deprecated
// ones). An Exec line without one of the four gets the target appended. The target is always one
// argument, passed unchanged: no shell sees it, so quotes, blanks, "%" or "$" in it mean nothing.
//
// Texts here are UTF-8 (the operating system's form). Safe from any thread; the queries start programs.
#include <string>
#include <string_view>
#include <vector>

namespace kx::platform {

// The Exec line split by the rules above; false (and no arguments) for an unterminated quote or an
// empty line.
bool SplitDesktopExec(std::string_view exec, std::vector<std::string>& args, bool& hasTargetCode);
// The argument vector that opens the target with the Exec line (program first); empty when the line
// does not split.
std::vector<std::string> BuildDesktopCommand(std::string_view exec, const std::string& target);
// The Exec value of the [Desktop Entry] group of the file; empty when none.
std::string ReadDesktopExec(const std::string& osPath);
// The file of a desktop entry id ("firefox.desktop") in $XDG_DATA_HOME/applications, then the
// applications folders of $XDG_DATA_DIRS (the standard defaults when unset); empty when none. An id with
// a "/" or ".." is no id.
std::string FindDesktopEntry(const std::string& id);
// The Exec line of the default application for the file's type (xdg-mime); empty when there is none
// or xdg-mime cannot be run.
std::string DefaultOpenExec(const std::string& osPath);

}  // namespace kx::platform
