// The built program as a process on a virtual X display (Xvfb), over a stand-in application
// library: its exit codes, the arguments the application receives, the start as a TV, the
// window's place and size per scale factor, the window hidden until the application is ready, and the title
// bar's theme from a settings portal on a private session bus. Every wait is for a state to
// be reached (a line, a mapped window, a property), bounded only to fail a hung run.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// Generous: a loaded two-core machine running the sanitizer build is slow, never stuck.
constexpr int kRunnerPatienceMs = 120000;

// xcb allocates its replies with malloc, so they must go back through free and not delete.
struct FreeReply {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XReply = std::unique_ptr<T, FreeReply>;

// Polls `reached` while running this thread's event loop. The fake portals receive their D-Bus
// calls through that loop, so a plain blocking wait would leave the program's calls unanswered.
// The condition is tested once more after the last sleep, before the deadline counts, so a state
// reached at the end still returns true.
bool runnerWaitUntil(const std::function<bool()> &reached, int ms = kRunnerPatienceMs)
{
    QDeadlineTimer deadline(ms);
    while (!reached()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// A virtual X display for the whole suite, and a connection of the test's own to it.
class RunnerDisplay {
public:
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(u"Xvfb"_s);
        if (program.isEmpty())
            return false;
        // With -displayfd the server picks a free display number itself and writes it to
        // descriptor 1 when it is ready. The line is therefore both the name (5 becomes ":5") and
        // the sign that clients can connect. Without -noreset the server would reset itself when
        // its last client leaves.
        m_server.setProgram(program);
        m_server.setArguments({u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"2560x1600x24"_s, u"-nolisten"_s,
                               u"tcp"_s, u"-noreset"_s});
        m_server.start();
        // A server that exits ends the wait early. Whether a line can be read is asked again to
        // tell that case, and a timeout, from a ready display.
        if (!runnerWaitUntil([this] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; }, 30000)
            || !m_server.canReadLine())
            return false;
        name = u":"_s + QString::fromLatin1(m_server.readLine()).trimmed();
        connection = xcb_connect(name.toLatin1().constData(), nullptr);
        // xcb_connect reports a failure through the connection it returns, so the error has to be
        // asked for.
        return connection && !xcb_connection_has_error(connection);
    }
    ~RunnerDisplay()
    {
        // The connection is closed while the server still lives. It is null when start() gave up
        // before connecting.
        if (connection)
            xcb_disconnect(connection);
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    xcb_atom_t atom(const char *atomName) const
    {
        // The 0 stands for "only if exists" being off: the server creates an atom it does not know
        // yet, so a name that the program has not used still gives a value. NONE is left for a
        // failed request.
        XReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(atomName), atomName), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QByteArray property(xcb_window_t window, const char *propertyName) const
    {
        // The length 256 counts units of four bytes, so at most 1024 bytes come back. An absent
        // property gives an empty array, just as a failed request does.
        XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, atom(propertyName), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr));
        if (!reply)
            return {};
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    // The program's top-level window: a child of the root (no window manager runs) with the
    // program's process id and title.
    xcb_window_t windowOf(qint64 pid) const
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        // The array lies inside the reply, so `tree` must live as long as the loop reads it.
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const QByteArray pidBytes = property(children[i], "_NET_WM_PID");
            // Windows without the property give an empty array. The size test drops them before
            // the bytes are read as a number.
            if (pidBytes.size() != 4 || *reinterpret_cast<const quint32 *>(pidBytes.constData()) != quint32(pid))
                continue;
            // The process id alone would match any top-level window of the program, so the title
            // decides.
            if (property(children[i], "_NET_WM_NAME") == "Tivalo")
                return children[i];
        }
        return XCB_WINDOW_NONE;
    }

    bool isMapped(xcb_window_t window) const
    {
        XReply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
        // Viewable means that the window and all its ancestors are mapped. A failed request, as
        // for a window already destroyed, counts as not mapped.
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    QRect geometry(xcb_window_t window) const
    {
        // The position is relative to the parent. That is the root here, so these are screen
        // coordinates in device pixels. A failed request gives a null rectangle.
        XReply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
        return reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
    }

    // What a window manager sends when the user closes the window.
    void close(xcb_window_t window) const
    {
        // The close is a request and not a kill: the program receives WM_DELETE_WINDOW and ends by
        // itself, so its exit code can be checked afterwards.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        // xcb buffers requests. Without the flush the event could stay on this side while the test
        // waits for the program to end.
        xcb_flush(connection);
    }

    QString name;
    xcb_connection_t *connection = nullptr;

private:
    QProcess m_server;
};

// Shared by the whole suite and null when Xvfb could not start. RunnerInstall reads the display's
// name from it without a check, so an install may be made only once SetUp() has passed.
RunnerDisplay *runnerDisplay = nullptr;

// The program copied into a folder of its own (it finds its library beside itself, in
// data/), started with a fresh home, data and runtime folder and no session bus unless given.
class RunnerInstall {
public:
    explicit RunnerInstall(const QString &appLibrary)
    {
        QDir(m_folder.path()).mkpath(u"data"_s);
        QDir(m_folder.path()).mkpath(u"home/run"_s);
        // The XDG base directory rules ask for a runtime folder that only its owner can enter
        // (mode 0700), which mkpath alone does not ensure.
        QFile::setPermissions(home(u"run"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::copy(QStringLiteral(TIVALO_PROGRAM), program());
        if (!appLibrary.isEmpty())
            QFile::copy(appLibrary, m_folder.filePath(u"data/libapp.so"_s));
        environment = QProcessEnvironment::systemEnvironment();
        // Values inherited from the desktop or shell that runs the tests would change what is
        // measured: a scale factor set there, for instance, would shift the expected window
        // geometry.
        for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                 "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_LOGGING_RULES"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(u"DISPLAY"_s, runnerDisplay->name);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"HOME"_s, home({}));
        environment.insert(u"XDG_DATA_HOME"_s, home(u"data"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, home(u"config"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, home(u"cache"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, home(u"run"_s));
        // A guest without services, whatever this build folder was configured with.
        for (const char *name : {"TIVALO_BACKEND_URL", "TIVALO_BACKEND_ANON_KEY", "TIVALO_TMDB_API_KEY"})
            environment.insert(QString::fromLatin1(name), QString());
    }
    ~RunnerInstall()
    {
        // A test that stops at a failed ASSERT leaves the program running. It has to end here,
        // because m_folder is the last member and so is destroyed first, taking the executable and
        // its library with it before `process` is destroyed.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QString program() const { return m_folder.filePath(u"tivalo"_s); }
    QString home(const QString &sub) const { return m_folder.filePath(u"home/"_s + sub); }

    void start(const QStringList &arguments = {})
    {
        // The environment is handed over only now, so tests may change it between construction and
        // the start.
        process.setProcessEnvironment(environment);
        process.start(program(), arguments);
    }
    // Arguments given as raw bytes (not all of them UTF-8): through the shell, which execs.
    void startWithBytes(const QList<QByteArray> &arguments)
    {
        // $0 is the program's path, given after the script. Because exec replaces the shell,
        // process.processId() is the program's own id, which windowOf() needs to find its window.
        QString script = u"exec \"$0\""_s;
        for (const QByteArray &argument : arguments) {
            script += u" \"$(printf '"_s;
            // Each byte becomes an octal escape for printf: 0xc3 turns into \303. The script stays
            // plain ASCII, so no conversion through QString can change invalid bytes. The quotes
            // keep an empty argument as an argument. The shell drops newlines at the end of a
            // command substitution, so an argument ending in one would not arrive whole.
            for (unsigned char c : argument)
                script += u"\\%1"_s.arg(c, 3, 8, QLatin1Char('0'));
            script += u"')\""_s;
        }
        process.setProcessEnvironment(environment);
        process.start(u"/bin/sh"_s, {u"-c"_s, script, program()});
    }

    // The next line of standard output that starts with `prefix` (kept lines are skipped).
    std::optional<QByteArray> lineStartingWith(const QByteArray &prefix)
    {
        // Lines are consumed up to and including the match and stored in `output` on the way. A
        // second call therefore goes on behind the first, and lines that were passed over can
        // still be looked up.
        std::optional<QByteArray> found;
        runnerWaitUntil([&] {
            while (process.canReadLine()) {
                QByteArray line = process.readLine();
                if (line.endsWith('\n'))
                    line.chop(1);
                output.append(line);
                if (line.startsWith(prefix)) {
                    found = line;
                    return true;
                }
            }
            // An ended program also stops the wait, so a line that never comes fails early with an
            // empty result. Output may arrive between the loop and the state check, hence the
            // second question for a line.
            return process.state() == QProcess::NotRunning && !process.canReadLine();
        });
        return found;
    }

    xcb_window_t window()
    {
        xcb_window_t found = XCB_WINDOW_NONE;
        // Stops as soon as the window exists, mapped or not, so a hidden window is found too. NONE
        // means that the program ended or the time ran out.
        runnerWaitUntil([&] {
            found = runnerDisplay->windowOf(process.processId());
            return found != XCB_WINDOW_NONE || process.state() == QProcess::NotRunning;
        });
        return found;
    }

    // The exit code, once the program has ended; -1 when it did not end or crashed.
    int exitCode()
    {
        if (!runnerWaitUntil([this] { return process.state() == QProcess::NotRunning; }))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The lines of standard error in which the program gives up ("tivalo: cannot start: ...").
    QList<QByteArray> programErrorLines()
    {
        QList<QByteArray> lines;
        // Reading empties the buffer, so a second call returns only what was written since.
        for (const QByteArray &line : process.readAllStandardError().split('\n')) {
            if (line.startsWith("tivalo: cannot start: "))
                lines.append(line);
        }
        return lines;
    }

    QProcessEnvironment environment;
    QProcess process;
    QList<QByteArray> output;

private:
    QTemporaryDir m_folder;
};

class RunnerProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        runnerDisplay = new RunnerDisplay;
        // A failed start leaves the pointer null. The ASSERT in SetUp() then fails each test
        // before its body runs.
        if (!runnerDisplay->start()) {
            delete runnerDisplay;
            runnerDisplay = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete runnerDisplay;
        runnerDisplay = nullptr;
    }
    void SetUp() override { ASSERT_NE(runnerDisplay, nullptr) << "Xvfb is needed (scripts/install-deps)"; }
};
} // namespace

TEST_F(RunnerProcess, ShowsTheWindowOnlyWhenTheApplicationIsReadyAtItsScaledPlace)
{
    struct Case {
        QString scale;
        QRect geometry; // device pixels
    };
    // The factor 1.5 applies to place and size alike: 10 becomes 15, 1280 becomes 1920 and 720
    // becomes 1080.
    const Case cases[] = {
        {QString(), QRect(10, 10, 1280, 720)},
        {u"1.5"_s, QRect(15, 15, 1920, 1080)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale.isEmpty() ? "no scale factor" : "QT_SCALE_FACTOR=" + c.scale.toStdString());
        RunnerInstall install(QStringLiteral(TIVALO_STUB_APP));
        // In this mode the program stops after printing "waiting" until "go" arrives on its
        // standard input, which gives the test a steady moment to look at the hidden window.
        install.environment.insert(u"TIVALO_STUB_MODE"_s, u"wait"_s);
        if (!c.scale.isEmpty())
            install.environment.insert(u"QT_SCALE_FACTOR"_s, c.scale);
        install.start();
        // The application is still starting (its appMain waits for our word).
        ASSERT_TRUE(install.lineStartingWith("waiting"));
        const xcb_window_t window = install.window();
        ASSERT_NE(window, XCB_WINDOW_NONE);
        EXPECT_FALSE(runnerDisplay->isMapped(window)) << "visible before the application was ready";
        // Checked before and after the window is shown, so a window that gets its place or size
        // only on showing fails here.
        EXPECT_EQ(runnerDisplay->geometry(window), c.geometry);

        install.process.write("go\n");
        ASSERT_TRUE(install.lineStartingWith("frame"));
        // There is no wait here: once the "frame" line has arrived, the window must already be
        // mapped.
        EXPECT_TRUE(runnerDisplay->isMapped(window));
        EXPECT_EQ(runnerDisplay->geometry(window), c.geometry);

        runnerDisplay->close(window);
        EXPECT_EQ(install.exitCode(), 0);
        EXPECT_TRUE(install.programErrorLines().isEmpty());
    }
}

TEST_F(RunnerProcess, HandsTheApplicationItsArgumentsAsUtf8InOrder)
{
    struct Case {
        const char *name;
        QList<QByteArray> arguments;
        QList<QByteArray> received;
    };
    // Invalid arguments are expected as empty entries and not dropped, so six arguments in give a
    // count of six.
    const QList<Case> cases = {
        {"none", {}, {}},
        {"non-ASCII, empty and invalid UTF-8",
         {"Çağrı İzmir", "", "\xff\xfe", "--kanal=ü", "caf\xc3", "son"},
         {"Çağrı İzmir", "", "", "--kanal=ü", "", "son"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunnerInstall install(QStringLiteral(TIVALO_STUB_APP));
        install.startWithBytes(c.arguments);
        const std::optional<QByteArray> count = install.lineStartingWith("arguments ");
        ASSERT_TRUE(count);
        QList<QByteArray> received;
        // The "argument " lines come before the count and were stored in `output` while
        // lineStartingWith() looked for it. The space in the prefix keeps the count line
        // "arguments 6" out. The bytes travel as hex behind the nine characters of the prefix.
        for (const QByteArray &line : install.output) {
            if (line.startsWith("argument "))
                received.append(QByteArray::fromHex(line.mid(9)));
        }
        EXPECT_EQ(received, c.received);
        EXPECT_EQ(*count, "arguments " + QByteArray::number(c.received.size()));

        ASSERT_TRUE(install.lineStartingWith("frame"));
        runnerDisplay->close(install.window());
        EXPECT_EQ(install.exitCode(), 0);
    }
}

// Started as a TV (by the option or the variable): the application hears so from the TV
// detection channel, and the window asks the window manager for the whole screen.
TEST_F(RunnerProcess, StartedAsATvTellsTheApplicationAndFillsTheScreen)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QString variable; // TIVALO_TV_MODE, unset when null
        bool tv;
    };
    const Case cases[] = {
        {"neither", {}, QString(), false},
        {"--tv", {u"--tv"_s}, QString(), true},
        {"TIVALO_TV_MODE=1", {}, u"1"_s, true},
        {"TIVALO_TV_MODE=0", {}, u"0"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunnerInstall install(QStringLiteral(TIVALO_STUB_APP));
        // The variable may be set where the tests run, and the case "neither" needs it absent.
        install.environment.remove(u"TIVALO_TV_MODE"_s);
        if (!c.variable.isNull())
            install.environment.insert(u"TIVALO_TV_MODE"_s, c.variable);
        install.start(c.arguments);
        // Compared as an optional, so a program that ended without printing the line fails as
        // well.
        EXPECT_EQ(install.lineStartingWith("tv "), std::optional<QByteArray>(c.tv ? "tv true" : "tv false"));
        ASSERT_TRUE(install.lineStartingWith("frame"));
        const xcb_window_t window = install.window();
        ASSERT_NE(window, XCB_WINDOW_NONE);
        const QByteArray states = runnerDisplay->property(window, "_NET_WM_STATE");
        const xcb_atom_t fullScreen = runnerDisplay->atom("_NET_WM_STATE_FULLSCREEN");
        bool askedForFullScreen = false;
        // The property is a list of 32-bit atoms, so the bytes are walked four at a time. An
        // absent property leaves the answer false.
        for (qsizetype i = 0; i + qsizetype(sizeof(quint32)) <= states.size(); i += qsizetype(sizeof(quint32)))
            askedForFullScreen |= *reinterpret_cast<const quint32 *>(states.constData() + i) == fullScreen;
        // No window manager runs that could carry out the request, so the property is checked and
        // not the window's size.
        EXPECT_EQ(askedForFullScreen, c.tv);

        runnerDisplay->close(window);
        EXPECT_EQ(install.exitCode(), 0);
    }
}

TEST_F(RunnerProcess, EndsWithOneAndItsCauseWhenTheApplicationCannotStart)
{
    struct Case {
        const char *name;
        QString library;
        QByteArray mode;
        QByteArray cause;
        QString variable; // NAME=value for the program's environment
    };
    // In each case the program must end by itself with code 1 and print one line that contains the
    // cause.
    const Case cases[] = {
        {"no data/libapp.so", QString(), {}, "Cannot load library", {}},
        {"a library without appMain", QStringLiteral(TIVALO_CORE_LIBRARY), {}, "/data/libapp.so has no appMain", {}},
        {"the application's root page cannot be made", QStringLiteral(TIVALO_STUB_APP), "broken-root",
         "screens/start/TivaloApp could not be created: ", {}},
        // Qt's X11 platform without its OpenGL integrations: no context can be made.
        {"no OpenGL context", QStringLiteral(TIVALO_STUB_APP), {}, "the window's OpenGL context cannot be made",
         u"QT_XCB_GL_INTEGRATION=none"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunnerInstall install(c.library);
        // Splits at the first "=" only: the value is everything behind it, so it may contain
        // further ones.
        if (!c.variable.isEmpty())
            install.environment.insert(c.variable.section(u'=', 0, 0), c.variable.section(u'=', 1));
        if (!c.mode.isEmpty()) {
            install.environment.insert(u"TIVALO_STUB_MODE"_s, QString::fromLatin1(c.mode));
            install.environment.insert(u"TIVALO_STUB_REAL_APP"_s, QStringLiteral(TIVALO_REAL_APP));
        }
        install.start();
        // Waiting for the end comes first, so that standard error is complete when it is read
        // below.
        EXPECT_EQ(install.exitCode(), 1);
        const QList<QByteArray> lines = install.programErrorLines();
        ASSERT_EQ(lines.size(), 1) << install.process.readAllStandardOutput().toStdString();
        EXPECT_TRUE(lines.first().contains(c.cause)) << lines.first().toStdString();
    }
}

namespace {
// The desktop's settings portal as a session bus shows it: the colour scheme, and its change.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // In the test's terms 1 is the dark scheme and 2 the light one.
    uint colorScheme = 1;
    int reads = 0;

public slots:
    QDBusVariant ReadOne(const QString &group, const QString &key)
    {
        // Counted before the key is checked, so a read of any other setting would show in the
        // total too.
        ++reads;
        if (group != u"org.freedesktop.appearance" || key != u"color-scheme")
            return QDBusVariant(QVariant());
        return QDBusVariant(QVariant::fromValue(colorScheme));
    }
};

// A portal before version 2 of the settings interface (Debian 12's): "Read" only, whose
// answer wraps the value in one more variant.
class FakeSettingsPortalV1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 1;
    int reads = 0;

public slots:
    // This object has no ReadOne slot, so a call by that name is answered with a D-Bus error and
    // does not touch `reads`.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        ++reads;
        if (group != u"org.freedesktop.appearance" || key != u"color-scheme")
            return QDBusVariant(QVariant());
        // The outer variant is the method's return type and the inner one is the extra layer.
        // Unwrapping once yields another variant, not the number.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(colorScheme))));
    }
};

struct PortalSessionBus {
    QProcess daemon;
    QString address;

    bool start()
    {
        const QString program = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (program.isEmpty())
            return false;
        daemon.start(program, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        // The result of the wait is not needed: if the daemon ended or stayed silent, the line is
        // empty and so is the address.
        runnerWaitUntil([this] { return daemon.canReadLine() || daemon.state() == QProcess::NotRunning; }, 30000);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~PortalSessionBus()
    {
        // The next case connects under the same name. If the old connection stayed registered,
        // connectToBus would return it, still tied to the killed daemon.
        QDBusConnection::disconnectFromBus(u"runner_portal"_s);
        daemon.kill();
        daemon.waitForFinished(2000);
    }
};
} // namespace

TEST_F(RunnerProcess, TitleBarFollowsTheDesktopsColourScheme)
{
    // Both portals outlive the loop, because the cases hold pointers to them and to their
    // counters.
    FakeSettingsPortal current;
    FakeSettingsPortalV1 older;
    struct Case {
        const char *name;
        QObject *portal;
        const int *reads;
    };
    const Case cases[] = {
        {"a portal with ReadOne", &current, &current.reads},
        {"an older portal with Read alone", &older, &older.reads},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortalSessionBus bus;
        ASSERT_TRUE(bus.start()) << "dbus-daemon is needed (scripts/install-deps)";
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address, u"runner_portal"_s);
        // The object is exported before the name is taken, so a caller that finds the name also
        // finds the object.
        ASSERT_TRUE(connection.registerObject(u"/org/freedesktop/portal/desktop"_s, c.portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(u"org.freedesktop.portal.Desktop"_s));

        // Declared after `bus` and so destroyed before it: the program is gone by the time the
        // daemon is killed.
        RunnerInstall install(QStringLiteral(TIVALO_STUB_APP));
        install.environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address);
        install.start();
        const xcb_window_t window = install.window();
        ASSERT_NE(window, XCB_WINDOW_NONE);
        const QString id = u"0x"_s + QString::number(window, 16);
        // Each poll runs xprop anew. It prints the property's type along with its value, so the
        // comparisons below cover both.
        auto variant = [&] {
            QProcess xprop;
            xprop.start(u"xprop"_s, {u"-display"_s, runnerDisplay->name, u"-id"_s, id, u"_GTK_THEME_VARIANT"_s});
            xprop.waitForFinished(30000);
            return xprop.readAllStandardOutput().trimmed();
        };
        EXPECT_TRUE(runnerWaitUntil([&] { return variant() == R"(_GTK_THEME_VARIANT(UTF8_STRING) = "dark")"; }))
            << variant().toStdString();
        // One read must be enough with either portal. With the older one, a failed try of ReadOne
        // would not count.
        EXPECT_EQ(*c.reads, 1);

        // The user switches the desktop to the light scheme.
        QDBusMessage changed = QDBusMessage::createSignal(u"/org/freedesktop/portal/desktop"_s,
                                                          u"org.freedesktop.portal.Settings"_s, u"SettingChanged"_s);
        // The signal carries the group, the key and the new value in a variant. The fake's own
        // colorScheme stays 1, so a program that read the portal again, instead of using the value
        // sent, would stay dark and fail.
        changed << u"org.freedesktop.appearance"_s << u"color-scheme"_s << QVariant::fromValue(QDBusVariant(2u));
        ASSERT_TRUE(connection.send(changed));
        EXPECT_TRUE(runnerWaitUntil([&] { return variant() == R"(_GTK_THEME_VARIANT(UTF8_STRING) = "light")"; }))
            << variant().toStdString() << "\n" << install.process.readAllStandardError().toStdString();

        runnerDisplay->close(window);
        EXPECT_EQ(install.exitCode(), 0);
        connection.unregisterObject(u"/org/freedesktop/portal/desktop"_s);
    }
}

#include "runner_process_test.moc"
