/*
 * Settles the service settings in two layers: values fixed at compile time, then environment
 * variables laid over them one by one. The start-up path runs both in that order, so the
 * environment wins.
 */
#include "platform/service_settings.h"

using namespace Qt::StringLiterals;

namespace {
#ifndef TIVALO_BACKEND_URL
#define TIVALO_BACKEND_URL ""
#endif
#ifndef TIVALO_BACKEND_ANON_KEY
#define TIVALO_BACKEND_ANON_KEY ""
#endif
#ifndef TIVALO_TMDB_API_KEY
#define TIVALO_TMDB_API_KEY ""
#endif
#ifndef TIVALO_TMDB_API_BASE
#define TIVALO_TMDB_API_BASE "https://api.themoviedb.org/3"
#endif
#ifndef TIVALO_TMDB_IMAGE_BASE
#define TIVALO_TMDB_IMAGE_BASE "https://image.tmdb.org/t/p/"
#endif
#ifndef TIVALO_TMDB_SITE
#define TIVALO_TMDB_SITE "www.themoviedb.org"
#endif

void overrideFrom(QString &value, const QProcessEnvironment &environment, const QString &name)
{
    // Tests for presence, not content: a variable set to blanks still replaces the built-in value,
    // with an empty string after trimming, while an unset one leaves it alone.
    if (environment.contains(name))
        value = environment.value(name).trimmed();
}
} // namespace

ServiceSettings ServiceSettings::fromBuild()
{
    // Filled by position, so the order must follow the member declarations; all are strings, so a
    // swapped pair would still compile.
    return {QString::fromUtf8(TIVALO_BACKEND_URL), QString::fromUtf8(TIVALO_BACKEND_ANON_KEY),
            QString::fromUtf8(TIVALO_TMDB_API_KEY), QString::fromUtf8(TIVALO_TMDB_API_BASE),
            QString::fromUtf8(TIVALO_TMDB_IMAGE_BASE), QString::fromUtf8(TIVALO_TMDB_SITE)};
}

ServiceSettings ServiceSettings::overriddenBy(ServiceSettings build, const QProcessEnvironment &environment)
{
    overrideFrom(build.backendUrl, environment, u"TIVALO_BACKEND_URL"_s);
    overrideFrom(build.backendAnonKey, environment, u"TIVALO_BACKEND_ANON_KEY"_s);
    overrideFrom(build.tmdbApiKey, environment, u"TIVALO_TMDB_API_KEY"_s);
    overrideFrom(build.tmdbApiUrl, environment, u"TIVALO_TMDB_API_BASE"_s);
    overrideFrom(build.tmdbImageUrl, environment, u"TIVALO_TMDB_IMAGE_BASE"_s);
    overrideFrom(build.tmdbSite, environment, u"TIVALO_TMDB_SITE"_s);
    return build;
}

ServiceSettings ServiceSettings::atStart()
{
    return overriddenBy(fromBuild(), QProcessEnvironment::systemEnvironment());
}
