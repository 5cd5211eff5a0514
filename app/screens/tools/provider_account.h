#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <memory>

class Box;
struct SettingsState;

// The account information of an Xtream Codes playlist as the settings show it: which
// account to ask, and the rows of its `user_info` answer. The credentials themselves are
// never part of a row.
namespace ProviderAccount {

struct Credentials {
    QString server;
    QString username;
    QString password;
    bool isEmpty() const { return server.isEmpty(); }
    // The key of the TV card's kept request: a new password alone asks no new question.
    QString memoKey() const { return server + u'|' + username; }
};

// The active Xtream account of the settings; else the first Xtream entry of the `playlists`
// box with a server; else none.
Credentials choose(const SettingsState &settings, const std::shared_ptr<Box> &playlists);

// "active", "expired", "banned" and "disabled" in any letter case as the localized word;
// any other text unchanged; absent "-".
QString formatStatus(const QCborValue &status);
// Seconds since the epoch (a number or a text of digits) above 0 as dd.MM.yyyy HH:mm in
// `zone`; anything else (0, empty, null, not a whole number) the localized "Unlimited".
QString formatExpiry(const QCborValue &expDate, const QTimeZone &zone = QTimeZone::systemTimeZone());

struct Row {
    QString label;
    QString value;
};
// The five rows in display order: status, expiry, max and active connections, trial.
QList<Row> rows(const QCborMap &userInfo, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace ProviderAccount
