#pragma once

#include <QStringList>
#include <memory>

class AppContext;
class Box;
class ManualClock;
class Navigator;

// An application context over boxes in a temporary folder, for view tests: no backend (so
// the auth gate runs as a guest), the given profiles in the settings, and a navigator of
// its own on a manual clock. QML reads it as the `AppContext` singleton while it lives.
class TestAppContext {
public:
    explicit TestAppContext(const QStringList &profileNames = {});
    ~TestAppContext();

    AppContext &context() const;
    Navigator &navigator() const;
    ManualClock &clock() const;
    const std::shared_ptr<Box> &settings() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
