/*
 * Registers one resource PNG per square size, so 48 gives :/icon/hicolor/48x48/apps/tivalo.png,
 * and leaves choosing among them to QIcon.
 */
#include "plugins/app_icon.h"

#include <QIcon>

using namespace Qt::StringLiterals;

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString side = QString::number(size);
        icon.addFile(u":/icon/hicolor/"_s + side + u'x' + side + u"/apps/tivalo.png"_s, QSize(size, size));
    }
    return icon;
}
