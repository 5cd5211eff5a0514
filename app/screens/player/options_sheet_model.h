#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcoro/qcorotask.h>

class FilePicker;
class PlayerSession;
class StatsModel;
class SubtitleStyleModel;

// The player's options sheet: one menu with the pages "main", "audio", "subtitle", "speed"
// and "substyle". The bottom bar opens it on a page; the page lives only while the sheet is
// open. Rows are read from the session at every change, so values shown stay current. The
// track pages are the track list: one row per track of the session's remembered list (the
// "auto" and "no" entries first) and, on the subtitle page, the open-file row.
class OptionsSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player page")
    Q_PROPERTY(bool open READ isOpen NOTIFY changed FINAL)
    Q_PROPERTY(QString page READ page NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(bool showBack READ showBack NOTIFY changed FINAL)
    // Main page: [{key, icon, label, value, autofocus}]; track and speed pages:
    // [{key, label, selected, autofocus}] ("file" is the open-file row).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed FINAL)
    // A track page with nothing to list: "No options found".
    Q_PROPERTY(bool empty READ isEmpty NOTIFY changed FINAL)
    // The engine is not yet libmpv: "Currently unavailable" instead of the tracks.
    Q_PROPERTY(bool unavailable READ isUnavailable NOTIFY changed FINAL)

public:
    struct Setup {
        FilePicker *filePicker = nullptr;
        // A toast by the string-table keys of its title and message.
        std::function<void(bool success, QString titleKey, QString messageKey)> toast;
    };

    OptionsSheetModel(PlayerSession &session, StatsModel *stats, Setup setup, QObject *parent = nullptr);

    bool isOpen() const { return m_open; }
    QString page() const { return m_page; }
    QString title() const;
    bool showBack() const { return m_open && m_page != u"main"; }
    QVariantList rows() const;
    bool isEmpty() const;
    bool isUnavailable() const;

    // The speed label: the shortest decimal form with at least one decimal, then "x".
    static QString speedText(double speed);

    Q_INVOKABLE void openOn(const QString &page);
    Q_INVOKABLE void close();
    Q_INVOKABLE void back();
    // Runs row `index` of the page shown.
    Q_INVOKABLE void activate(int index);
    // The open-file row: closes the sheet, asks for a file, hands it to libmpv and says
    // whether libmpv took it.
    QCoro::Task<void> pickSubtitleFile();

signals:
    void changed();

private:
    void goTo(const QString &page);
    // A session change that leaves every shown value as it was says nothing: the sheet's
    // rows are rebuilt by the view on each change, which would throw the focus off the
    // row the arrows moved to several times a second on a playing stream.
    void refresh();
    void remember();

    QPointer<PlayerSession> m_session;
    QPointer<StatsModel> m_stats;
    Setup m_setup;
    bool m_open = false;
    QString m_page = QStringLiteral("main");
    QVariantList m_shownRows;
    bool m_shownUnavailable = false;
};
