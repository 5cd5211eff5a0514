/*
 * Pure calculations on plain values, with no state and no system calls: pixel scaling, the
 * title-bar choice and UTF-16 conversion.
 */
#include "host_rules.h"

namespace win32 {

PixelRect scaleToDpi(int x, int y, int width, int height, unsigned dpi)
{
    // Divided as a double: 120 DPI gives 1.25, where integer division would give 1.
    const double scale = dpi / 96.0;
    auto scaled = [scale](int logical) { return static_cast<int>(logical * scale); };
    return {scaled(x), scaled(y), scaled(width), scaled(height)};
}

std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0;
}

std::string utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    // Only a starting size: text outside ASCII needs more bytes than units, and the string grows.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate needs a low one right after it. Failing that, the whole text is
            // refused, including what was already converted.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return {};
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step of i skips the low half.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return {};
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            // Six bits go into each continuation byte, the rest into the lead byte: 0x20AC becomes
            // E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

} // namespace win32
