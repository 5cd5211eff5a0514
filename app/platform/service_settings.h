#pragma once

#include <QProcessEnvironment>
#include <QString>

// Where the outside services are and the keys they want: the hosted account service and
// the title service (TMDB). Each value is a build setting of the same name, and a variable of
// that name in the environment at start overrides it (set but empty turns the service off),
// so a packaged program can be pointed elsewhere and the smoke walks at loopback fakes
// without a build of their own. None of these values is ever written to the log.
struct ServiceSettings {
    QString backendUrl;     // TIVALO_BACKEND_URL
    QString backendAnonKey; // TIVALO_BACKEND_ANON_KEY
    QString tmdbApiKey;     // TIVALO_TMDB_API_KEY
    QString tmdbApiUrl;     // TIVALO_TMDB_API_BASE
    QString tmdbImageUrl;   // TIVALO_TMDB_IMAGE_BASE
    QString tmdbSite{};     // TIVALO_TMDB_SITE: the site the TMDB attribution names

    // A title service is there only with a key; without one nothing waits for its rows.
    bool hasTmdb() const { return !tmdbApiKey.isEmpty() && !tmdbApiUrl.isEmpty(); }

    // The values the build was given.
    static ServiceSettings fromBuild();
    // `build` with every value whose variable `environment` sets replaced by it.
    static ServiceSettings overriddenBy(ServiceSettings build, const QProcessEnvironment &environment);
    // The build's values under this process's environment.
    static ServiceSettings atStart();

    bool operator==(const ServiceSettings &) const = default;
};
