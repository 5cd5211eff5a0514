#pragma once

#include "catalogue/m3u/local_playlist_service.h"
#include "platform/async/pending_answer.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The player's "open a file" question to its view: the page shows the platform's file dialog
// on `requested` and hands the choice back through `answer`. A file whose name does not end
// in one of the asked extensions counts as none picked, since the dialog's filter can be
// typed past.
class PlayerFilePicker : public QObject, public FilePicker {
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit PlayerFilePicker(QObject *parent = nullptr) : QObject(parent) {}

    QCoro::Task<std::optional<QString>> pickFile(QStringList extensions) override;
    // The chosen file; an empty or non-local URL: none.
    Q_INVOKABLE void answer(const QUrl &file);
    bool isAsking() const { return m_answer.isOpen(); }

signals:
    // `nameFilter` as the dialog shows it ("Subtitles (*.srt *.ass *.vtt)").
    void requested(const QString &nameFilter, const QUrl &folder);

private:
    QStringList m_extensions;
    QString m_path;
    PendingAnswer m_answer;
};
