#pragma once

#include <memory>
#include <qcoro/qcorotask.h>

class Box;
class ChannelNotifier;
class XtreamClientState;
struct SettingsState;

// Loads the active Xtream Codes account into the catalogue notifier: decides whether the
// cached catalogue is fresh enough, otherwise requests the category and stream lists in
// parallel, turns them into items in a background worker, publishes the categorised
// catalogue and only then moves the stamp and writes the snapshot files. After a load, and
// when the cached catalogue is kept, it starts the trending match and hands the guide
// sources (the account's "xmltv.php" unless the user set guides) to the notifier's guide,
// waiting for neither. A stream list that fails (no answer, a
// status other than 200, a cut-off body, anything but a list) fails the load: the catalogue
// shown stays as it was; with nothing shown, the error tells a server that answered, but
// not as a panel, from one that did not answer, and names a list that came but is no JSON
// with the byte where reading stopped. Any answer of the panel is noted on the notifier as
// the source answering. A catalogue that a newer categorisation
// overtook is not published and moves neither the stamp nor the snapshot. Never raises.
namespace XtreamLoader {
QCoro::Task<void> loadXtreamNative(ChannelNotifier &notifier, const SettingsState &settings, XtreamClientState &client,
                                   std::shared_ptr<Box> settingsBox);
} // namespace XtreamLoader
