// The program's arguments as outside bytes. As UTF-8 (separated by NUL bytes, as the system
// hands them over): each reaches the application as exactly its bytes when they are UTF-8,
// else as the empty string, in its place. As UTF-16 code units (the Windows command line's
// form): the program's own converter gives what Qt gives for valid UTF-16 and the empty
// string for anything else.
#include "arguments.h"
#include "win32/host_rules.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> pieces{"tivalo"};
    const char *begin = reinterpret_cast<const char *>(data);
    const char *end = begin + size;
    for (const char *p = begin; p <= end; ++p) {
        if (p == end || *p == '\0') {
            pieces.emplace_back(begin, p);
            begin = p + 1;
        }
    }
    std::vector<const char *> argv;
    for (const std::string &piece : pieces)
        argv.push_back(piece.c_str());
    const QStringList arguments = argumentsFromUtf8(int(argv.size()), argv.data());
    if (arguments.size() != qsizetype(pieces.size() - 1))
        std::abort();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const std::string &bytes = pieces[std::size_t(i) + 1];
        const QByteArray back = arguments[i].toUtf8();
        if (!arguments[i].isEmpty() && back != QByteArray::fromStdString(bytes))
            std::abort();
    }

    std::u16string units(size / 2, u'\0');
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    const std::string converted = win32::utf8FromUtf16(units);
    const QStringView view(units.data(), qsizetype(units.size()));
    const QByteArray expected = view.isValidUtf16() ? view.toUtf8() : QByteArray();
    if (QByteArray::fromStdString(converted) != expected)
        std::abort();
    return 0;
}
