/*
 * Checks how the settings built into the program are combined with environment variables, and what
 * the result means for the services that use them. The variables come from a QProcessEnvironment
 * filled by the test, so those of the machine running it have no influence.
 */
#include "platform/service_settings.h"

#include "platform/net/backend_client.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// A variable of a setting's name overrides the build's value, also with an empty text (which
// turns that service off); an unset one leaves the build's value; others are not read.
TEST(ServiceSettings, TheEnvironmentOverridesEachBuildValueByName)
{
    const ServiceSettings build{u"https://build.example"_s, u"build-anon"_s, u"build-tmdb"_s,
                                u"https://api.build.example/3"_s, u"https://img.build.example/t/p/"_s};
    struct Case {
        const char *name;
        QList<std::pair<QString, QString>> variables;
        ServiceSettings expected;
    };
    // Names have to match in full: TIVALO_BACKEND and TMDB_API_KEY are close but change nothing.
    // The TMDB key is trimmed, so " key " arrives as "key". In the last case only the two emptied
    // fields differ from the build; the anon key and both TMDB addresses stay.
    const Case cases[] = {
        {"nothing set", {}, build},
        {"unrelated names", {{u"TIVALO_BACKEND"_s, u"x"_s}, {u"TMDB_API_KEY"_s, u"y"_s}}, build},
        {"loopback fakes",
         {{u"TIVALO_BACKEND_URL"_s, u"http://127.0.0.1:4100"_s},
          {u"TIVALO_BACKEND_ANON_KEY"_s, u"anon"_s},
          {u"TIVALO_TMDB_API_KEY"_s, u" key "_s},
          {u"TIVALO_TMDB_API_BASE"_s, u"http://127.0.0.1:4200/3"_s},
          {u"TIVALO_TMDB_IMAGE_BASE"_s, u"http://127.0.0.1:4200/t/p/"_s}},
         {u"http://127.0.0.1:4100"_s, u"anon"_s, u"key"_s, u"http://127.0.0.1:4200/3"_s,
          u"http://127.0.0.1:4200/t/p/"_s}},
        {"set but empty: guest, no titles",
         {{u"TIVALO_BACKEND_URL"_s, QString()}, {u"TIVALO_TMDB_API_KEY"_s, QString()}},
         {QString(), u"build-anon"_s, QString(), build.tmdbApiUrl, build.tmdbImageUrl}},
    };
    for (const Case &c : cases) {
        QProcessEnvironment environment; // holds only what the case sets
        for (const auto &[name, value] : c.variables)
            environment.insert(name, value);
        const ServiceSettings settings = ServiceSettings::overriddenBy(build, environment);
        EXPECT_EQ(settings, c.expected) << c.name;
    }

    // The build value above names no site, so this variable is checked by itself.
    QProcessEnvironment site;
    site.insert(u"TIVALO_TMDB_SITE"_s, u"tmdb.example"_s);
    EXPECT_EQ(ServiceSettings::overriddenBy(build, site).tmdbSite, u"tmdb.example"_s);

    const ServiceSettings off = ServiceSettings::overriddenBy(build, [] {
        QProcessEnvironment e;
        e.insert(u"TIVALO_BACKEND_URL"_s, QString());
        e.insert(u"TIVALO_TMDB_API_KEY"_s, QString());
        return e;
    }());
    // An empty address leaves the backend unconfigured even though the build's anon key is still
    // there. The same two questions put to the unchanged build then answer true, so the checks
    // cannot pass by always being false.
    EXPECT_FALSE(BackendClient::configFrom(off).isConfigured());
    EXPECT_FALSE(off.hasTmdb());
    EXPECT_TRUE(BackendClient::configFrom(build).isConfigured());
    EXPECT_TRUE(build.hasTmdb());
}
