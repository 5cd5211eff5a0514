import QtQuick
import Tivalo

// The "why did playback fail?" page of a guest whose playlist is not an Xtream account: the
// check ends at once with the M3U text.
AppFrame {
    tvMode: AppContext.tvMode
    PlaybackDiagnosticsScreen {
        anchors.fill: parent
    }
}
