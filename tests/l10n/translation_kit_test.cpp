/*
 * Compares the translators' kit, a tab-separated file, with the compiled string catalogue. The
 * test walks the catalogue by key index and reads the kit row at the same position, so the order
 * of rows matters as well as their content. Texts are unescaped before comparison, and messages
 * are first turned back into templates with numbered placeholders.
 */
#include "l10n/string_catalogue.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Undoes the kit's backslash escapes. A backslash at the very end is kept, and one before a
// character other than n, t or u yields that character alone.
QString unescaped(const QString &field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != u'\\' || i + 1 == field.size()) {
            out.append(field[i]);
            continue;
        }
        const QChar next = field[++i];
        if (next == u'n')
            out.append(u'\n');
        else if (next == u't')
            out.append(u'\t');
        else if (next == u'u') {
            out.append(QChar(field.mid(i + 1, 4).toUShort(nullptr, 16)));
            i += 4;
        } else
            out.append(next);
    }
    return out;
}

// A message's template in the kit's notation ({1}, {2}, {3}).
QString templateOf(int language, int key)
{
    // Passing the placeholders as their own arguments makes format() give back the template
    // instead of a finished sentence.
    return StringCatalogue::format(language, key, {u"{1}"_s, u"{2}"_s, u"{3}"_s});
}

} // namespace

// Translators work from the kit, so it must say what the catalogue says.
TEST(TranslationKit, MatchesTheCatalogue)
{
    QFile kit(QStringLiteral(TIVALO_SOURCE_DIR "/tools/l10n_kit.tsv"));
    ASSERT_TRUE(kit.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(kit.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The extra line is the header. Stopping here on a mismatch keeps lines[k + 1] in range below.
    ASSERT_EQ(lines.size(), 1 + StringCatalogue::keyCount()) << "regenerate: python3 tools/l10n_gen.py kit app/l10n/strings tools/l10n_kit.tsv";
    const int english = StringCatalogue::languageIndex(u"en");
    const int turkish = StringCatalogue::languageIndex(u"tr");
    // Letters and names are matched by position, so "v" at index 2 means "value". A new kind has
    // to be added to both lists at the same place.
    const QString kindLetters = u"itvc"_s;
    const QStringList kindNames = {u"integer"_s, u"text"_s, u"value"_s, u"count"_s};
    for (int k = 0; k < StringCatalogue::keyCount(); ++k) {
        const QStringList fields = lines[k + 1].split(u'\t');
        ASSERT_EQ(fields.size(), 7) << lines[k + 1].toStdString();
        const QString name = StringCatalogue::keyName(k);
        EXPECT_EQ(fields[0], name);
        QStringList kinds;
        for (QChar letter : StringCatalogue::argumentKinds(k))
            kinds.append(kindNames[kindLetters.indexOf(letter)]);
        EXPECT_EQ(fields[1], kinds.isEmpty() ? u"plain"_s : u"message"_s) << name.toStdString();
        EXPECT_EQ(fields[2], kinds.join(u',')) << name.toStdString();
        const bool plain = kinds.isEmpty();
        EXPECT_EQ(unescaped(fields[4]), plain ? StringCatalogue::text(english, k) : templateOf(english, k))
            << name.toStdString();
        EXPECT_EQ(unescaped(fields[5]), plain ? StringCatalogue::text(turkish, k) : templateOf(turkish, k))
            << name.toStdString();
    }
}
