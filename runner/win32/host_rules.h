#pragma once

// The plain rules of the Windows program, with no Windows header: they compile and are
// tested on every platform, and the Windows-only code applies them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// A window's place and size in physical pixels.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect &) const = default;
};

// Logical (96 DPI) origin and size scaled by a monitor's DPI, each product cut towards zero:
// (10, 10) 1280x720 at 144 DPI is (15, 15) 1920x1080.
PixelRect scaleToDpi(int x, int y, int width, int height, unsigned dpi);

// What the title bar shows for the registry's "AppsUseLightTheme": only a 32-bit value
// counts (none when it is missing or of another type: the system's default look stays);
// 0 asks for the dark title bar.
std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme);

// UTF-16 to UTF-8 that refuses what is not UTF-16 (a lone surrogate): such text, like the
// empty text, gives the empty string.
std::string utf8FromUtf16(std::u16string_view text);

// The application's arguments from the split command line: every entry after the first
// (the program), converted in order; no split result gives an empty list.
template <typename Char, typename Convert>
std::vector<std::string> argumentsAfterProgram(int count, const Char *const *split, Convert convert)
{
    std::vector<std::string> arguments;
    if (!split)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(convert(split[i]));
    return arguments;
}

} // namespace win32
