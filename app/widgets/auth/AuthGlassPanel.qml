import QtQuick

// The card of the sign-in screens: a translucent white fill, a thin light border and a soft
// shadow below, with its content in a column. It draws no backdrop blur: the page behind
// it is the plain brand backdrop, where a blur would show nothing, in every mode.
Item {
    id: panel

    default property alias content: column.data
    // On a short window the card tightens so the whole sign-in form fits without scrolling.
    property bool compact: false
    property real padding: compact ? 18 : 24

    implicitWidth: 400
    implicitHeight: column.implicitHeight + 2 * padding

    Rectangle {
        x: 4
        y: 12
        width: parent.width - 8
        height: parent.height
        radius: 28
        color: Qt.rgba(0, 0, 0, 0.35)
    }

    Rectangle {
        anchors.fill: parent
        radius: 28
        color: Qt.rgba(1, 1, 1, 0.07)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
    }

    Column {
        id: column
        x: panel.padding
        y: panel.padding
        width: panel.width - 2 * panel.padding
        spacing: panel.compact ? 10 : 14
    }
}
