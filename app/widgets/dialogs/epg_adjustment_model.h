#pragma once

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QStringList>
#include <optional>
#include <QtQml/qqmlregistration.h>

class EpgService;

// The state of the guide correction dialog of one playlist channel: the shift in minutes as
// typed, the guide channel chosen by hand (empty: automatic matching), the search over the
// installed guide's channel ids and the error under the shift field. The rows are the
// automatic choice first, then at most 50 matching ids in sorted order. `save` checks the
// shift, stores the correction and reports `finished(true)`; a refused save keeps the dialog
// open with its error. Roles: channelId (empty for the automatic row), label, selected.
class EpgAdjustmentModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString channelName READ channelName WRITE setChannelName NOTIFY channelChanged)
    Q_PROPERTY(QString tvgId READ tvgId WRITE setTvgId NOTIFY channelChanged)
    Q_PROPERTY(QString offsetText READ offsetText WRITE setOffsetText NOTIFY offsetTextChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY rowsChanged)
    Q_PROPERTY(QString chosenChannel READ chosenChannel NOTIFY rowsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    static constexpr int kMaxListedIds = 50;
    enum Role { ChannelIdRole = Qt::UserRole + 1, LabelRole, SelectedRole };

    explicit EpgAdjustmentModel(QObject *parent = nullptr);
    // `tvgId` none: the channel has no guide id.
    EpgAdjustmentModel(EpgService &guide, QString channelName, std::optional<QString> tvgId, QObject *parent = nullptr);
    ~EpgAdjustmentModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString channelName() const { return m_name; }
    void setChannelName(const QString &name);
    QString tvgId() const { return m_tvgId.value_or(QString()); }
    void setTvgId(const QString &tvgId); // empty: none
    QString offsetText() const { return m_offsetText; }
    void setOffsetText(const QString &text);
    QString searchText() const { return m_search; }
    void setSearchText(const QString &text);
    QString chosenChannel() const { return m_chosen.value_or(QString()); }
    QString errorText() const { return m_error; }
    bool busy() const { return m_busy; }

    // The row's choice: the automatic row (0) or a guide channel.
    Q_INVOKABLE void choose(int row);
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

    // A whole decimal number with an optional sign, within ±1440; none otherwise.
    static std::optional<int> parseOffset(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void channelChanged();
    void offsetTextChanged();
    void rowsChanged();
    void errorTextChanged();
    void busyChanged();
    void finished(bool saved);

private:
    void open();
    void rebuild();
    void setError(const QString &error);

    EpgService *m_guide = nullptr;
    bool m_fromContext = false;
    QString m_name;
    std::optional<QString> m_tvgId;
    QString m_offsetText = QStringLiteral("0");
    QString m_search;
    std::optional<QString> m_chosen;
    QString m_error;
    bool m_busy = false;
    QStringList m_ids;    // the guide's ids, taken when the dialog opens
    QStringList m_listed; // the ids shown after the automatic row
};
