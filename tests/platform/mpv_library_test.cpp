/*
 * Checks how a playback library is chosen from a list of candidate names, opened and asked for
 * symbols, using the machine's real libmpv and libz. The first tests call the candidate list and
 * loadFirst directly and look at the handle they get back. The last two go through the loaded
 * state that the whole process shares, so what they can observe depends on which tests ran before.
 * Captured log lines show which candidate was refused and which one loaded.
 */
#include "platform/log.h"
#include "platform/mpv_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QString kMissing = u"/nonexistent/tivalo-test/libmpv.so.2"_s;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        // The member initialisers have already read the old state here, so overwriting the
        // variable loses nothing.
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // A variable that was unset is removed again, because an empty value would still count as
        // set.
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the characters must outlive this object.
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};
} // namespace

TEST(MpvLibrary, TheEnvironmentPathComesFirst)
{
    EXPECT_EQ(MpvLibrary::candidates(QString()), QStringList{u"libmpv.so.2"_s});
    EXPECT_EQ(
        MpvLibrary::candidates(u"/opt/mpv/libmpv.so"_s), (QStringList{u"/opt/mpv/libmpv.so"_s, u"libmpv.so.2"_s}));
}

TEST(MpvLibrary, AMissingFileIsLoggedAndTheNextCandidateLoads)
{
    LogCapture capture;
    const MpvLibrary::Loaded loaded = MpvLibrary::loadFirst({kMissing, u"libmpv.so.2"_s});
    ASSERT_NE(loaded.handle, nullptr);
    EXPECT_EQ(loaded.path, u"libmpv.so.2"_s);
    // The major number sits above the low 16 bits: 0x00020003 >> 16 gives 2.
    EXPECT_GE(loaded.apiVersion >> 16, 2u); // libmpv 0.35 speaks client API 2.x
    EXPECT_NE(dlsym(loaded.handle, "mpv_create"), nullptr);
    EXPECT_TRUE(capture.contains(u"Media: cannot load "_s + kMissing));
    dlclose(loaded.handle);
}

TEST(MpvLibrary, ALibraryThatIsNotThePlaybackLibraryIsSkipped)
{
    LogCapture capture;
    // libz opens without trouble, so this reaches the check made after opening, which logs a
    // different line from a failed open.
    const MpvLibrary::Loaded loaded = MpvLibrary::loadFirst({u"libz.so.1"_s});
    EXPECT_EQ(loaded.handle, nullptr);
    EXPECT_TRUE(capture.contains(u"Media: libz.so.1 is not the playback library"_s));
}

TEST(MpvLibrary, NothingLoadsWhenEveryCandidateFails)
{
    const MpvLibrary::Loaded loaded = MpvLibrary::loadFirst({kMissing});
    EXPECT_EQ(loaded.handle, nullptr);
    EXPECT_TRUE(loaded.path.isEmpty());
}

TEST(MpvLibrary, EnsureLoadedFallsBackFromABadEnvironmentPathAndLoadsOnce)
{
    ScopedEnv env(MpvLibrary::kEnvironmentVariable, kMissing.toLocal8Bit());
    LogCapture capture;
    ASSERT_NO_THROW(MpvLibrary::ensureLoaded());
    EXPECT_TRUE(MpvLibrary::isLoaded());
    EXPECT_TRUE(capture.contains(u"Media: cannot load "_s + kMissing));
    EXPECT_TRUE(capture.contains(u"Media: libmpv.so.2 loaded"_s));
    EXPECT_NE(MpvLibrary::symbol("mpv_create"), nullptr);
    EXPECT_EQ(MpvLibrary::symbol("no_such_symbol_in_mpv"), nullptr);

    // With the earlier lines gone, a Media line could only come from the second call.
    capture.clear();
    MpvLibrary::ensureLoaded();
    EXPECT_TRUE(capture.lines().filter(u"Media: "_s).isEmpty());
}

TEST(MpvLibrary, ASymbolAskedForDuringTheBackgroundLoadWaitsForIt)
{
    // The wait can be observed only in a process where nothing has loaded the library yet.
    if (MpvLibrary::isLoaded())
        GTEST_SKIP() << "an earlier test of this process loaded the library";
    LogCapture capture;
    bool failed = false;
    MpvLibrary::loadInBackground([&failed](const QString &) { failed = true; });
    // Asked at once, while the load is still mapping the library: the answer waits for it
    // instead of reporting the symbol missing.
    EXPECT_NE(MpvLibrary::symbol("mpv_create"), nullptr);
    EXPECT_TRUE(MpvLibrary::isLoaded());
    EXPECT_FALSE(failed);
    // A second start changes nothing, and ensureLoaded finds the library there.
    MpvLibrary::loadInBackground([&failed](const QString &) { failed = true; });
    EXPECT_NO_THROW(MpvLibrary::ensureLoaded());
    EXPECT_EQ(capture.lines().filter(u"Media: libmpv.so.2 loaded"_s).size(), 1);
}
