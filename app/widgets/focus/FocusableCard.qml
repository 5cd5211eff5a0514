import QtQuick
import Tivalo

// The clickable card of rows, grids, tiles and buttons. Its content fills it. When the
// card is active (focused in TV mode, focused by keyboard on the desktop, or hovered
// with `hoverHighlight`) a white frame is drawn over the content, and in TV mode a
// focused card is tinted red. With an `activeNotifier` the owner draws the highlight.
FocusableCardBase {
    id: card

    property real borderRadius: 12
    default property alias content: body.data

    implicitWidth: body.childrenRect.width
    // Screen readers find the card as a button; owners name it with Accessible.name.
    Accessible.role: Accessible.Button
    Accessible.focusable: true
    Accessible.onPressAction: card.tap()
    implicitHeight: body.childrenRect.height

    Item {
        id: body
        anchors.fill: parent
    }

    Rectangle {
        anchors.fill: parent
        radius: card.borderRadius
        color: card.showsTint ? Qt.rgba(1, 0x52 / 255, 0x52 / 255, 0.2) : "transparent"
        border.width: 2.5
        border.color: card.showsFrame ? "white" : "transparent"

        Behavior on color {
            ColorAnimation {
                duration: 140
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeOut
            }
        }
        Behavior on border.color {
            ColorAnimation {
                duration: 140
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeOut
            }
        }
    }
}
