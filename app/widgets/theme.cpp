/*
 * Supplies the fixed colours, font names, easing curves and widget palette, along with one value
 * that can change, the text scale. An engine with an attached context shares that context's theme;
 * another engine gets a new one, scaled from the platform before it is handed over. The constants
 * are static and need no instance, while a scale change reaches its readers through
 * textScaleChanged.
 */
#include "widgets/theme.h"

#include "app_context.h"
#include "widgets/text_scale.h"

#include <QJSEngine>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

Theme *Theme::create(QQmlEngine *engine, QJSEngine *)
{
    if (AppContext *context = AppContext::attachedTo(engine)) {
        // The context's theme: the engine only borrows it.
        QJSEngine::setObjectOwnership(&context->theme(), QJSEngine::CppOwnership);
        return &context->theme();
    }
    // An engine without a context (a view shown on its own) gets a theme of its own.
    auto *theme = new Theme();
    theme->setTextScale(platformTextScale());
    return theme;
}

QVariantList Theme::brandGradient()
{
    // The last colour equals page(), so the gradient runs out into the page background without an
    // edge.
    return {QColor::fromRgba(0xFF9E0009), QColor::fromRgba(0xFF6E0005), QColor::fromRgba(0xFF3F0001),
            QColor::fromRgba(0xFF160000)};
}

QString Theme::bodyFont() { return u"Inter"_s; }
QString Theme::titleFont() { return u"Outfit"_s; }
QString Theme::iconFont() { return u"Material Icons"_s; }
QString Theme::avatarFont() { return u"Material Symbols Rounded"_s; }

QPalette Theme::applicationPalette()
{
    const QColor text = Qt::white;
    const QColor field = toastCard();
    // The constructor takes its colours by position: window text, button, light, dark, mid, text,
    // bright text, base, window. It fills every colour group, as do the setColor calls below that
    // name no group.
    QPalette palette(text, field, QColor::fromRgba(0xFF5A3A38), QColor::fromRgba(0xFF100000),
                     QColor::fromRgba(0xFF1E0808), text, Qt::white, field, page());
    palette.setColor(QPalette::AlternateBase, QColor::fromRgba(0xFF341614));
    palette.setColor(QPalette::Midlight, QColor::fromRgba(0xFF3A1C1A));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, accentFill());
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::ToolTipBase, field);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(0xFFAFA3A2));
    palette.setColor(QPalette::Link, QColor::fromRgba(0xFFFF8A80));
    palette.setColor(QPalette::LinkVisited, QColor::fromRgba(0xFFFF8A80));
    // Disabled texts are dimmed; they need not be read, only seen to be there.
    const QColor dimmed = QColor::fromRgba(0xFF8A7F7F);
    // Must follow the colours set for all groups: setting one of these roles without a group
    // afterwards would overwrite its dimmed value.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    return palette;
}

// Each curve is two control points and the end point (1, 1), as x, y pairs; the start at (0, 0) is
// implied.
QVariantList Theme::easeOut() { return {0.0, 0.0, 0.58, 1.0, 1.0, 1.0}; }
QVariantList Theme::easeInOut() { return {0.42, 0.0, 0.58, 1.0, 1.0, 1.0}; }

void Theme::setTextScale(double platformFactor)
{
    const double clamped = clampTextScale(platformFactor);
    // Compares the clamped values, so going from 1.4 to 1.5 stays at 1.3 and emits nothing.
    if (clamped == m_textScale)
        return;
    m_textScale = clamped;
    emit textScaleChanged();
}
