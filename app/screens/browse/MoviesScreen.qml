import QtQuick
import Tivalo

// The Movies tab of the dashboard.
MediaTabScreen {
    objectName: "movies_screen"
    kind: "movies"
}
