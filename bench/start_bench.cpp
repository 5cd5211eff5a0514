// Process start to the window's first frame on screen under Xvfb: the program (a fresh data
// folder each start, in guest mode) beside its anchor, a bare Qt Quick window with one
// rectangle started the same way in the same run. Both say when their first frame was
// swapped, measured from their start time in /proc/self/stat (10 ms grain). The first start
// of each is reported apart (run it right after a build for the first-after-build figure),
// then the median and range of the warm starts that follow, taken in turns.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr int kWarmStarts = 10;

bool waitFor(const std::function<bool()> &reached, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!reached()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

struct Display {
    QProcess server;
    QString name;
    bool start()
    {
        server.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1920x1080x24"_s, u"-nolisten"_s, u"tcp"_s});
        if (!server.waitForReadyRead(30000))
            return false;
        name = u":"_s + QString::fromLatin1(server.readLine()).trimmed();
        return true;
    }
    ~Display()
    {
        server.terminate();
        server.waitForFinished(5000);
    }
};

// One start: the milliseconds to the first frame, or none when it never came.
std::optional<double> firstFrame(const QString &program, const QString &display)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath(u"run"_s);
    QFile::setPermissions(home.filePath(u"run"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    environment.insert(u"DISPLAY"_s, display);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.filePath(u"run"_s));
    environment.insert(u"QT_LOGGING_RULES"_s, u"tivalo.start.debug=true"_s);
    for (const char *name : {"TIVALO_BACKEND_URL", "TIVALO_BACKEND_ANON_KEY", "TIVALO_TMDB_API_KEY"})
        environment.insert(QString::fromLatin1(name), QString());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program);
    static const QRegularExpression figure(u"first frame (\\d+) ms after process start"_s);
    std::optional<double> found;
    QByteArray seen;
    waitFor([&] {
        process.waitForReadyRead(50);
        seen += process.readAll();
        const QRegularExpressionMatch match = figure.match(QString::fromUtf8(seen));
        if (match.hasMatch())
            found = match.captured(1).toDouble();
        return found || process.state() == QProcess::NotRunning;
    }, 60000);
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return found;
}

void report(const char *what, std::optional<double> first, std::vector<double> warm)
{
    std::sort(warm.begin(), warm.end());
    if (warm.empty() || !first) {
        std::printf("%-40s no first frame seen\n", what);
        return;
    }
    std::printf("%-40s first %5.0f ms | warm median %5.0f ms (%0.f to %0.f, %zu starts)\n", what, *first,
                warm[warm.size() / 2], warm.front(), warm.back(), warm.size());
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    const QString program = QDir(dir).filePath(u"../tivalo"_s);
    const QString bare = QDir(dir).filePath(u"start_bare_window"_s);
    Display display;
    if (!display.start()) {
        std::printf("start_bench: Xvfb is needed (scripts/install-deps)\n");
        return 1;
    }
    const std::optional<double> programFirst = firstFrame(program, display.name);
    const std::optional<double> bareFirst = firstFrame(bare, display.name);
    std::vector<double> programWarm;
    std::vector<double> bareWarm;
    for (int i = 0; i < kWarmStarts; ++i) {
        if (const auto ms = firstFrame(bare, display.name))
            bareWarm.push_back(*ms);
        if (const auto ms = firstFrame(program, display.name))
            programWarm.push_back(*ms);
    }
    report("bare Qt Quick window (the anchor)", bareFirst, bareWarm);
    report("tivalo, fresh data folder, guest", programFirst, programWarm);
    if (!bareWarm.empty() && !programWarm.empty()) {
        // The medians of the warm starts, as report() prints them.
        std::sort(bareWarm.begin(), bareWarm.end());
        std::sort(programWarm.begin(), programWarm.end());
        const double gap = programWarm[programWarm.size() / 2] - bareWarm[bareWarm.size() / 2];
        std::printf("%-40s %+.0f ms (goal: within 150 ms)\n", "warm medians, program minus anchor", gap);
    }
    return 0;
}
