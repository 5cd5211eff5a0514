#pragma once

#include "catalogue/channel.h"
#include "metadata/tmdb_models.h"
#include "playback/downloads/download_item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

// The texts and records the detail pages' downloads are started with. Pure.
namespace DetailDownloads {

// A byte count with two decimals in the largest unit of 1024 it reaches ("1.50 MB",
// "512.00 B"); a value that rounds up to 1024 of one unit is shown in the next
// (1,048,575 B: "1.00 MB"). None or 0 bytes: "Size could not be calculated".
QString formatBytes(qint64 bytes);

// "<series> - S<season>E<n>", n the position + 1. Display text only: the download's file is
// named by the service, never from this.
QString episodeName(const QString &series, int season, int position);

// The stand-in id of a title without a TMDB record: negative, so it can never equal a real
// TMDB id (every rule comparing TMDB ids ignores ids of 0 or less), and stable per item id.
qint64 placeholderId(const QString &itemId);
// The stand-in record kept for an offline download's title and description: only with a
// non-empty plot.
std::optional<TmdbContent> placeholderRecord(const QString &itemId, const QString &name,
                                             const std::optional<QString> &plot);

// What a title's download button shows for its item in the service's list: "idle" (no
// item), "failed" (drawn as idle, so the download can be asked for again), "done"
// (completed), "downloading" (a ring with a stop sign) or "waiting" (any other status:
// queued, paused, pending; a ring with a play sign). The ring shows `progress` when it is
// above 0 and spins otherwise.
struct ButtonState {
    QString state;
    double progress = 0;
    bool operator==(const ButtonState &) const = default;
};
ButtonState buttonState(const DownloadItem *item);

// What activating the button does: ask for a new download (the page's flow), pause the
// running one, start the stored one again (resumes a paused one; the service ignores a
// queued one), or nothing (completed).
enum class Tap { ask, pause, resume, nothing };
Tap tapAction(const DownloadItem *item);

} // namespace DetailDownloads

// The one dialog the download flows ask through: a choice among sources, a busy spinner
// while the size is asked, or a yes/no confirmation. The page shows what `kind` says and
// answers; a flow awaiting it gets no answer when it is dismissed or the page closes.
class DownloadDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a detail page owns its download dialog")
    Q_PROPERTY(QString kind READ kind NOTIFY changed) // "", "choose", "busy" or "confirm"
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QVariantList options READ options NOTIFY changed) // {name, group, current}

public:
    using QObject::QObject;
    ~DownloadDialogModel() override;

    QString kind() const { return m_kind; }
    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QVariantList options() const { return m_options; }

    // The chosen option's index; none when cancelled or dismissed.
    QCoro::Task<std::optional<int>> choose(QString title, QVariantList options);
    // Yes or no; none when dismissed.
    QCoro::Task<std::optional<bool>> confirm(QString title, QString message);
    void setBusy(bool busy);

    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void answer(bool yes);
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    struct Pending;
    void show(const QString &kind, const QString &title, const QString &message, const QVariantList &options);
    void finish(std::optional<int> value);

    QString m_kind;
    QString m_title;
    QString m_message;
    QVariantList m_options;
    std::shared_ptr<Pending> m_pending;
};

namespace DetailDownloads {

// What a download flow asks before it starts, and how.
struct Questions {
    // The sources to choose from, the one playing first; one source: nothing is asked.
    QList<M3UChannel> sources;
    QString currentUrl; // marked as the current source in the choice
    // False once the page has closed: the flow stops at the next step.
    std::function<bool()> stillShown;
    // The size of a source's download; none: not asked, the question says it is unknown.
    std::function<QCoro::Task<std::optional<qint64>>(QString url)> contentLength;
    std::function<QString(const QString &size)> sizeMessage; // the question with the size
    QString unknownSizeMessage;                              // the question without one
};

// The download questions in order: the source, when there are several; then, with the
// size asked meanwhile under the dialog's spinner, whether to download. The chosen source
// once the user said yes; none when cancelled, dismissed or when the page closed.
QCoro::Task<std::optional<M3UChannel>> askSourceAndSize(QPointer<DownloadDialogModel> dialog, Questions questions);

} // namespace DetailDownloads
