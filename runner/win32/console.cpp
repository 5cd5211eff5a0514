#include "console.h"

#include "host_rules.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <io.h>
#include <iostream>

namespace win32 {
namespace {
// A standard handle the parent gave us (a file, a pipe, a console) is kept.
bool hasTarget(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Puts `stream` on the console; when that fails, descriptor `descriptor` becomes a copy of
// standard output's.
void reopenOnConsole(FILE *stream, int descriptor)
{
    FILE *reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}

// The C++ streams follow the C streams that were just reopened.
void resynchroniseStreams()
{
    std::ios::sync_with_stdio();
    std::cout.clear();
    std::cerr.clear();
}
} // namespace

void attachConsole()
{
    const bool outputGiven = hasTarget(STD_OUTPUT_HANDLE);
    const bool errorGiven = hasTarget(STD_ERROR_HANDLE);
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!outputGiven)
            reopenOnConsole(stdout, 1);
        if (!errorGiven)
            reopenOnConsole(stderr, 2);
        resynchroniseStreams();
        return;
    }
    if (IsDebuggerPresent())
        attachDebugConsole();
}

void attachDebugConsole()
{
    if (!AllocConsole())
        return;
    reopenOnConsole(stdout, 1);
    reopenOnConsole(stderr, 2);
    resynchroniseStreams();
}

std::string utf8FromWide(const wchar_t *text)
{
    if (!text)
        return {};
    // The length with the terminator (-1: the text is NUL-terminated); 0 when the text is
    // not valid UTF-16.
    const int withTerminator = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (withTerminator <= 1)
        return {};
    // The text without its terminator into exactly the bytes measured.
    std::string bytes(static_cast<std::size_t>(withTerminator - 1), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(wcslen(text)),
                                            bytes.data(), withTerminator - 1, nullptr, nullptr);
    if (written != withTerminator - 1)
        return {};
    return bytes;
}

std::vector<std::string> commandLineArguments()
{
    int count = 0;
    wchar_t **split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split)
        return {};
    std::vector<std::string> arguments = argumentsAfterProgram(count, split, utf8FromWide);
    LocalFree(split);
    return arguments;
}

} // namespace win32
