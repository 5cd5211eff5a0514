#pragma once

// The Windows program is a GUI-subsystem executable: it has no console of its own. These
// give its standard output and error one when there is one to give, and hand the
// application its arguments as UTF-8.

#include <string>
#include <vector>

namespace win32 {

// Started from a command prompt: write to that prompt's console. Started by a debugger
// with no console to attach to: open a console of the process's own. Otherwise (from the
// desktop) nothing: output goes nowhere. Streams already redirected (to a file, a pipe)
// keep their target.
void attachConsole();

// Opens a console of the process's own and puts standard output and error on it.
void attachDebugConsole();

// UTF-8 of a NUL-terminated UTF-16 text; no text, the empty text and text that is not
// valid UTF-16 give the empty string.
std::string utf8FromWide(const wchar_t *text);

// The process's command line split by the shell's rules, without the program name, each
// argument as UTF-8; an argument that is not valid UTF-16 keeps its place as the empty
// string.
std::vector<std::string> commandLineArguments();

} // namespace win32
