/*
 * Asks the view for a file and suspends until the choice comes back: pickFile stores the allowed
 * extensions, emits requested and waits on m_answer, while answer() checks the choice against
 * those extensions and leaves the path in m_path for the resumed coroutine.
 */
#include "screens/player/player_file_picker.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"

#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

QCoro::Task<std::optional<QString>> PlayerFilePicker::pickFile(QStringList extensions)
{
    QPointer<PlayerFilePicker> self(this);
    m_extensions = extensions;
    // Asked before the request goes out, so an answer given at once is not lost.
    QCoro::Task<bool> answered = m_answer.ask();
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(u"*."_s + extension);
    emit requested(l10n().subtitles() + u" ("_s + patterns.join(u' ') + u')',
                   QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::HomeLocation)));
    const bool picked = co_await std::move(answered);
    if (!picked || !self)
        co_return std::nullopt;
    co_return std::optional<QString>(m_path);
}

void PlayerFilePicker::answer(const QUrl &file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    // The part after the last dot is compared in lower case, so "Film.en.SRT" passes for "srt";
    // the asked extensions must therefore be lower case and without a dot.
    const bool accepted = !path.isEmpty() && m_extensions.contains(QFileInfo(path).suffix().toLower());
    m_path = accepted ? path : QString();
    m_answer.answer(accepted);
}
