/*
 * Checks the texts of the interface in ten languages, both by key index through StringCatalogue
 * and by named accessor through AppLocalizations. The table tests walk keys and languages to find
 * empty texts, arguments lost in translation, wrong plural forms and a wrong tone of address,
 * while the others compare chosen accessors with exact wording. Helpers in the unnamed namespace
 * turn a language code into an accessor object, a key name into an index, and a message into text
 * with visible marks in place of its arguments. The kinds string of a key steers the walks: when
 * it is empty the key is plain text, otherwise it has one letter for each argument.
 */
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/string_catalogue.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QVariant>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// These codes are in alphabetical order and serve only for lookups by code. Positions in this list
// are not catalogue language indexes; those come from StringCatalogue::languageIndex.
const QStringList kLanguages = {u"ar"_s, u"de"_s, u"en"_s, u"es"_s, u"fr"_s,
                                u"it"_s, u"pl"_s, u"pt"_s, u"ru"_s, u"tr"_s};

// The caller owns the returned object. In a chained call such as catalogue(code)->epg() it lives
// until the end of the full expression, so a test that reads many texts keeps it in a variable
// instead.
std::unique_ptr<AppLocalizations> catalogue(const QString &code)
{
    return lookupAppLocalizations(QLocale(code));
}

// Turns a key name into its catalogue index. ASSERT_GE cannot be used here because it returns
// without a value, which only works in a void function. An unknown name therefore records a
// failure and the negative index still reaches the caller, so a caller that must not go on with it
// has to check again.
int key(const char *name)
{
    const int index = StringCatalogue::keyIndex(QString::fromLatin1(name));
    EXPECT_GE(index, 0) << name;
    return index;
}

// A message's text with distinct stand-ins for its arguments, so a test can see which
// arguments a language shows.
QString withStandIns(int language, int index)
{
    // Handles keys with one to three arguments. A count other than 1 or 2 takes the last return
    // with three marks, so callers must sort out plain keys first and read those with text(). The
    // marks are the circled digits one to three, which stand out from ordinary digits and letters
    // in the texts.
    const qsizetype count = StringCatalogue::argumentKinds(index).size();
    const QString a = u"\u2460"_s, b = u"\u2461"_s, c = u"\u2462"_s;
    if (count == 1)
        return StringCatalogue::format(language, index, {a});
    if (count == 2)
        return StringCatalogue::format(language, index, {a, b});
    return StringCatalogue::format(language, index, {a, b, c});
}

// The rows whose text is English in every language but Turkish.
const char *const kTurkishOnly[] = {
    "diagnoseAccountExpired", "diagnoseAccountOk", "diagnoseFormat", "diagnoseHelp", "diagnoseLimit",
    "diagnoseM3u", "diagnoseNetwork", "diagnoseStream", "diagnoseUnknown", "epgAdjust", "epgAdjustHelp",
    "epgAutomatic", "epgOffset", "epgSearch", "multiView", "multiViewHelp", "multiViewSelect",
    "recordingConditions", "recordingFinished", "recordingInterrupted", "recordingMissed",
    "recordingPlanned", "recordingScheduled", "recordingScheduleFailed", "recordingSizeLimit",
    "scheduledRecordings", "scheduleRecording", "secureBackupEnterPassword", "secureBackupFailed",
    "secureBackupPassword", "secureBackupPasswordHelp", "secureBackupPasswordInvalid",
    "secureBackupPreview", "secureBackupReplaceWarning", "secureConfirmPassword", "securityTryLater",
    "secureBackupContents",
};

} // namespace

// Pins the number of keys and the argument kinds of a few of them. Adding or removing a key means
// changing the expected count here as well.
TEST(StringTable, HasTheFullKeyListWithItsKinds)
{
    ASSERT_EQ(StringCatalogue::keyCount(), 753);
    int messages = 0;
    for (int k = 0; k < StringCatalogue::keyCount(); ++k) {
        if (!StringCatalogue::argumentKinds(k).isEmpty())
            ++messages;
    }
    ASSERT_EQ(StringCatalogue::keyCount(), 753);
    // One letter stands for each argument, in call order. continueSE is called with a QVariant and
    // then a number, which gives "vi"; three plain numbers give "iii". The "c" of seasons marks a
    // number that also selects the plural form, unlike "i", and a plain text such as epg has an
    // empty string.
    EXPECT_EQ(StringCatalogue::argumentKinds(key("allEpisodesOfSeasonWillBe")), "ii"_L1);
    EXPECT_EQ(StringCatalogue::argumentKinds(key("continueSE")), "vi"_L1);
    EXPECT_EQ(StringCatalogue::argumentKinds(key("secureBackupContents")), "iii"_L1);
    EXPECT_EQ(StringCatalogue::argumentKinds(key("epg")), ""_L1);
    EXPECT_EQ(StringCatalogue::argumentKinds(key("seasons")), "c"_L1);
}

// Visits every pair of language and key, so a translation missing from one language is reported
// with that language and the key name. Trimming makes a text of spaces alone count as missing too.
TEST(StringTable, EveryKeyAnswersInEveryLanguage)
{
    for (int language = 0; language < StringCatalogue::kLanguageCount; ++language) {
        for (int k = 0; k < StringCatalogue::keyCount(); ++k) {
            const QString name = StringCatalogue::keyName(k);
            const QString lang = StringCatalogue::languageCode(language);
            // The kinds decide how the key may be read: plain keys through text(), messages
            // through format() with an argument for each slot.
            if (StringCatalogue::argumentKinds(k).isEmpty()) {
                const QString text = StringCatalogue::text(language, k);
                EXPECT_FALSE(text.trimmed().isEmpty()) << lang.toStdString() << ' ' << name.toStdString();
                // A plain key is a finished text: nothing in it waits for an argument.
                for (QChar c : text)
                    EXPECT_GE(c.unicode(), 4) << lang.toStdString() << ' ' << name.toStdString();
            } else {
                EXPECT_FALSE(withStandIns(language, k).trimmed().isEmpty())
                    << lang.toStdString() << ' ' << name.toStdString();
            }
        }
    }
}

// Takes English as the reference and asks whether each mark is present, not where it stands or how
// often, so a translation may reorder its arguments freely. An argument that English leaves out
// must be left out everywhere: reconnecting shows its first argument but not its second, so a
// language that showed the second would fail.
TEST(StringTable, MessagesShowTheSameArgumentsInEveryLanguage)
{
    const int english = StringCatalogue::languageIndex(u"en");
    // Must match the marks used in withStandIns, in the same order. The loop below indexes this
    // array by argument position, so three arguments are the limit for a message.
    const QString standIns[] = {u"\u2460"_s, u"\u2461"_s, u"\u2462"_s};
    for (int k = 0; k < StringCatalogue::keyCount(); ++k) {
        const qsizetype count = StringCatalogue::argumentKinds(k).size();
        // Plain keys have nothing to compare, and withStandIns would hand them three arguments.
        if (count == 0)
            continue;
        const QString reference = withStandIns(english, k);
        for (int language = 0; language < StringCatalogue::kLanguageCount; ++language) {
            const QString text = withStandIns(language, k);
            // Equality of the two answers catches both directions: a mark lost in the translation
            // and a mark that only the translation shows.
            for (qsizetype i = 0; i < count; ++i) {
                EXPECT_EQ(text.contains(standIns[i]), reference.contains(standIns[i]))
                    << StringCatalogue::languageCode(language).toStdString() << ' '
                    << QString(StringCatalogue::keyName(k)).toStdString() << " argument " << i + 1;
            }
        }
    }
}

// These two abbreviations are not translated, so the accessor has to return the same letters
// whichever language is asked.
TEST(StringTable, EpgAndHdrReadTheSameEverywhere)
{
    for (const QString &code : kLanguages) {
        EXPECT_EQ(catalogue(code)->epg(), u"EPG"_s) << code.toStdString();
        EXPECT_EQ(catalogue(code)->hdrFormat(), u"HDR"_s) << code.toStdString();
    }
}

// Holds the listed rows to the English text in nine languages and to a different one in Turkish.
// Once a row gets a translation in another language it fails here, and it then has to leave
// kTurkishOnly and the expected size has to drop with it.
TEST(StringTable, TurkishOnlyRowsShowEnglishInTheOtherNine)
{
    // Stops the test if the list was edited without this number. The u suffix keeps the comparison
    // with the unsigned result of std::size between unsigned values.
    ASSERT_EQ(std::size(kTurkishOnly), 37u);
    const int english = StringCatalogue::languageIndex(u"en");
    const int turkish = StringCatalogue::languageIndex(u"tr");
    for (const char *name : kTurkishOnly) {
        const int k = key(name);
        // Plain rows are compared as they are and messages with marks in their slots, so both
        // sides of the comparison are built in the same way.
        const QString reference = StringCatalogue::argumentKinds(k).isEmpty() ? StringCatalogue::text(english, k)
                                                                               : withStandIns(english, k);
        for (int language = 0; language < StringCatalogue::kLanguageCount; ++language) {
            const QString text = StringCatalogue::argumentKinds(k).isEmpty() ? StringCatalogue::text(language, k)
                                                                              : withStandIns(language, k);
            // Only Turkish has to differ. English is compared with itself in the other branch and
            // passes trivially.
            if (language == turkish)
                EXPECT_NE(text, reference) << name;
            else
                EXPECT_EQ(text, reference) << StringCatalogue::languageCode(language).toStdString() << ' ' << name;
        }
    }
    EXPECT_EQ(catalogue(u"de"_s)->diagnoseLimit(),
              u"Connection limit reached. Stop streams or recordings on other devices and retry."_s);
    EXPECT_EQ(catalogue(u"tr"_s)->recordingScheduled(), u"Planlandı"_s);
    // The arguments here are plain numbers of kind "i", so no plural form is chosen: the 1 gives
    // "1 profiles", and Russian shows the English wording.
    EXPECT_EQ(catalogue(u"ru"_s)->secureBackupContents(2, 1, 0), u"2 playlists · 1 profiles · 0 local files"_s);
}

// The names travel as one string that is split at the commas, so a translation has to keep exactly
// six commas and the order of the days.
TEST(StringTable, WeekdaysAreSevenCommaSeparatedNamesMondayFirst)
{
    for (const QString &code : kLanguages) {
        const QStringList days = catalogue(code)->monTueWedThuFriSat().split(u',');
        // split keeps empty parts, so a trailing comma would give eight entries and fail here. It
        // is an ASSERT because the checks after it only make sense for seven names.
        ASSERT_EQ(days.size(), 7) << code.toStdString();
        for (const QString &day : days)
            EXPECT_FALSE(day.trimmed().isEmpty()) << code.toStdString();
        // A set drops duplicates, so fewer than seven entries means that two days share an
        // abbreviation and could not be told apart.
        EXPECT_EQ(QSet<QString>(days.begin(), days.end()).size(), 7) << code.toStdString();
    }
    EXPECT_EQ(catalogue(u"en"_s)->monTueWedThuFriSat().split(u','),
              QStringList({u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s, u"Sun"_s}));
    // First and last entry together show that the Turkish week also runs from Monday (Pzt) to
    // Sunday (Paz). The two abbreviations differ by one letter, so a swap is easy to miss by eye.
    EXPECT_EQ(catalogue(u"tr"_s)->monTueWedThuFriSat().split(u',').at(0), u"Pzt"_s);
    EXPECT_EQ(catalogue(u"tr"_s)->monTueWedThuFriSat().split(u',').at(6), u"Paz"_s);
}

// Shows why keys with equal English text must stay separate. cancel and cancel2 are the same word
// in English but İptal and Vazgeç in Turkish, and myList and myList2 are Favoriler and Listem;
// merging such a pair would lose one of the Turkish texts. save and save2 differ in English by
// capitals alone.
TEST(StringTable, NumberedKeysKeepTheirOwnTexts)
{
    const auto en = catalogue(u"en"_s);
    const auto tr = catalogue(u"tr"_s);
    EXPECT_EQ(en->cancel(), en->cancel2());
    EXPECT_EQ(tr->cancel(), u"İptal"_s);
    EXPECT_EQ(tr->cancel2(), u"Vazgeç"_s);
    EXPECT_EQ(en->save(), u"SAVE"_s);
    EXPECT_EQ(en->save2(), u"Save"_s);
    EXPECT_EQ(en->myList(), u"My List"_s);
    EXPECT_EQ(en->myList2(), u"My List"_s);
    EXPECT_EQ(tr->myList(), u"Favoriler"_s);
    EXPECT_EQ(tr->myList2(), u"Listem"_s);
    EXPECT_EQ(en->passwordMustBeAtLeast6(), en->passwordMustBeAtLeast62());
    EXPECT_EQ(tr->passwordMustBeAtLeast6(), u"Şifre en az 6 karakter olmalı."_s);
    EXPECT_EQ(tr->passwordMustBeAtLeast62(), u"Şifre en az 6 karakter olmalıdır."_s);
}

// Compares exact characters that an editor or a clean-up could change without notice: the single
// ellipsis character in one text against three full stops in another, arrows, and a true minus
// sign in front of 1440 where a hyphen would look much the same. Making these uniform breaks the
// test.
TEST(StringTable, KeepsTheTypographyOfItsTexts)
{
    const auto en = catalogue(u"en"_s);
    EXPECT_EQ(en->connectingToServer(), u"Connecting to the server…"_s);
    EXPECT_EQ(en->loadingEpgData(), u"Loading EPG data..."_s);
    EXPECT_EQ(en->nameAZ2(), u"Name (A → Z)"_s);
    EXPECT_EQ(en->ratingHighLow(), u"Rating (High → Low)"_s);
    EXPECT_EQ(en->epgOffset(), u"Time offset (minutes, −1440 to 1440)"_s);
    EXPECT_EQ(en->youDonTHaveAnyCustom(),
              u"You don't have any custom groups yet.\nLong-press a channel/movie/series card and use \"Add to Custom Group\" to start."_s);
    EXPECT_TRUE(en->bothMethodsAreLinkedToThis().startsWith(u"✓"_s));
    EXPECT_EQ(en->cast2(), u"CAST"_s);
    // Arabic keeps "(XMLTV)" in left-to-right order with a right-to-left mark before it.
    const auto ar = catalogue(u"ar"_s);
    EXPECT_TRUE(ar->epgSourcesXmltv().contains(u"\u200F(XMLTV)"_s));
    EXPECT_TRUE(ar->addAnEpgXmltvUrlIn().contains(u"\u200F(XMLTV)"_s));
    // The mark belongs to the Arabic text alone; copied into English it would be invisible on
    // screen yet still affect the text direction.
    EXPECT_FALSE(en->epgSourcesXmltv().contains(u'\u200F'));
}

// The cloud-sync section is titled with this program's feature name, one text in every language.
TEST(StringTable, CloudSyncTitleNamesTivalo)
{
    const int k = key("tivaloCloudSync");
    // key() only records a failure and goes on, so this check ends the test before a negative
    // index is used for a lookup.
    ASSERT_GE(k, 0);
    for (const char *language : {"ar", "de", "en", "es", "fr", "it", "pl", "pt", "ru", "tr"}) {
        const int index = StringCatalogue::languageIndex(QString::fromLatin1(language));
        ASSERT_GE(index, 0) << language;
        EXPECT_EQ(StringCatalogue::text(index, k), u"Tivalo Cloud Sync"_s) << language;
    }
}

// Fixes the wording of three common buttons in four languages, and one further Turkish label at
// the end.
TEST(StringTable, StandardLabelsUseTheToolkitWording)
{
    struct Case {
        QString code;
        QString close;
        QString copy;
        // Named del because delete is a C++ keyword; the accessor carries a trailing underscore
        // for the same reason.
        QString del;
    };
    const Case cases[] = {
        {u"en"_s, u"Close"_s, u"Copy"_s, u"Delete"_s},
        {u"tr"_s, u"Kapat"_s, u"Kopyala"_s, u"Sil"_s},
        {u"de"_s, u"Schließen"_s, u"Kopieren"_s, u"Löschen"_s},
        {u"ru"_s, u"Закрыть"_s, u"Копировать"_s, u"Удалить"_s},
    };
    for (const Case &c : cases) {
        const auto l = catalogue(c.code);
        EXPECT_EQ(l->close(), c.close) << c.code.toStdString();
        EXPECT_EQ(l->copy(), c.copy) << c.code.toStdString();
        EXPECT_EQ(l->delete_(), c.del) << c.code.toStdString();
    }
    EXPECT_EQ(catalogue(u"tr"_s)->more(), u"Devamı"_s);
}

// Calls each listed message once in English and once in Turkish with the same arguments and
// compares the whole sentence. Full texts catch swapped arguments as well as wrong words:
// allEpisodesOfSeasonWillBe(12, 3) names the 12 first in English, while Turkish starts with season
// 3.
TEST(Messages, FillTheirTemplatesInEnglishAndTurkish)
{
    struct Case {
        const char *key;
        // Wraps the accessor call so that accessors with different parameter lists fit in one
        // table. It takes the object as a parameter, which lets the same row run against both
        // languages.
        std::function<QString(const AppLocalizations &)> call;
        QString english;
        QString turkish;
    };
    // Argument values differ within a row so that a mix-up shows, as in 12, 3 and 7 for
    // brokenTotal. Some rows pin behaviour that the call does not suggest: next drops its argument
    // and ends after the colon and a space, reconnecting(2, 9) still shows a total of 5, and
    // hoursAgo(-3) keeps the minus sign. Where an accessor takes a QVariant, the row passes text
    // even if a number would be usual, so continueSE gives "SShow E12".
    const Case cases[] = {
        {"appUpToDate", [](const AppLocalizations &l) { return l.appUpToDate(QVariant(u"Show"_s)); },
         u"Your app is up to date (vShow)."_s,
         u"Uygulamanız güncel (vShow)."_s},
        {"secureBackupContents", [](const AppLocalizations &l) { return l.secureBackupContents(12, 3, 7); },
         u"12 playlists · 3 profiles · 7 local files"_s,
         u"12 liste · 3 profil · 7 yerel dosya"_s},
        {"added", [](const AppLocalizations &l) { return l.added(QVariant(u"Show"_s)); },
         u"Show added"_s,
         u"Show eklendi"_s},
        {"recordingStarted", [](const AppLocalizations &l) { return l.recordingStarted(u"Alpha"_s); },
         u"Alpha recording started"_s,
         u"Alpha kaydı başladı"_s},
        {"recordingStoppedSeeDownloads", [](const AppLocalizations &l) { return l.recordingStoppedSeeDownloads(QVariant(u"Show"_s)); },
         u"Show recording stopped — see Downloads"_s,
         u"Show kaydı durduruldu — İndirilenler'de"_s},
        {"removed", [](const AppLocalizations &l) { return l.removed(QVariant(u"Show"_s)); },
         u"Show removed"_s,
         u"Show kaldırıldı"_s},
        {"durationHm", [](const AppLocalizations &l) { return l.durationHm(12, 3); },
         u"12h 3m"_s,
         u"12s 3dk"_s},
        {"episodesDownloaded", [](const AppLocalizations &l) { return l.episodesDownloaded(12); },
         u"12 episodes downloaded"_s,
         u"12 bölüm indirildi"_s},
        {"episodesDownloadedDownloading", [](const AppLocalizations &l) { return l.episodesDownloadedDownloading(12); },
         u"12 episodes downloaded — downloading…"_s,
         u"12 bölüm indirildi — indirme sürüyor…"_s},
        {"next", [](const AppLocalizations &l) { return l.next(u"ignored"_s); },
         u"Next: "_s,
         u"Sonraki: "_s},
        {"noChannelNumber", [](const AppLocalizations &l) { return l.noChannelNumber(12); },
         u"No channel number 12"_s,
         u"12 numaralı kanal yok"_s},
        {"reconnecting", [](const AppLocalizations &l) { return l.reconnecting(2, 9); },
         u"Reconnecting (2/5)"_s,
         u"Yeniden Bağlanıyor (2/5)"_s},
        {"savedSuccessfully", [](const AppLocalizations &l) { return l.savedSuccessfully(u"Alpha"_s); },
         u"Alpha saved successfully."_s,
         u"Alpha başarıyla kaydedildi."_s},
        {"sec", [](const AppLocalizations &l) { return l.sec(12); },
         u"12 sec"_s,
         u"12 sn"_s},
        {"willPauseInMinutes", [](const AppLocalizations &l) { return l.willPauseInMinutes(12); },
         u"Will pause in 12 minutes"_s,
         u"12 dakika sonra duraklatılacak"_s},
        {"isStartingSoon", [](const AppLocalizations &l) { return l.isStartingSoon(u"Alpha"_s); },
         u"Alpha is starting soon"_s,
         u"Alpha birazdan başlıyor"_s},
        {"jumpedTo", [](const AppLocalizations &l) { return l.jumpedTo(QVariant(u"Show"_s), QVariant(42)); },
         u"Jumped to Show • 42"_s,
         u"Show • 42 programına gidildi"_s},
        {"startingSoon", [](const AppLocalizations &l) { return l.startingSoon(QVariant(u"Show"_s)); },
         u"Show — Starting Soon"_s,
         u"Show — Birazdan Başlıyor"_s},
        {"areYouSureYouWantTo", [](const AppLocalizations &l) { return l.areYouSureYouWantTo(QVariant(u"Show"_s)); },
         u"Are you sure you want to delete \"Show\"?"_s,
         u"\"Show\" grubunu silmek istediğinize emin misiniz?"_s},
        {"movies2", [](const AppLocalizations &l) { return l.movies2(u"Alpha"_s); },
         u"Alpha Movies"_s,
         u"Alpha Filmleri"_s},
        {"order", [](const AppLocalizations &l) { return l.order(u"Alpha"_s); },
         u"Alpha Order"_s,
         u"Alpha Sıralaması"_s},
        {"series2", [](const AppLocalizations &l) { return l.series2(u"Alpha"_s); },
         u"Alpha Series"_s,
         u"Alpha Dizileri"_s},
        {"totalChannels", [](const AppLocalizations &l) { return l.totalChannels(12); },
         u"12 channels in total"_s,
         u"Toplam 12 kanal"_s},
        {"totalMovies", [](const AppLocalizations &l) { return l.totalMovies(12); },
         u"12 movies in total"_s,
         u"Toplam 12 film"_s},
        {"totalSeries", [](const AppLocalizations &l) { return l.totalSeries(12); },
         u"12 series in total"_s,
         u"Toplam 12 dizi"_s},
        {"allEpisodesOfSeasonWillBe", [](const AppLocalizations &l) { return l.allEpisodesOfSeasonWillBe(12, 3); },
         u"All 12 episodes of season 3 will be downloaded one by one. This may take a while and use storage. Start now?"_s,
         u"3. sezonun 12 bölümü sırayla indirilecek. Bu işlem bağlantınıza göre uzun sürebilir ve depolama alanı kullanır. Başlatılsın mı?"_s},
        {"cast", [](const AppLocalizations &l) { return l.cast(QVariant(u"Show"_s)); },
         u"Cast: Show"_s,
         u"Oyuncular: Show"_s},
        {"continueSE", [](const AppLocalizations &l) { return l.continueSE(QVariant(u"Show"_s), 12); },
         u"Continue (SShow E12)"_s,
         u"Devam Et (SShow B12)"_s},
        {"director", [](const AppLocalizations &l) { return l.director(u"Alpha"_s); },
         u"Director: Alpha"_s,
         u"Yönetmen: Alpha"_s},
        {"downloadStartedInTheBackground", [](const AppLocalizations &l) { return l.downloadStartedInTheBackground(u"Alpha"_s); },
         u"Alpha download started in the background."_s,
         u"Alpha indirmesi arka planda başladı."_s},
        {"episodeDownloadStartedInTheBackground", [](const AppLocalizations &l) { return l.episodeDownloadStartedInTheBackground(12); },
         u"Episode 12 download started in the background."_s,
         u"12. Bölüm indirmesi arka planda başladı."_s},
        {"episodesCount", [](const AppLocalizations &l) { return l.episodesCount(12); },
         u"12 episodes"_s,
         u"12 bölüm"_s},
        {"episodesWillDownloadOneByOne", [](const AppLocalizations &l) { return l.episodesWillDownloadOneByOne(12); },
         u"12 episodes will download one by one."_s,
         u"12 bölüm sırayla indirilecek."_s},
        {"h", [](const AppLocalizations &l) { return l.h(12); },
         u"12h"_s,
         u"12sa"_s},
        {"hMLeft", [](const AppLocalizations &l) { return l.hMLeft(12, 3); },
         u"12h 3m left"_s,
         u"12sa 3dk kaldı"_s},
        {"imdbVotes", [](const AppLocalizations &l) { return l.imdbVotes(u"Alpha"_s); },
         u"IMDb • Alpha votes"_s,
         u"IMDb • Alpha oy"_s},
        {"m", [](const AppLocalizations &l) { return l.m(12); },
         u"12m"_s,
         u"12dk"_s},
        {"seasons", [](const AppLocalizations &l) { return l.seasons(12); },
         u"12 Seasons"_s,
         u"12 Sezon"_s},
        {"sources", [](const AppLocalizations &l) { return l.sources(12); },
         u"Sources (12)"_s,
         u"Kaynaklar (12)"_s},
        {"startSeasonEpisode1", [](const AppLocalizations &l) { return l.startSeasonEpisode1(12); },
         u"Start (Season 12 Episode 1)"_s,
         u"Başla (12. Sezon 1. Bölüm)"_s},
        {"thisContentIsApproximatelyDoYou", [](const AppLocalizations &l) { return l.thisContentIsApproximatelyDoYou(QVariant(u"Show"_s)); },
         u"This content is approximately Show. Do you want to start the download?"_s,
         u"Bu içerik yaklaşık Show boyutundadır. İndirme işlemini başlatmak istiyor musunuz?"_s},
        {"thisEpisodeIsApproximatelyDoYou", [](const AppLocalizations &l) { return l.thisEpisodeIsApproximatelyDoYou(u"Alpha"_s); },
         u"This episode is approximately Alpha. Do you want to start the download?"_s,
         u"Bu bölüm yaklaşık Alpha boyutundadır. İndirme işlemini başlatmak istiyor musunuz?"_s},
        {"tmdbVotes", [](const AppLocalizations &l) { return l.tmdbVotes(QVariant(u"Show"_s)); },
         u"TMDB • Show votes"_s,
         u"TMDB • Show oy"_s},
        {"couldNotLinkGoogleAccountMake", [](const AppLocalizations &l) { return l.couldNotLinkGoogleAccountMake(QVariant(u"Show"_s)); },
         u"Could not link Google account. Make sure \"Allow manual linking\" is enabled in the Supabase dashboard.\n\nShow"_s,
         u"Google hesabı bağlanamadı. Supabase panelinde \"Allow manual linking\" ayarının açık olduğundan emin olun.\n\nShow"_s},
        {"areYouSureYouWantTo4", [](const AppLocalizations &l) { return l.areYouSureYouWantTo4(u"Alpha"_s); },
         u"Are you sure you want to delete the profile Alpha?"_s,
         u"Alpha profilini silmek istediğinize emin misiniz?"_s},
        {"brokenTotal", [](const AppLocalizations &l) { return l.brokenTotal(12, 3, 7); },
         u"12% - 3 Broken / 7 Total"_s,
         u"12% - 3 Bozuk / 7 Toplam"_s},
        {"checking", [](const AppLocalizations &l) { return l.checking(QVariant(u"Show"_s)); },
         u"Checking: Show"_s,
         u"Kontrol ediliyor: Show"_s},
        {"couldNotImportTheFile", [](const AppLocalizations &l) { return l.couldNotImportTheFile(QVariant(u"Show"_s)); },
         u"Could not import the file: Show"_s,
         u"Dosya alınamadı: Show"_s},
        {"currentProfile", [](const AppLocalizations &l) { return l.currentProfile(u"Alpha"_s); },
         u"Current profile: Alpha"_s,
         u"Mevcut profil: Alpha"_s},
        {"enterAccountPasswordToReset", [](const AppLocalizations &l) { return l.enterAccountPasswordToReset(u"Alpha"_s); },
         u"Enter the account password for Alpha to reset this profile's PIN."_s,
         u"Alpha hesabınızın şifresini girerek bu profilin şifresini sıfırlayabilirsiniz."_s},
        {"last", [](const AppLocalizations &l) { return l.last(u"Alpha"_s); },
         u"Last: Alpha"_s,
         u"Son: Alpha"_s},
        {"passwordCouldNotBeUpdatedPlease", [](const AppLocalizations &l) { return l.passwordCouldNotBeUpdatedPlease(QVariant(u"Show"_s)); },
         u"Password could not be updated, please sign out and sign in again. \nShow"_s,
         u"Şifre güncellenemedi, lütfen çıkış yapıp tekrar giriş yapın. \nShow"_s},
        {"refreshEveryNHours", [](const AppLocalizations &l) { return l.refreshEveryNHours(12); },
         u"Refresh Every 12 Hours"_s,
         u"Her 12 Saatte Bir Yenile"_s},
        {"seconds", [](const AppLocalizations &l) { return l.seconds(12); },
         u"12 seconds"_s,
         u"12 saniye"_s},
        {"testFailed", [](const AppLocalizations &l) { return l.testFailed(u"Alpha"_s); },
         u"Test failed: Alpha"_s,
         u"Test başarısız: Alpha"_s},
        {"willBePermanentlyDeletedProfilesUsing", [](const AppLocalizations &l) { return l.willBePermanentlyDeletedProfilesUsing(u"Alpha"_s); },
         u"\"Alpha\" will be permanently deleted. Profiles using this playlist will be required to pick a new one on next entry.\n\nAre you sure you want to delete it?"_s,
         u"\"Alpha\" kalıcı olarak silinecek. Bu listeyi kullanan profillerin bir sonraki girişte yeni bir oynatma listesi seçmesi gerekecek.\n\nSilmek istediğinizden emin misiniz?"_s},
        {"episode", [](const AppLocalizations &l) { return l.episode(QVariant(u"Show"_s)); },
         u"Episode Show"_s,
         u"Bölüm Show"_s},
        {"episode2", [](const AppLocalizations &l) { return l.episode2(12); },
         u"Episode 12"_s,
         u"12. Bölüm"_s},
        {"hM", [](const AppLocalizations &l) { return l.hM(12, 3); },
         u"12h 3m"_s,
         u"12sa 3dk"_s},
        {"hoursAgo", [](const AppLocalizations &l) { return l.hoursAgo(-3); },
         u"-3 hours ago"_s,
         u"-3 saat önce"_s},
        {"min", [](const AppLocalizations &l) { return l.min(QVariant(u"Show"_s)); },
         u"Show min"_s,
         u"Show dk"_s},
        {"minutesAgo", [](const AppLocalizations &l) { return l.minutesAgo(12); },
         u"12 minutes ago"_s,
         u"12 dakika önce"_s},
        {"minutesLeft", [](const AppLocalizations &l) { return l.minutesLeft(12); },
         u"12 min left"_s,
         u"12 dk kaldı"_s},
        {"mLeft", [](const AppLocalizations &l) { return l.mLeft(12); },
         u"12m left"_s,
         u"12dk kaldı"_s},
        {"remoteAddPlaylistHint", [](const AppLocalizations &l) { return l.remoteAddPlaylistHint(u"Alpha"_s); },
         u"Enter this code at Alpha from your phone or computer — the playlist appears here within seconds."_s,
         u"Telefon ya da bilgisayardan Alpha adresine gidip bu kodu gir — liste saniyeler içinde burada belirir."_s},
        {"remotePlaylistAdded", [](const AppLocalizations &l) { return l.remotePlaylistAdded(u"Alpha"_s); },
         u"\"Alpha\" was added to this device."_s,
         u"\"Alpha\" bu cihaza eklendi."_s},
        {"season", [](const AppLocalizations &l) { return l.season(QVariant(u"Show"_s)); },
         u"Season Show"_s,
         u"Sezon Show"_s},
        {"seasonEpisode", [](const AppLocalizations &l) { return l.seasonEpisode(QVariant(u"Show"_s), QVariant(42)); },
         u"Season Show · Episode 42"_s,
         u"Show. Sezon 42. Bölüm"_s},
    };
    // A new row needs this number raised. The check stops a row from disappearing unnoticed when
    // the table is edited.
    ASSERT_EQ(std::size(cases), 68u);
    const auto en = catalogue(u"en"_s);
    const auto tr = catalogue(u"tr"_s);
    for (const Case &c : cases) {
        // The key is only a label here: it names the failing row, and nothing ties it to the
        // accessor in the lambda, so the two must be kept in step by hand.
        EXPECT_EQ(c.call(*en), c.english) << c.key;
        EXPECT_EQ(c.call(*tr), c.turkish) << c.key;
    }
}

// Covers how values turn into text at the edges: zero, one, negative and large numbers, an empty
// string, and values held in a QVariant.
TEST(Messages, InsertArgumentsAsPlainText)
{
    const auto en = catalogue(u"en"_s);
    const auto tr = catalogue(u"tr"_s);
    EXPECT_EQ(en->episodesCount(1), u"1 episode"_s);
    // Turkish keeps the same noun after any number, so 1 and 12 both give "bölüm", while English
    // switches from "episode" to "episodes".
    EXPECT_EQ(tr->episodesCount(1), u"1 bölüm"_s);
    EXPECT_EQ(en->episodesCount(0), u"0 episodes"_s);
    EXPECT_EQ(en->hoursAgo(-3), u"-3 hours ago"_s);
    // Digits are not grouped, so the number has no thousands separator.
    EXPECT_EQ(en->totalChannels(123456), u"123456 channels in total"_s);
    // A null string is accepted and inserts nothing, which leaves the two quotation marks side by
    // side.
    EXPECT_TRUE(en->remotePlaylistAdded(QString()).startsWith(u"\"\""_s));
    EXPECT_EQ(en->next(u"whatever"_s), u"Next: "_s);
    EXPECT_EQ(en->reconnecting(2, 7), u"Reconnecting (2/5)"_s);
    EXPECT_TRUE(tr->allEpisodesOfSeasonWillBe(12, 3).startsWith(u"3. sezonun 12 bölümü"_s));
    EXPECT_TRUE(en->allEpisodesOfSeasonWillBe(12, 3).startsWith(u"All 12 episodes of season 3"_s));
    // A value shows its own text form: numbers in decimal, texts unchanged.
    EXPECT_EQ(en->season(QVariant(2)), u"Season 2"_s);
    EXPECT_EQ(en->season(QVariant(u"2b"_s)), u"Season 2b"_s);
    EXPECT_EQ(en->min(QVariant(qint64(-15))), u"-15 min"_s);
    // An argument that itself looks like a placeholder is not expanded again.
    EXPECT_EQ(en->cast(QVariant(u"{1}"_s)), u"Cast: {1}"_s);
}

// A count message takes the form its language uses for the number: English and German the
// singular for 1 only, French and Portuguese for 0 too, Polish and Russian by the last digits,
// Arabic its six forms (the dual without the number).
TEST(Messages, CountsTakeTheirLanguagesPluralForm)
{
    // Each row carries two messages for one count, a noun for seasons and one for episodes. Both
    // matter where a language spells two forms of one noun alike: Arabic writes the same word for
    // 11 and 100 episodes, and only the seasons text tells these forms apart.
    struct Case {
        const char *language;
        qint64 count;
        QString seasons;
        QString episodes;
    };
    // The counts sit on the edges of the rules. Russian goes by the last digit except for 11 to
    // 14: 21 takes the form of 1, 22 that of 3, but 11, 12 and 111 take that of 5. Polish differs
    // at 21, which takes the form of 14, since only 1 itself is singular there. Arabic looks at
    // the last two digits from 3 upwards: 3 to 10 share a form, 11 to 99 the next, 100 has
    // another, and 103 returns to the form of 3.
    const Case cases[] = {
        {"en", 0, u"0 Seasons"_s, u"0 episodes"_s},
        {"en", 1, u"1 Season"_s, u"1 episode"_s},
        {"en", 2, u"2 Seasons"_s, u"2 episodes"_s},
        {"en", 21, u"21 Seasons"_s, u"21 episodes"_s},
        {"de", 1, u"1 Staffel"_s, u"1 Folge"_s},
        {"de", 0, u"0 Staffeln"_s, u"0 Folgen"_s},
        {"fr", 0, u"0 saison"_s, u"0 épisode"_s},
        {"fr", 2, u"2 saisons"_s, u"2 épisodes"_s},
        {"pt", 0, u"0 temporada"_s, u"0 episódio"_s},
        {"es", 0, u"0 temporadas"_s, u"0 episodios"_s},
        {"tr", 3, u"3 Sezon"_s, u"3 bölüm"_s},
        {"ru", 1, u"1 сезон"_s, u"1 серия"_s},
        {"ru", 3, u"3 сезона"_s, u"3 серии"_s},
        {"ru", 5, u"5 сезонов"_s, u"5 серий"_s},
        {"ru", 11, u"11 сезонов"_s, u"11 серий"_s},
        {"ru", 12, u"12 сезонов"_s, u"12 серий"_s},
        {"ru", 21, u"21 сезон"_s, u"21 серия"_s},
        {"ru", 22, u"22 сезона"_s, u"22 серии"_s},
        {"ru", 111, u"111 сезонов"_s, u"111 серий"_s},
        {"pl", 1, u"1 sezon"_s, u"1 odcinek"_s},
        {"pl", 4, u"4 sezony"_s, u"4 odcinki"_s},
        {"pl", 14, u"14 sezonów"_s, u"14 odcinków"_s},
        {"pl", 21, u"21 sezonów"_s, u"21 odcinków"_s},
        {"pl", 24, u"24 sezony"_s, u"24 odcinki"_s},
        {"ar", 0, u"0 موسم"_s, u"0 حلقة"_s},
        {"ar", 1, u"موسم واحد"_s, u"حلقة واحدة"_s},
        {"ar", 2, u"موسمان"_s, u"حلقتان"_s},
        {"ar", 3, u"3 مواسم"_s, u"3 حلقات"_s},
        {"ar", 10, u"10 مواسم"_s, u"10 حلقات"_s},
        {"ar", 11, u"11 موسمًا"_s, u"11 حلقة"_s},
        {"ar", 99, u"99 موسمًا"_s, u"99 حلقة"_s},
        {"ar", 100, u"100 موسم"_s, u"100 حلقة"_s},
        {"ar", 103, u"103 مواسم"_s, u"103 حلقات"_s},
    };
    for (const Case &c : cases) {
        const auto l = catalogue(QString::fromLatin1(c.language));
        EXPECT_EQ(l->seasons(c.count), c.seasons) << c.language << ' ' << c.count;
        EXPECT_EQ(l->episodesCount(c.count), c.episodes) << c.language << ' ' << c.count;
    }
}

// Every form of a count message shows its count, except where a language says one or two
// in the word itself (Arabic).
TEST(StringTable, CountFormsShowTheirCount)
{
    const int arabic = StringCatalogue::languageIndex(u"ar");
    for (int k = 0; k < StringCatalogue::keyCount(); ++k) {
        // Selects the count messages by their first argument kind. Plain keys have an empty string
        // and drop out here too.
        if (!StringCatalogue::argumentKinds(k).startsWith(u'c'))
            continue;
        for (int language = 0; language < StringCatalogue::kLanguageCount; ++language) {
            // Chosen to reach the different plural forms: 1, 2, 3 and 5 for the basic ones, 11 and
            // 21 for the endings that Russian and Polish treat apart, 0 and the round hundreds for
            // Arabic and French.
            for (qint64 n : {0, 1, 2, 3, 5, 11, 21, 100, 1000}) {
                // The number and the text to show are separate parameters: n picks the form, while
                // the mark is what gets inserted. That lets the test look for the mark instead of
                // digits that the wording might contain for another reason.
                const QString text = StringCatalogue::formatCount(language, k, n, {u"\u2460"_s});
                // Checked before the Arabic exception below, so the forms for one and two are
                // covered as well.
                EXPECT_FALSE(text.contains(u'|')) << text.toStdString();
                // These two Arabic forms are complete words, such as موسمان for two seasons, so
                // the missing mark is correct here and nowhere else.
                if (language == arabic && (n == 1 || n == 2))
                    continue;
                EXPECT_TRUE(text.contains(u"\u2460"_s))
                    << StringCatalogue::languageCode(language).toStdString() << ' '
                    << QString(StringCatalogue::keyName(k)).toStdString() << ' ' << n;
            }
        }
    }
}

// Each language speaks to the user in one register: German, French and Russian always
// formally, as nearly every row does; a row in the other register reads as a slip.
TEST(StringTable, EachLanguageAddressesTheUserInOneRegister)
{
    // A language together with a pattern that must not match any of its texts. The patterns are
    // closed lists of words, so an informal verb that is not listed passes; add it to the pattern
    // when the table starts to use one.
    struct Case {
        const char *language;
        QRegularExpression otherRegister;
    };
    // The Unicode option makes accented letters count as word characters for \b and \w. Without it
    // "Öffne" after a space would have no word boundary in front and be missed, and the "tes" in
    // "vous êtes" would be reported. The German verbs appear in both spellings because that match
    // is case sensitive. Russian spells out its boundaries as start, end or a non-letter, so
    // "ответы" is not caught for ending in "ты"; ё is listed apart because it lies outside the
    // range а to я.
    const Case cases[] = {
        // "du" and its forms, and the informal imperatives of the verbs the table uses.
        {"de", QRegularExpression(u"\\b(du|dich|dir|dein\\w*|Gib|gib|Wähle|wähle|Tippe|tippe|Drücke|drücke|"
                                  u"Versuche|versuche|Prüfe|prüfe|Melde dich|Öffne|öffne|Füge|füge|Starte|starte)\\b"_s,
                                  QRegularExpression::UseUnicodePropertiesOption)},
        {"fr", QRegularExpression(u"\\b(tu|toi|ton|ta|tes)\\b"_s, QRegularExpression::UseUnicodePropertiesOption)},
        {"ru", QRegularExpression(u"(^|[^а-яё])(ты|тебя|тебе|твой|твоя|твоё|твои|твоего|твоих)([^а-яё]|$)"_s,
                                  QRegularExpression::CaseInsensitiveOption)},
    };
    for (const Case &c : cases) {
        const int language = StringCatalogue::languageIndex(QString::fromLatin1(c.language));
        // Ends the test on an unknown code, before the index is used for some hundreds of lookups.
        ASSERT_GE(language, 0) << c.language;
        for (int k = 0; k < StringCatalogue::keyCount(); ++k) {
            // Reads messages through text() too, without giving any arguments, so a hit can only
            // come from the wording of the table itself.
            const QString text = StringCatalogue::text(language, k);
            // A single hit fails, and the output gives the language, the key and the full text,
            // which is enough to find the row. New German, French and Russian rows therefore have
            // to use the formal address.
            EXPECT_FALSE(c.otherRegister.match(text).hasMatch())
                << c.language << " " << QString(StringCatalogue::keyName(k)).toStdString() << ": " << text.toStdString();
        }
    }
}
