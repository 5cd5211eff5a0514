#pragma once

#include "l10n/localized_strings.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

// The catalogue's type lives in the core library, which registers nothing with QML; this
// registers it in the Tivalo module, so that QML and its tooling know `L10n.tr`'s type.
struct LocalizedStringsForeign
{
    Q_GADGET
    QML_FOREIGN(LocalizedStrings)
    QML_NAMED_ELEMENT(LocalizedStrings)
    QML_UNCREATABLE("Read it as L10n.tr")
};

// QML's door to the catalogue: `L10n.tr.<key>` for a plain key and `L10n.tr.<key>(args)`
// for a message. Both re-evaluate when the effective language changes, because `tr` and
// every property of it notify `languageChanged`.
class L10nSingleton : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(L10n)
    QML_SINGLETON
    Q_PROPERTY(LocalizedStrings *tr READ strings NOTIFY languageChanged FINAL)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageChanged FINAL)

public:
    explicit L10nSingleton(QObject *parent = nullptr);

    LocalizedStrings *strings() const;
    QString languageCode() const;
    // The letter spacing a heading may draw `text` with: `wanted`, or 0 for a text in a
    // script whose letters join (see letterSpacingFor).
    Q_INVOKABLE qreal letterSpacing(const QString &text, qreal wanted) const;

signals:
    void languageChanged();

private:
    void onEffectiveChanged();

    LocalizedStrings *m_strings;
    QString m_code;
};
