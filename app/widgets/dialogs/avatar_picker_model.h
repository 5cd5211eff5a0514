#pragma once

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The avatar picker's content: three sections (men, women, kids) of the catalogue's presets
// in catalogue order, each option with its glyph, colour and whether it is the current
// choice. Also draws any avatar id for the other profile views.
class AvatarPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString selectedId READ selectedId WRITE setSelectedId NOTIFY selectedIdChanged)
    // [{title, options: [{id, glyph, color, selected}]}]
    Q_PROPERTY(QVariantList sections READ sections NOTIFY selectedIdChanged)

public:
    explicit AvatarPickerModel(QObject *parent = nullptr) : QObject(parent) {}

    QString selectedId() const { return m_selectedId; }
    void setSelectedId(const QString &id);
    QVariantList sections() const;

    // The glyph (text in Theme.avatarFont) and colour of any avatar id (the fallback preset
    // for an unknown one).
    Q_INVOKABLE QString glyphOf(const QString &avatarId) const;
    Q_INVOKABLE QColor colorOf(const QString &avatarId) const;

signals:
    void selectedIdChanged();

private:
    QString m_selectedId;
};
