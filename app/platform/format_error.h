#pragma once

#include <QString>
#include <stdexcept>

// A format error of outside data (a JSON text, a file, a backup), carrying the exact English
// message the caller documents. what() gives the same message in UTF-8.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};
