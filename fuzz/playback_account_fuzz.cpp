// The account verdict against any answer a panel can send: the body decoded as the account
// request decodes it, its "user_info" map (or the whole map) judged. It never raises, and a
// verdict does not depend on the order the members were written in.
#include "catalogue/xtream/xtream_catalog.h"
#include "playback/playback_diagnostics.h"

#include <QByteArray>
#include <QCborMap>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QCborMap answer;
    try {
        answer = XtreamCatalog::decodeMap(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (...) {
        return 0; // not JSON: the check gives "unknown" before any verdict
    }
    const QCborValue info = answer.value(QStringLiteral("user_info"));
    const QCborMap map = info.isMap() ? info.toMap() : answer;
    try {
        const AccountHealth health = PlaybackDiagnostics::account(map, 1'700'000'000);
        QCborMap reversed;
        for (auto it = map.constEnd(); it != map.constBegin();) {
            --it;
            reversed.insert(it.key(), it.value());
        }
        if (PlaybackDiagnostics::account(reversed, 1'700'000'000) != health) {
            std::fprintf(stderr, "the member order changed the verdict\n");
            std::abort();
        }
    } catch (...) {
        std::fprintf(stderr, "the verdict raised\n");
        std::abort();
    }
    return 0;
}
