import QtQuick
import Tivalo

// The Series tab of the dashboard.
MediaTabScreen {
    objectName: "series_screen"
    kind: "series"
}
