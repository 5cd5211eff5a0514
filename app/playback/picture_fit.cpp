#include "playback/picture_fit.h"

using namespace Qt::StringLiterals;

namespace PictureFits {
QList<QPair<QString, QString>> mpvSettings(PictureFit fit, double pictureAspect, double surfaceAspect)
{
    const QList<QPair<QString, QString>> contain{{u"keepaspect"_s, u"yes"_s}, {u"panscan"_s, u"0"_s}};
    const QList<QPair<QString, QString>> cover{{u"keepaspect"_s, u"yes"_s}, {u"panscan"_s, u"1"_s}};
    const bool known = pictureAspect > 0 && surfaceAspect > 0;
    switch (fit) {
    case PictureFit::contain:
        return contain;
    case PictureFit::cover:
        return cover;
    case PictureFit::fill:
        return {{u"keepaspect"_s, u"no"_s}, {u"panscan"_s, u"0"_s}};
    case PictureFit::fitWidth:
        // A picture wider than the surface meets its width when contained; a taller one
        // must be scaled up to the width and cropped above and below.
        return !known || pictureAspect >= surfaceAspect ? contain : cover;
    case PictureFit::fitHeight:
        return !known || pictureAspect <= surfaceAspect ? contain : cover;
    }
    return contain;
}
} // namespace PictureFits
