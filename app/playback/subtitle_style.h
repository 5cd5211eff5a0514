#pragma once

#include <QList>
#include <QtGlobal>

class Box;

// How the player draws subtitle text: colour, background, size and height above the bottom
// edge, rebuilt from the `settings` box at every open and after every change on the
// subtitle-style page.
struct SubtitleStyle {
    static constexpr double kBaseFontPx = 32;
    static constexpr double kPreviewScale = 0.55;
    static constexpr int kMinSizePercent = 50;
    static constexpr int kMaxSizePercent = 200;
    static constexpr int kSizeStep = 10;
    static constexpr double kMaxBottomPercent = 40;
    static constexpr int kBottomStep = 2;

    quint32 textArgb = 0xFFFFFFFF;
    quint32 backgroundArgb = 0x00000000;
    int sizePercent = 100;
    double bottomPercent = 6;

    double fontPx() const { return kBaseFontPx * sizePercent / 100.0; }
    double previewFontPx() const { return fontPx() * kPreviewScale; }
    // The bottom inset of the preview text: the rounded height, scaled down to the box.
    double previewBottomInset() const { return shownBottomPercent() * 0.6 + 8; }
    // The height as the page shows and steps it (the nearest whole percent).
    int shownBottomPercent() const;

    // Read from the box directly (a change written a moment ago counts at once). A stored
    // value of the wrong kind is its default, with a log line; the height is clamped to 0..40.
    static SubtitleStyle fromSettings(const Box *settings);

    // The choices the page offers, in order.
    static const QList<quint32> &textColours();
    static const QList<quint32> &backgroundColours();

    bool operator==(const SubtitleStyle &) const = default;
};
