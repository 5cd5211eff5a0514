#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class Box;

// The restore journal: replacing several boxes as one unit. Only its start-up half exists
// so far: with no backup restore in this version, an interrupted restore can only come
// from a newer version, whose journal is left for it untouched.
class BackupTransaction {
public:
    static QCoro::Task<void> recover(QList<std::pair<QString, std::shared_ptr<Box>>> boxes, std::shared_ptr<Box> journal);
};
