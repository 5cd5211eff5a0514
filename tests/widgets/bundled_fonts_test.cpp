// Every typeface and weight a view asks for is one the application carries: a face the
// platform has to make up (or another family it falls back to) draws the text in a look
// nobody chose, and differently on every machine.
#include "support/qml_scene.h"
#include "widgets/brand/brand_fonts.h"
#include "widgets/theme.h"

#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QQuickItem>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The faces built into the application, as family and weight, read from the font files
// themselves so the list cannot drift from what is bundled.
QSet<QString> bundledFaces()
{
    QSet<QString> faces;
    QDirIterator files(u":/fonts"_s, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QRawFont raw(file.readAll(), 12);
        if (!raw.isValid())
            continue;
        // The face's own weight class (OS/2 usWeightClass, big-endian at offset 4): Qt's
        // reading of it knows only regular and bold.
        const QByteArray os2 = raw.fontTable("OS/2");
        const int weight = os2.size() >= 6 ? (uchar(os2[4]) << 8 | uchar(os2[5])) : raw.weight();
        faces.insert(raw.familyName() + u'/' + QString::number(weight));
    }
    return faces;
}

struct FontRequest {
    QString file;
    int line = 0;
    QStringList families; // empty: the application's default face
    QList<int> weights;
};

QString themeFamily(const QString &name)
{
    if (name == u"bodyFont")
        return Theme::bodyFont();
    if (name == u"titleFont")
        return Theme::titleFont();
    if (name == u"iconFont")
        return Theme::iconFont();
    if (name == u"avatarFont")
        return Theme::avatarFont();
    return u"Theme."_s + name;
}

// The families a `font.family:` binding can give: each Theme face and each quoted name in it.
QStringList familiesOf(const QString &expression)
{
    QStringList families;
    static const QRegularExpression names(uR"re(Theme\.(\w+)|"([^"]*)")re"_s);
    for (auto it = names.globalMatch(expression); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        families << (match.capturedLength(1) > 0 ? themeFamily(match.captured(1)) : match.captured(2));
    }
    if (families.isEmpty())
        families << u"(unknown: "_s + expression + u')';
    return families;
}

int weightNamed(const QString &name)
{
    static const QHash<QString, int> weights = {
        {u"Thin"_s, QFont::Thin},         {u"ExtraLight"_s, QFont::ExtraLight}, {u"Light"_s, QFont::Light},
        {u"Normal"_s, QFont::Normal},     {u"Medium"_s, QFont::Medium},         {u"DemiBold"_s, QFont::DemiBold},
        {u"Bold"_s, QFont::Bold},         {u"ExtraBold"_s, QFont::ExtraBold},   {u"Black"_s, QFont::Black},
    };
    return weights.value(name, -1);
}

// The weights a `font.weight:` binding can give (every Font.X in it).
QList<int> weightsOf(const QString &expression)
{
    QList<int> weights;
    static const QRegularExpression names(uR"(Font\.(\w+))"_s);
    for (auto it = names.globalMatch(expression); it.hasNext();)
        weights << weightNamed(it.next().captured(1));
    if (weights.isEmpty())
        weights << -1;
    return weights;
}

// Reads the QML files of the application's module and lists, per object that sets a font
// property, the families and weights it can ask for. An object that binds its whole font
// (`font: other.font`) takes it from an object listed itself.
QList<FontRequest> fontRequests()
{
    QList<FontRequest> requests;
    static const QRegularExpression opensObject(uR"((^|[\s:;{])[A-Z][\w.]*\s*\{)"_s);
    static const QRegularExpression property(uR"(\bfont\.(family|weight|bold)\s*:\s*([^;]+))"_s);
    static const QRegularExpression wholeFont(uR"(\bfont\s*:\s*\w)"_s);
    QDirIterator files(u":/qt/qml/Tivalo"_s, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        struct Frame {
            bool object = false;
            bool any = false;
            bool whole = false;
            int line = 0;
            QString family, weight, bold;
        };
        QList<Frame> stack;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (int n = 0; n < lines.size(); ++n) {
            QString text = lines[n];
            const qsizetype comment = text.indexOf(u"//"_s);
            if (comment >= 0 && !text.left(comment).contains(u'"'))
                text.truncate(comment);
            // Walks the line's braces and properties in order, so one-line objects count.
            qsizetype pos = 0;
            while (pos <= text.size()) {
                const qsizetype open = text.indexOf(u'{', pos);
                const qsizetype close = text.indexOf(u'}', pos);
                qsizetype next = text.size();
                if (open >= 0)
                    next = open;
                if (close >= 0 && close < next)
                    next = close;
                const QString segment = text.mid(pos, next - pos);
                if (!stack.isEmpty() && stack.last().object) {
                    Frame &frame = stack.last();
                    for (auto it = property.globalMatch(segment); it.hasNext();) {
                        const QRegularExpressionMatch match = it.next();
                        const QString value = match.captured(2).trimmed();
                        frame.any = true;
                        if (match.captured(1) == u"family")
                            frame.family = value;
                        else if (match.captured(1) == u"weight")
                            frame.weight = value;
                        else
                            frame.bold = value;
                    }
                    if (wholeFont.match(segment).hasMatch())
                        frame.whole = true;
                }
                if (next >= text.size())
                    break;
                if (next == open) {
                    const QString before = text.left(open + 1);
                    const bool object = opensObject.match(before.right(qMin<qsizetype>(before.size(), 80)))
                                            .hasMatch() &&
                                        !before.trimmed().endsWith(u") {"_s);
                    stack.append(Frame{object, false, false, n + 1, {}, {}, {}});
                } else if (!stack.isEmpty()) {
                    const Frame frame = stack.takeLast();
                    if (frame.object && frame.any && !frame.whole) {
                        FontRequest request;
                        request.file = path.mid(path.indexOf(u"Tivalo/"_s) + 7);
                        request.line = frame.line;
                        if (!frame.family.isEmpty())
                            request.families = familiesOf(frame.family);
                        if (!frame.weight.isEmpty())
                            request.weights = weightsOf(frame.weight);
                        else if (frame.bold == u"true")
                            request.weights = {QFont::Bold};
                        else if (!frame.bold.isEmpty() && frame.bold != u"false")
                            request.weights = {QFont::Normal, QFont::Bold};
                        else
                            request.weights = {QFont::Normal};
                        requests.append(request);
                    }
                }
                pos = next + 1;
            }
        }
    }
    return requests;
}

} // namespace

TEST(BundledFonts, EveryFamilyAndWeightAViewAsksForIsBundled)
{
    ASSERT_TRUE(registerBrandFonts());
    const QSet<QString> bundled = bundledFaces();
    ASSERT_FALSE(bundled.isEmpty());
    const QList<FontRequest> requests = fontRequests();
    // The scan must see the views' fonts at all: a few hundred objects set one.
    ASSERT_GT(requests.size(), 100);
    const QString fallbackFamily = QGuiApplication::font().family();
    for (const FontRequest &request : requests) {
        const QStringList families = request.families.isEmpty() ? QStringList{fallbackFamily} : request.families;
        for (const QString &family : families) {
            for (int weight : request.weights) {
                EXPECT_TRUE(bundled.contains(family + u'/' + QString::number(weight)))
                    << request.file.toStdString() << ":" << request.line << " asks for " << family.toStdString()
                    << " at weight " << weight << "; bundled: " << QStringList(bundled.values()).join(u", "_s).toStdString();
            }
        }
    }
}

// Text that names no family is drawn in the body face, in plain text items and in the
// controls alike, not in whatever the platform's default is.
TEST(BundledFonts, TextWithoutAFamilyUsesTheBodyFace)
{
    QmlScene scene;
    ASSERT_NE(scene.load("import QtQuick\nimport QtQuick.Controls\nItem {\n"
                         "    Text { objectName: \"plain\"; text: \"12:45\"; font.weight: Font.DemiBold }\n"
                         "    Button { objectName: \"button\"; text: \"Go back\" }\n"
                         "    Label { objectName: \"label\"; text: \"Nothing here\" }\n"
                         "}\n"),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    for (const QString &name : {u"plain"_s, u"button"_s, u"label"_s}) {
        QQuickItem *item = scene.item(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QFont font = item->property("font").value<QFont>();
        EXPECT_EQ(QFontInfo(font).family(), Theme::bodyFont()) << name.toStdString();
    }
}
