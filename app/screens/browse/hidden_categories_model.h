#pragma once

#include "catalogue/channel_state.h"

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QStringList>
#include <functional>
#include <memory>
#include <QtQml/qqmlregistration.h>

class Box;
class ChannelNotifier;

// The device-wide hidden categories (settings key `hidden_categories`): the group names of
// the live channels, the movies and the series, each section sorted without regard to case,
// and an "Other" section for stored names the catalogue no longer holds, so they can be
// unticked. Every tick is written at once; closing after a change refreshes the catalogue
// (a tick and its untick count as a change). Names compare exactly. Roles: name, hidden,
// section ("live", "movies", "series", "other"), first (the first row of its section).
class HiddenCategoriesModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY loaded)
    Q_PROPERTY(bool empty READ empty NOTIFY loaded)

public:
    enum Role { NameRole = Qt::UserRole + 1, HiddenRole, SectionRole, FirstRole };

    struct Dependencies {
        std::function<Box *()> settings;            // the settings box
        std::function<ChannelState()> catalogue;    // read once when the screen opens
        std::function<void()> refresh;              // awaited by nobody
    };

    explicit HiddenCategoriesModel(QObject *parent = nullptr); // from the engine's context
    HiddenCategoriesModel(Dependencies dependencies, QObject *parent = nullptr);
    ~HiddenCategoriesModel() override;

    void classBegin() override {}
    void componentComplete() override;

    int count() const { return rowCount(); }
    bool empty() const { return m_rows.empty(); }
    QStringList hiddenNames() const { return m_hidden; }
    bool changed() const { return m_changed; }

    // Distinct names sorted by their lower-cased form, by character code.
    static QStringList sortedGroups(QStringList names);
    // The stored list; a value of another shape reads as none, with a log line.
    static QStringList storedHidden(const Box &settings);

    void load();
    Q_INVOKABLE void setHidden(int row, bool hidden);
    // The page was left: refreshes the catalogue when a tick changed.
    Q_INVOKABLE void close();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void loaded();

private:
    struct Row {
        QString name;
        QString section;
        bool first = false;
    };

    Dependencies m_deps;
    bool m_fromContext = false;
    std::vector<Row> m_rows;
    QStringList m_hidden;
    bool m_changed = false;
    bool m_closed = false;
};
