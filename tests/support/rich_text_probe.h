#pragma once

#include <QString>
#include <QStringList>

class QQuickItem;

// Names that came from outside (a playlist, a provider, a guide, the title service, the
// account service) as a hostile one writes them: markup that, drawn as rich text, would show
// a link and fetch a picture from `pictureHost` (a test server counting its requests).
QString markupName(const QString &pictureHost, const QString &word);

// The text items under `root` (Text, Label, a control's own text, text editors) that would
// draw their text as rich text: a rich, styled or Markdown format, or the automatic one over
// a text that looks like markup. One line per item, naming its type and text.
QStringList richTextItems(const QQuickItem *root);
