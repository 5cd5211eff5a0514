// Entry point of every test binary of the views: a GUI application on the offscreen
// platform (so QML and image code can run headless), with the program's own look, so a
// view is tested in the style, palette and typefaces users see.
#include "widgets/application_look.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication application(argc, argv);
    applyApplicationLook();
    return RUN_ALL_TESTS();
}
