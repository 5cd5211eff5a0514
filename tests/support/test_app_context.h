#pragma once

#include <QStringList>
#include <QUrl>
#include <memory>

class AppContext;
class Box;
class ManualClock;
class Navigator;
class QQmlEngine;

// An application context over boxes in a temporary folder, for view tests: in-memory
// plugins, no backend (so the auth gate runs as a guest), the given profiles in the
// settings, its navigator on a manual clock, and fake players (FakePlayer) for player pages. QML of an engine it is attached to reads
// it as the `AppContext` singleton.
class TestAppContext {
public:
    explicit TestAppContext(const QStringList &profileNames = {});
    // The same with an account service at `backendUrl` (which need not answer): the views
    // that only a build with one offers. `speedTestHost`: the speed test's measuring host, as
    // a build with one set has (none by default).
    TestAppContext(const QStringList &profileNames, const QString &backendUrl, const QUrl &speedTestHost = {});
    ~TestAppContext();

    AppContext &context() const;
    Navigator &navigator() const;
    ManualClock &clock() const;
    const std::shared_ptr<Box> &settings() const;
    void attachTo(QQmlEngine &engine) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
