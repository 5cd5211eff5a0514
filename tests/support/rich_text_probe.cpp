/*
 * Builds markup names and finds the items that would render them as markup, by walking the visual
 * tree from a root and reading each text item's properties by name.
 */
#include "support/rich_text_probe.h"

#include <QQuickItem>
#include <QTextDocument>

using namespace Qt::StringLiterals;

QString markupName(const QString &pictureHost, const QString &word)
{
    // Both arguments are filled in one pass, so a "%1" inside `word` stays as it is.
    return u"<img src=\"%1/leak.png\"><a href=\"%1/link\">%2</a>"_s.arg(pictureHost, word);
}

namespace {
void collect(const QQuickItem *item, QStringList &found)
{
    if (!item)
        return;
    // Matched by class name, which also takes in derived types and needs no private Qt header.
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) {
        // Qt::TextFormat: PlainText 0, RichText 1, AutoText 2, MarkdownText 3; Text.StyledText 4.
        const int format = item->property("textFormat").toInt();
        const QString text = item->property("text").toString();
        const bool rich = format == Qt::RichText || format == Qt::MarkdownText || format == 4
                          || (format == Qt::AutoText && Qt::mightBeRichText(text));
        if (rich && !text.isEmpty())
            found.append(QString::fromLatin1(item->metaObject()->className()) + u": "_s + text);
    }
    for (const QQuickItem *child : item->childItems())
        collect(child, found);
}
} // namespace

QStringList richTextItems(const QQuickItem *root)
{
    QStringList found;
    collect(root, found);
    return found;
}
