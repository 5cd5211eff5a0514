#pragma once

#include <QString>
#include <memory>

class CoreContext;
class ManualClock;
class ManualScheduler;
class TestPlugins;

// The GUI-free services over a temporary data folder, for tests of code that takes its
// dependencies from the context: in-memory plugins, a manual clock and scheduler, no
// hosted backend. Boxes open in `home()`; nothing is shared with another test.
class TestCoreContext {
public:
    TestCoreContext();
    ~TestCoreContext();

    CoreContext &core() const;
    TestPlugins &plugins() const;
    ManualClock &clock() const;
    ManualScheduler &scheduler() const;
    QString home() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
