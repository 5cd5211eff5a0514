#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

// A format error of outside data (a JSON text, a file, a backup), carrying the exact English
// message the caller documents. what() gives the same message in UTF-8.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    // A syntax error found at `offset` bytes into the text read (none: no place known).
    FormatError(const QString &message, std::optional<qsizetype> offset)
        : std::runtime_error(message.toStdString()), m_message(message), m_offset(offset)
    {
    }
    const QString &message() const { return m_message; }
    // Where in the text the reader stopped, when it knows.
    std::optional<qsizetype> offset() const { return m_offset; }

private:
    QString m_message;
    std::optional<qsizetype> m_offset;
};
