// A stand-in for data/libapp.so in the runner's process tests: the program loads it, calls
// its appMain and runs the window as it would the application's. It writes what it was
// handed on standard output, one line each, and behaves as TIVALO_STUB_MODE asks:
//   (unset)      shows a one-rectangle page;
//   wait         first waits for a line on standard input, as a slow start would;
//   broken-root  calls the real application (TIVALO_STUB_REAL_APP) with its root page
//                redirected to a file that does not exist.
#include "platform/plugins/app_host.h"
#include "platform/plugins/plugin_registry.h"

#include <QByteArray>
#include <QLibrary>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <iostream>
#include <string>

namespace {
void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class MissingRootPage : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl &url, DataType) override
    {
        if (url.path().endsWith(QLatin1String("screens/start/TivaloApp.qml")))
            return QUrl(QStringLiteral("qrc:/qt/qml/Tivalo/screens/start/NoSuchPage.qml"));
        return url;
    }
};

QString showRectangle(AppHost &host)
{
    QQmlComponent component(host.engine);
    component.setData("import QtQuick\nRectangle { color: \"#2050a0\" }\n", QUrl::fromLocalFile(QStringLiteral("/stub/page.qml")));
    auto *page = qobject_cast<QQuickItem *>(component.create());
    if (!page)
        return component.errorString();
    page->setParentItem(host.window->contentItem());
    page->setParent(host.window);
    page->setSize(host.window->contentItem()->size());
    return {};
}
} // namespace

extern "C" Q_DECL_EXPORT int appMain(AppHost &host)
{
    for (const QString &argument : host.arguments)
        say("argument " + argument.toUtf8().toHex());
    say("arguments " + QByteArray::number(host.arguments.size()));
    say("channels " + host.plugins->channels().join(u',').toUtf8());
    // The platform's TV detection: "tv true", "tv false", or "tv none" without the channel.
    QByteArray tv = "none";
    if (const auto detection = host.plugins->handler(QStringLiteral("tivalo/tv_detection")))
        tv = QCoro::waitFor(detection->handle(QStringLiteral("isTv"), {})).toBool() ? "true" : "false";
    say("tv " + tv);

    const QByteArray mode = qgetenv("TIVALO_STUB_MODE");
    if (mode == "broken-root") {
        static MissingRootPage interceptor;
        host.engine->addUrlInterceptor(&interceptor);
        QLibrary real(qEnvironmentVariable("TIVALO_STUB_REAL_APP"));
        auto entry = reinterpret_cast<AppMainFunction>(real.resolve("appMain"));
        if (!entry) {
            say("stub: the real application cannot be loaded: " + real.errorString().toUtf8());
            return 3;
        }
        return entry(host);
    }
    if (mode == "wait") {
        say("waiting");
        std::string line;
        std::getline(std::cin, line);
    }
    if (const QString error = showRectangle(host); !error.isEmpty())
        host.fail(QStringLiteral("the stub's page could not be created: ") + error);
    QObject::connect(host.window, &QQuickWindow::frameSwapped, host.window, [] { say("frame"); },
                     Qt::SingleShotConnection);
    return 0;
}
