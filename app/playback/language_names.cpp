/*
 * Looks languages up in one fixed list, either for a display name or for a single code to compare
 * by. Two hashes are built from that list on first use and stay unchanged afterwards, so a
 * language added to the list reaches both lookups. Input is lower-cased first because the keys are
 * lower case, and text the hashes lack is handed back in changed case instead of failing.
 */
#include "playback/language_names.h"

#include <QtCore/QHash>

using namespace Qt::StringLiterals;

namespace {

// codes needs at least one item, in lower case, with the two-letter code first: canonicalTable()
// takes codes.first() as the result for the whole language.
struct Entry {
    QString name;
    QStringList codes;
};

const QList<Entry> &entries()
{
    static const QList<Entry> list = {
            {u"Türkçe"_s, {u"tr"_s, u"tur"_s}},
            {u"English"_s, {u"en"_s, u"eng"_s}},
            {u"Español"_s, {u"es"_s, u"spa"_s}},
            {u"Deutsch"_s, {u"de"_s, u"ger"_s, u"deu"_s}},
            {u"Français"_s, {u"fr"_s, u"fre"_s, u"fra"_s}},
            {u"Italiano"_s, {u"it"_s, u"ita"_s}},
            {u"Português"_s, {u"pt"_s, u"por"_s}},
            {u"Русский"_s, {u"ru"_s, u"rus"_s}},
            {u"العربية"_s, {u"ar"_s, u"ara"_s}},
            {u"فارسی"_s, {u"fa"_s, u"per"_s, u"fas"_s}},
            {u"Kurdî"_s, {u"ku"_s, u"kur"_s}},
            {u"Azərbaycanca"_s, {u"az"_s, u"aze"_s}},
            {u"Ελληνικά"_s, {u"el"_s, u"gre"_s, u"ell"_s}},
            {u"Nederlands"_s, {u"nl"_s, u"dut"_s, u"nld"_s}},
            {u"Polski"_s, {u"pl"_s, u"pol"_s}},
            {u"हिन्दी"_s, {u"hi"_s, u"hin"_s}},
            {u"中文"_s, {u"zh"_s, u"chi"_s, u"zho"_s}},
            {u"日本語"_s, {u"ja"_s, u"jpn"_s}},
            {u"한국어"_s, {u"ko"_s, u"kor"_s}},
            {u"Български"_s, {u"bg"_s, u"bul"_s}},
            {u"Srpski"_s, {u"sr"_s, u"srp"_s}},
            {u"Română"_s, {u"ro"_s, u"rum"_s, u"ron"_s}},
            {u"Shqip"_s, {u"sq"_s, u"alb"_s, u"sqi"_s}},
            {u"Bosanski"_s, {u"bs"_s, u"bos"_s}},
            {u"Hrvatski"_s, {u"hr"_s, u"hrv"_s}},
            {u"Svenska"_s, {u"sv"_s, u"swe"_s}},
            {u"Norsk"_s, {u"no"_s, u"nor"_s}},
            {u"Dansk"_s, {u"da"_s, u"dan"_s}},
            {u"Suomi"_s, {u"fi"_s, u"fin"_s}},
            {u"Українська"_s, {u"uk"_s, u"ukr"_s}},
            {u"עברית"_s, {u"he"_s, u"heb"_s}},
            {u"Magyar"_s, {u"hu"_s, u"hun"_s}},
            {u"Čeština"_s, {u"cs"_s, u"cze"_s, u"ces"_s}},
            {u"ไทย"_s, {u"th"_s, u"tha"_s}},
            {u"Bahasa Indonesia"_s, {u"id"_s, u"ind"_s}},
            {u"Tiếng Việt"_s, {u"vi"_s, u"vie"_s}},
            {u"اردو"_s, {u"ur"_s, u"urd"_s}},
    };
    return list;
}

const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> byCode = [] {
        QHash<QString, QString> map;
        for (const Entry &entry : entries()) {
            // insert() replaces an existing key, so a code listed under two languages would go to
            // the later one.
            for (const QString &code : entry.codes)
                map.insert(code, entry.name);
        }
        return map;
    }();
    return byCode;
}

// Every code and every name of a language, lower-cased, to the language's first code.
const QHash<QString, QString> &canonicalTable()
{
    static const QHash<QString, QString> byAlias = [] {
        QHash<QString, QString> map;
        for (const Entry &entry : entries()) {
            for (const QString &code : entry.codes)
                map.insert(code, entry.codes.first());
            // Lower-cased like the key in canonicalCode(), so "Deutsch" is stored as "deutsch" and
            // gives "de".
            map.insert(entry.name.toLower(), entry.codes.first());
        }
        return map;
    }();
    return byAlias;
}

} // namespace

namespace LanguageNames {

QString canonicalCode(const QString &codeOrName)
{
    // toLower() ignores the system locale, so "ID" becomes "id" even under Turkish settings, where
    // a dotless i would miss the table.
    QString key = codeOrName.trimmed().toLower();
    // A region or script tag ("en-US", "pt_BR", "zh-Hant") names its base language.
    for (qsizetype i = 1; i < key.size(); ++i) {
        // The scan begins at 1, so a leading separator cannot cut the key to nothing. "pt_BR" is
        // "pt_br" by now and is cut at index 2 to "pt".
        if (key.at(i) == u'-' || key.at(i) == u'_') {
            key.truncate(i);
            break;
        }
    }
    return canonicalTable().value(key, key);
}

QString of(const QString &code)
{
    if (code.isEmpty())
        return u"Bilinmiyor"_s;
    // Region tags are not cut here: "en-US" misses the table and comes back as "EN-US".
    const auto found = table().constFind(code.toLower().trimmed());
    if (found != table().cend())
        return *found;
    return code.toUpper();
}

} // namespace LanguageNames
