#pragma once

#include "support/http_test_server.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// The answers of one Xtream Codes panel, by player API action.
struct XtreamPanelData {
    QByteArray account; // the answer without an action
    QByteArray liveCategories;
    QByteArray vodCategories;
    QByteArray seriesCategories;
    QByteArray liveStreams;
    QByteArray vodStreams;
    QByteArray series;
    QHash<QString, QByteArray> seriesInfo; // by series id
    QHash<QString, QByteArray> vodInfo;    // by movie id

    // The hand-written fixtures of tests/fixtures/xtream: what real panels send, quirks and all.
    static XtreamPanelData quirky();
    // A panel whose category names carry stray blanks and whose items name categories its
    // lists never name (live 601 is the one item in a listed category, "News").
    static XtreamPanelData unlistedCategories();
    // One file of tests/fixtures/xtream.
    static QByteArray fixture(const QString &name);
    // A large, regular panel: `live` channels, `movies` and `series` over a few dozen
    // categories each, with the members real panels send, written as they write them
    // ("\/", "\u" escapes); 100,000 / 60,000 / 20,000 come to about 90 MB.
    static XtreamPanelData generated(int live, int movies, int series);
};

// An Xtream Codes panel on 127.0.0.1 for tests: "player_api.php" with the actions the app
// uses, stream addresses "/live|movie|series/<user>/<pass>/<id>.<ext>", the catch-up
// "streaming/timeshift.php" and the guide "xmltv.php". Wrong credentials get what panels
// send: status 200 with {"user_info":{"auth":0}}.
class FakeXtreamServer {
public:
    FakeXtreamServer(QString username, QString password, XtreamPanelData data = XtreamPanelData::quirky());

    // "http://127.0.0.1:<port>"
    QString address() const;
    XtreamPanelData &data() { return m_data; }

    // Replaces the answer to one action ("" for the account answer): a status, a body, and
    // optionally a cut after that many body bytes (the connection closes mid-body).
    struct Answer {
        int status = 200;
        QByteArray body;
        std::optional<qint64> cutAfter{};
        bool chunked = false;
    };
    void answer(const QString &action, Answer answer);
    void clearAnswer(const QString &action)
    {
        m_answers.remove(action);
        m_refused.remove(action);
    }
    // Answers with no HTTP at all: the connection is closed at once.
    void refuse(const QString &action) { m_refused.insert(action, true); }

    // Player API requests seen per action ("" for the account answer); guide requests
    // count under "xmltv.php".
    int requests(const QString &action) const { return m_counts.value(action); }
    HttpTestServer &server() { return m_server; }

private:
    void playerApi(const HttpTestRequest &request, HttpTestReply &reply);
    void stream(const HttpTestRequest &request, HttpTestReply &reply);

    HttpTestServer m_server;
    QString m_username;
    QString m_password;
    XtreamPanelData m_data;
    QHash<QString, Answer> m_answers;
    QHash<QString, bool> m_refused;
    QHash<QString, int> m_counts;
};
