#include "widgets/theme.h"

#include "widgets/text_scale.h"

#include <QJSEngine>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

Theme &Theme::instance()
{
    static Theme *theme = [] {
        auto *created = new Theme();
        created->setTextScale(platformTextScale());
        return created;
    }();
    return *theme;
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    Theme *theme = &instance();
    // One theme for the process: the engines only borrow it.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

QVariantList Theme::brandGradient()
{
    return {QColor::fromRgba(0xFF9E0009), QColor::fromRgba(0xFF6E0005), QColor::fromRgba(0xFF3F0001),
            QColor::fromRgba(0xFF160000)};
}

QString Theme::bodyFont() { return u"Inter"_s; }
QString Theme::titleFont() { return u"League Spartan"_s; }
QString Theme::iconFont() { return u"Material Icons"_s; }

QVariantList Theme::easeOut() { return {0.0, 0.0, 0.58, 1.0, 1.0, 1.0}; }
QVariantList Theme::easeInOut() { return {0.42, 0.0, 0.58, 1.0, 1.0, 1.0}; }

void Theme::setTextScale(double platformFactor)
{
    const double clamped = clampTextScale(platformFactor);
    if (clamped == m_textScale)
        return;
    m_textScale = clamped;
    emit textScaleChanged();
}
