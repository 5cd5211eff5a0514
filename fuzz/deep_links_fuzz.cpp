// Program arguments (separated by NUL bytes, as the system hands them over) through the
// filter that picks this start's "tivalo:" link, then through the reader of sign-in and
// reset callback links. Checks that what the filter picks is one of the arguments, within
// the message limit, and a valid link of our scheme, and that the reader takes only our
// two callback hosts and hands back parts of the link itself.
#include "platform/net/auth_callback_link.h"
#include "plugins/deep_links_plugin.h"

#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList arguments;
    const char *begin = reinterpret_cast<const char *>(data);
    const char *end = begin + size;
    for (const char *p = begin; p <= end; ++p) {
        if (p == end || *p == '\0') {
            arguments.append(QString::fromLocal8Bit(begin, qsizetype(p - begin)));
            begin = p + 1;
        }
    }
    const QString link = DeepLinksPlugin::linkIn(arguments);
    if (link.isEmpty())
        return 0;
    const QUrl url(link, QUrl::StrictMode);
    if (!arguments.contains(link) || link.size() > DeepLinksPlugin::kMaxMessageBytes || !url.isValid()
        || url.scheme() != u"tivalo")
        std::abort();
    const std::optional<AuthCallbackLink> callback = AuthCallbackLink::read(url);
    if (!callback)
        return 0;
    const QString whole = QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8());
    if (!AuthCallbackLink::isCallbackHost(callback->host) || callback->host != url.host()
        || url.toString(QUrl::FullyEncoded).size() > AuthCallbackLink::kMaxLinkLength
        || callback->state.size() > whole.size() || callback->code.size() > whole.size())
        std::abort();
    return 0;
}
