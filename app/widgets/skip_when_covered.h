#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// Holds back changes to a costly part of a page while another page covers it: the
// part shows `value`, which follows `source` while the page is on top and keeps what it
// last showed while the page is covered, so rows under a pushed detail page are not
// rebuilt for nothing. When the page comes back on top, `value` takes the current
// `source` once, and the part is rebuilt fresh.
//
//   SkipWhenCovered { id: rows; covered: page.StackView.status !== StackView.Active; source: model.rows }
//   Repeater { model: rows.value }
class SkipWhenCovered : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY coveredChanged)
    Q_PROPERTY(QVariant source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QVariant value READ value NOTIFY valueChanged)

public:
    explicit SkipWhenCovered(QObject *parent = nullptr) : QObject(parent) {}

    bool covered() const { return m_covered; }
    void setCovered(bool covered);
    QVariant source() const { return m_source; }
    void setSource(const QVariant &source);
    QVariant value() const { return m_value; }

signals:
    void coveredChanged();
    void sourceChanged();
    void valueChanged();

private:
    void publish();

    QVariant m_source;
    QVariant m_value;
    bool m_covered = false;
    bool m_built = false;
};
