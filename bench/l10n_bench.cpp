// Cost of reading texts from the message catalogue, the way views and services do on
// every build: the accessor, a plain key, a message with arguments.
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "line_reporter.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Times access to the localized texts: fetching the accessor, reading a plain text, formatting one
// with two arguments, and changing the language. The locale is shared by the whole process, so
// each reading benchmark sets its own before its loop and does not depend on which ran before it.
void accessorRepeated(benchmark::State &state)
{
    AppLocale::init(u"de"_s);
    for (auto _ : state)
        benchmark::DoNotOptimize(&l10n());
}
BENCHMARK(accessorRepeated);

void plainKey(benchmark::State &state)
{
    AppLocale::init(u"tr"_s);
    for (auto _ : state) {
        QString text = l10n().continueWatching();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(plainKey);

void messageWithTwoArguments(benchmark::State &state)
{
    AppLocale::init(u"tr"_s);
    for (auto _ : state) {
        QString text = l10n().allEpisodesOfSeasonWillBe(12, 3);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(messageWithTwoArguments);

void languageSwitch(benchmark::State &state)
{
    // Flips after each pass, so the languages go en, de, en and each init() after the first really
    // changes the language. One iteration is one switch, not a round trip.
    bool german = false;
    for (auto _ : state) {
        AppLocale::init(german ? u"de"_s : u"en"_s);
        german = !german;
        // Fetching the accessor is part of the time measured for a switch.
        benchmark::DoNotOptimize(&l10n());
    }
}
BENCHMARK(languageSwitch);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
