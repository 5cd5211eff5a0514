#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

struct SettingsState;

// The programme guide as the catalogue sees it: something that loads guide sources. The
// guide service implements it.
class EpgLoader {
public:
    virtual ~EpgLoader() = default;
    // Loads and merges the guides of `sources`; `force` skips the guide's own freshness check.
    virtual QCoro::Task<void> loadMultiple(QStringList sources, bool force) = 0;
};

// Which guide addresses a catalogue load hands to the guide.
namespace EpgHandOff {

// The Xtream Codes guide address of an account: the server (without trailing "/", with
// "http://" in front when it has no scheme), "/xmltv.php?username=", the encoded user name,
// "&password=", the encoded password.
QString xtreamXmltvUrl(const QString &server, const QString &username, const QString &password);

// The user's guide addresses; without any, the Xtream account's guide; without that, the
// playlist's own guide address (`discoveredEpgUrl`). Empty when there is none.
QStringList sourcesFor(const SettingsState &settings, const std::optional<QString> &discoveredEpgUrl);

// Hands the sources to the guide without the force flag; nothing happens without sources.
QCoro::Task<void> loadEpg(EpgLoader &guide, const SettingsState &settings, std::optional<QString> discoveredEpgUrl);

} // namespace EpgHandOff
