#include "storage/setting_inputs.h"

#include "platform/unicode_text.h"
#include "storage/storage_schema.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace SettingInputs {
namespace {

// C0 controls, DEL and the C1 controls: any of them in a header value either breaks the
// request line (CR, LF) or is refused by the server.
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

QString userAgent(const QString &typed)
{
    QString kept;
    kept.reserve(typed.size());
    for (const QChar c : typed) {
        if (!isControl(c.unicode()))
            kept.append(c);
    }
    QString agent = UnicodeText::trimmed(kept);
    if (agent.size() > kMaxUserAgentLength) {
        qsizetype cut = kMaxUserAgentLength;
        if (agent.at(cut - 1).isHighSurrogate())
            --cut;
        agent = UnicodeText::trimmedView(QStringView(agent).left(cut)).toString();
    }
    if (agent.isEmpty())
        return QString(Storage::Settings::userAgent.fallback);
    return agent;
}

GuideAddress guideAddress(const QString &typed, const QStringList &listed)
{
    GuideAddress result;
    result.address = UnicodeText::trimmed(typed);
    if (result.address.isEmpty())
        return result;
    const QUrl url(result.address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty()) {
        result.check = GuideAddressCheck::notHttp;
        return result;
    }
    result.check = listed.contains(result.address) ? GuideAddressCheck::alreadyListed : GuideAddressCheck::accepted;
    return result;
}

} // namespace SettingInputs
