// Entry point of the core's test binaries: a console application (the core links no Qt
// GUI) and a fresh plugin registry with in-memory plugins.
#include "support/in_memory_plugins.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    TestPlugins plugins;
    return RUN_ALL_TESTS();
}
