#include "arguments.h"

#include <QStringDecoder>

QStringList argumentsFromUtf8(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        // Stateless: a sequence cut off at the end is an error, not a pending state; an initial
        // U+FEFF is part of the argument.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder.decode(QByteArrayView(argv[i]));
        arguments.append(decoder.hasError() ? QString() : std::move(text));
    }
    return arguments;
}

bool tvModeRequested(const QStringList &arguments, const QByteArray &tvModeVariable)
{
    return arguments.contains(QStringLiteral("--tv")) || tvModeVariable == "1";
}
