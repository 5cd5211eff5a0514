#include "widgets/brand/brand_fonts.h"

#include "platform/log.h"
#include "widgets/theme.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

bool registerBrandFonts()
{
    static const bool registered = [] {
        bool ok = true;
        const QDir folder(u":/fonts"_s);
        const QStringList files = folder.entryList({u"*.otf"_s, u"*.ttf"_s, u"*.woff"_s}, QDir::Files, QDir::Name);
        if (files.isEmpty()) {
            logLine(u"Fonts: no bundled fonts found"_s);
            return false;
        }
        for (const QString &file : files) {
            if (QFontDatabase::addApplicationFont(folder.filePath(file)) < 0) {
                logLine(u"Fonts: could not load "_s + file);
                ok = false;
            }
        }
        // Text that names no family (and the controls' labels) is set in the body face,
        // never in whatever the platform happens to default to.
        QFont body = QGuiApplication::font();
        body.setFamilies({Theme::bodyFont()});
        QGuiApplication::setFont(body);
        return ok;
    }();
    return registered;
}
