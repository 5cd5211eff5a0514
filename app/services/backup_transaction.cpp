/*
 * Logs one line when the restore journal holds entries, and changes nothing; a null or empty
 * journal passes in silence.
 */
#include "services/backup_transaction.h"

#include "platform/box_store.h"
#include "platform/log.h"

using namespace Qt::StringLiterals;

QCoro::Task<void> BackupTransaction::recover(QList<std::pair<QString, std::shared_ptr<Box>>> boxes,
                                             std::shared_ptr<Box> journal)
{
    if (journal && !journal->isEmpty())
        logLine(u"Backup: a restore journal is present; it is kept for the version that wrote it"_s);
    co_return;
}
