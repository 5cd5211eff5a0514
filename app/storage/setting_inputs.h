#pragma once

#include <QString>
#include <QStringList>

// What the settings panes accept from a typed field before it is written: the user agent
// goes into request headers and the stream proxy's address, the guide addresses are fetched
// by the guide loader. The panes call these before `SettingsNotifier::set`.
namespace SettingInputs {

inline constexpr qsizetype kMaxUserAgentLength = 256;

// The typed user agent as it is stored: control characters removed, trimmed, cut to at
// most 256 UTF-16 units (never inside a surrogate pair) and trimmed again; nothing left
// gives the default user agent.
QString userAgent(const QString &typed);

enum class GuideAddressCheck {
    accepted,      // a new http or https address
    blank,         // nothing typed: ignored without a message
    notHttp,       // another scheme, or not an address with a host
    alreadyListed, // equal to a listed address once trimmed
};

struct GuideAddress {
    GuideAddressCheck check = GuideAddressCheck::blank;
    QString address; // the trimmed text
};

// Checks a typed guide (XMLTV) address against the listed ones.
GuideAddress guideAddress(const QString &typed, const QStringList &listed);

} // namespace SettingInputs
