#pragma once

#include <QList>
#include <QPair>
#include <QString>

// How the picture fills the video surface.
enum class PictureFit { contain, cover, fill, fitWidth, fitHeight };

namespace PictureFits {
// libmpv's `keepaspect` and `panscan` for a fit, given the picture's and the surface's
// shapes (width / height; 0 when unknown). Fit width and fit height come down to contain
// or cover, whichever makes the named side match.
QList<QPair<QString, QString>> mpvSettings(PictureFit fit, double pictureAspect, double surfaceAspect);
} // namespace PictureFits
