#pragma once

#include <QString>
#include <stdexcept>

// The kinds of error that stores and files raise (format errors of outside data are
// FormatError, in format_error.h). Each carries its English message, which callers log or
// show as it is; `what()` returns the same text in UTF-8.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// An operation that the present state does not allow ("Device storage is not ready").
class StateError : public AppError {
public:
    using AppError::AppError;
};

// A file-system operation that failed (missing file, no permission, rename refused).
class FileError : public AppError {
public:
    using AppError::AppError;
};

// Sealed bytes that fail authentication: a wrong key or a changed byte.
class CryptoError : public AppError {
public:
    using AppError::AppError;
};

// A box that cannot be opened, written or read.
class BoxError : public AppError {
public:
    using AppError::AppError;
};

// An argument the operation refuses ("Invalid EPG adjustment"); nothing was changed.
class ArgumentError : public AppError {
public:
    using AppError::AppError;
};
