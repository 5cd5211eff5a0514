#include "widgets/application_look.h"

#include "widgets/brand/brand_fonts.h"
#include "widgets/theme.h"

#include <QGuiApplication>
#include <QQuickStyle>

using namespace Qt::StringLiterals;

bool applyApplicationLook()
{
    const bool fonts = registerBrandFonts();
    QGuiApplication::setPalette(Theme::applicationPalette());
    QQuickStyle::setStyle(u"Material"_s);
    // The style reads its process-wide defaults from these once, when an engine first
    // imports the controls. An attached Material property on a root item would reach only
    // that item's tree, never a scene loaded without the frame.
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Normal");
    qputenv("QT_QUICK_CONTROLS_MATERIAL_ACCENT", Theme::redAccent().name().toLatin1());
    qputenv("QT_QUICK_CONTROLS_MATERIAL_PRIMARY", Theme::redAccent().name().toLatin1());
    // The style's own surfaces (a menu, a plain dialog) are cards like the views' own popups,
    // standing out from the page they open over.
    qputenv("QT_QUICK_CONTROLS_MATERIAL_BACKGROUND", Theme::toastCard().name().toLatin1());
    return fonts;
}
