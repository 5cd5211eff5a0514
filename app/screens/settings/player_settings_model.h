#pragma once

#include "widgets/choice_list_model.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <memory>
#include <QtQml/qqmlregistration.h>

class AppContext;
class Box;
class SettingsNotifier;

// The player entries of both settings screens: the seek steps, the subtitle size and
// colours, the buffer size, on TV the refresh-rate mode and the volume boost, and whether the
// last live channel reopens at start. Every choice is written at once through the settings
// notifier (the start flag straight into its key of the settings box), and the player reads
// them from there. The choice lists keep the stored value marked; a stored value outside a
// list is shown by its label rule and marks nothing, except in the TV colour picker, which
// marks white.
class PlayerSettingsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The TV screen's rules (its colour picker marks white for a colour outside the palette).
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY tvModeChanged)
    Q_PROPERTY(QString seekForwardLabel READ seekForwardLabel NOTIFY stateChanged)
    Q_PROPERTY(QString seekBackwardLabel READ seekBackwardLabel NOTIFY stateChanged)
    Q_PROPERTY(int subtitleSizePercent READ subtitleSizePercent NOTIFY stateChanged)
    Q_PROPERTY(QString subtitleSizeLabel READ subtitleSizeLabel NOTIFY stateChanged)
    Q_PROPERTY(bool canShrinkSubtitles READ canShrinkSubtitles NOTIFY stateChanged)
    Q_PROPERTY(bool canGrowSubtitles READ canGrowSubtitles NOTIFY stateChanged)
    Q_PROPERTY(QColor subtitleBackgroundColor READ subtitleBackgroundColor NOTIFY stateChanged)
    Q_PROPERTY(QColor subtitleTextColor READ subtitleTextColor NOTIFY stateChanged)
    // The same two colours as ARGB numbers (the swatches draw them).
    Q_PROPERTY(double backgroundColorArgb READ backgroundColorArgb NOTIFY stateChanged)
    Q_PROPERTY(double textColorArgb READ textColorArgb NOTIFY stateChanged)
    Q_PROPERTY(QString bufferSizeLabel READ bufferSizeLabel NOTIFY stateChanged)
    Q_PROPERTY(QString refreshRateLabel READ refreshRateLabel NOTIFY stateChanged)
    Q_PROPERTY(QString audioBoostLabel READ audioBoostLabel NOTIFY stateChanged)
    Q_PROPERTY(bool startOnLastChannel READ startOnLastChannel NOTIFY startOnLastChannelChanged)
    Q_PROPERTY(ChoiceListModel *seekForwardChoices READ seekForwardChoices CONSTANT)
    Q_PROPERTY(ChoiceListModel *seekBackwardChoices READ seekBackwardChoices CONSTANT)
    Q_PROPERTY(ChoiceListModel *subtitleSizeChoices READ subtitleSizeChoices CONSTANT)
    Q_PROPERTY(ChoiceListModel *backgroundColorChoices READ backgroundColorChoices CONSTANT)
    Q_PROPERTY(ChoiceListModel *textColorChoices READ textColorChoices CONSTANT)
    Q_PROPERTY(ChoiceListModel *bufferSizeChoices READ bufferSizeChoices CONSTANT)
    Q_PROPERTY(ChoiceListModel *refreshRateChoices READ refreshRateChoices CONSTANT)
    Q_PROPERTY(ChoiceListModel *audioBoostChoices READ audioBoostChoices CONSTANT)

public:
    struct Services {
        SettingsNotifier *settings = nullptr;
        std::shared_ptr<Box> settingsBox; // the start-on-last-channel flag
    };
    static Services servicesFor(AppContext &context);

    // The subtitle colours offered, in order, as ARGB values.
    static const QList<quint32> &palette();
    // The label rules of the entries.
    static QString secondsLabel(qint64 seconds);
    static QString bufferSizeLabel(qint64 megabytes);
    static QString refreshRateLabel(const QString &mode);
    // "+3.5 dB", "+6 dB", or "Off (100%)" for 0 and less; in the picker 3.5 is recommended.
    static QString audioBoostLabel(double decibels, bool inPicker = false);

    // From the context of the engine that creates it, once it is complete.
    explicit PlayerSettingsModel(QObject *parent = nullptr);
    explicit PlayerSettingsModel(Services services, bool tvMode = false, QObject *parent = nullptr);
    ~PlayerSettingsModel() override;

    void classBegin() override {}
    void componentComplete() override;

    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool tvMode);

    QString seekForwardLabel() const;
    QString seekBackwardLabel() const;
    int subtitleSizePercent() const;
    QString subtitleSizeLabel() const;
    bool canShrinkSubtitles() const;
    bool canGrowSubtitles() const;
    QColor subtitleBackgroundColor() const;
    QColor subtitleTextColor() const;
    double backgroundColorArgb() const { return double(subtitleBackgroundColor().rgba()); }
    double textColorArgb() const { return double(subtitleTextColor().rgba()); }
    QString bufferSizeLabel() const;
    QString refreshRateLabel() const;
    QString audioBoostLabel() const;
    bool startOnLastChannel() const;

    ChoiceListModel *seekForwardChoices() const { return m_seekForward; }
    ChoiceListModel *seekBackwardChoices() const { return m_seekBackward; }
    ChoiceListModel *subtitleSizeChoices() const { return m_subtitleSize; }
    ChoiceListModel *backgroundColorChoices() const { return m_backgroundColor; }
    ChoiceListModel *textColorChoices() const { return m_textColor; }
    ChoiceListModel *bufferSizeChoices() const { return m_bufferSize; }
    ChoiceListModel *refreshRateChoices() const { return m_refreshRate; }
    ChoiceListModel *audioBoostChoices() const { return m_audioBoost; }

    // The desktop stepper: the stored size minus or plus 10 (never past 50 or 200).
    Q_INVOKABLE void shrinkSubtitles();
    Q_INVOKABLE void growSubtitles();
    Q_INVOKABLE void setStartOnLastChannel(bool on);
    // An ARGB value as a colour (the sheets' swatches).
    Q_INVOKABLE static QColor colourOf(qint64 argb);

signals:
    void tvModeChanged();
    void stateChanged();
    void startOnLastChannelChanged();

private:
    void adoptServices();
    void followState();

    Services m_services;
    bool m_tvMode = false;
    bool m_fromContext = false;
    ChoiceListModel *m_seekForward;
    ChoiceListModel *m_seekBackward;
    ChoiceListModel *m_subtitleSize;
    ChoiceListModel *m_backgroundColor;
    ChoiceListModel *m_textColor;
    ChoiceListModel *m_bufferSize;
    ChoiceListModel *m_refreshRate;
    ChoiceListModel *m_audioBoost;
};
