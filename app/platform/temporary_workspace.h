#pragma once

#include "platform/errors.h"

#include <QString>
#include <qcoro/qcorotask.h>

// A workspace folder refused because something else occupies its path, or a folder that
// is not this user's alone.
class UnsafeWorkspaceError : public FileError {
public:
    explicit UnsafeWorkspaceError(QString path)
        : FileError(QStringLiteral("Unsafe temporary workspace")), m_path(std::move(path))
    {
    }
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// The application's own temporary folder, where an export writes its backup file until the
// share sheet is done with it. It lies in the user's private runtime folder
// ($XDG_RUNTIME_DIR) when there is a safe one, else in a fresh owner-only folder made with a
// random name inside the system temporary directory: never under a fixed name in a folder
// other users can write to.
class TemporaryWorkspace {
public:
    // The workspace is `<base>/tivalo`; an empty base chooses one as described above (once,
    // on first use).
    explicit TemporaryWorkspace(QString base = {});
    ~TemporaryWorkspace();
    TemporaryWorkspace(const TemporaryWorkspace &) = delete;
    TemporaryWorkspace &operator=(const TemporaryWorkspace &) = delete;

    // The workspace path (without touching the disk beyond choosing the base).
    QString path();
    // Looks at the path without following links: nothing there is created (owner-only),
    // an owner-only folder of this user is returned; a file, a link of any kind or a folder
    // someone else could use raises UnsafeWorkspaceError.
    QCoro::Task<QString> directory();
    // Deletes a folder there with everything in it, or a link there (never its target);
    // leaves anything else alone. Raises FileError when a folder could not be removed.
    QCoro::Task<void> clear();

private:
    QString m_base;
    QString m_ownBase; // the random folder made for this process, removed with the object
};
