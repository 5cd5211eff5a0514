import QtQuick
import Tivalo

// One entry of a TV settings pane: optional icon, title and subtitle, an optional value
// and a trailing chevron (or `trailingIcon`). It fills red while it has the focus; select,
// enter or a click runs `activated`. A row without `interactive` takes no focus.
FocusableCard {
    id: row

    property string title
    property string subtitle
    property string value
    property string icon
    property color iconColor: Qt.rgba(1, 1, 1, 0.7)
    property string trailingIcon
    property color trailingIconColor: Qt.rgba(1, 1, 1, row.focused ? 0.7 : 0.38)
    property bool showTrailing: false
    property bool interactive: true
    signal activated()

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(texts.implicitHeight, 22) + 32
    borderRadius: 16
    tvRedTint: false
    enabled: interactive
    activeFocusOnTab: interactive
    onTap: row.activated()
    Accessible.name: row.title + (row.subtitle.length > 0 ? ", " + row.subtitle : "")
                     + (row.value.length > 0 ? ", " + row.value : "")

    readonly property color dim: Qt.rgba(1, 1, 1, row.activeFocus ? 0.7 : 0.38)

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: row.activeFocus ? Qt.rgba(1, 0x52 / 255, 0x52 / 255, 0.9) : "transparent"
        Behavior on color {
            ColorAnimation {
                duration: 140
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeOut
            }
        }
    }

    Text {
        id: iconGlyph
        visible: row.icon.length > 0
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? 22 : 0
        text: row.icon
        textFormat: Text.PlainText
        color: row.activeFocus ? "white" : row.iconColor
        font.family: Theme.iconFont
        font.pixelSize: 22
        Accessible.ignored: true
    }

    Column {
        id: texts
        x: iconGlyph.visible ? 20 + 22 + 16 : 20
        anchors.verticalCenter: parent.verticalCenter
        width: row.width - x - 20 - trailing.width - (valueText.visible ? valueText.width + 12 : 0) - 8
        spacing: 3

        PlainLabel {
            width: parent.width
            text: row.title
            color: "white"
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
            font.weight: Font.Medium
            Accessible.ignored: true
        }
        PlainLabel {
            width: parent.width
            visible: row.subtitle.length > 0
            text: row.subtitle
            color: row.dim
            // Read whole, however many lines it takes (the refresh rate's explanation takes four
            // in Russian).
            wrapMode: Text.Wrap
            font.family: Theme.bodyFont
            font.pixelSize: 12 * Theme.textScale
            Accessible.ignored: true
        }
    }

    Text {
        id: valueText
        visible: row.value.length > 0
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        // Up to almost half the row: the longest value ("Alle 3 Tage aktualisieren (72 Std.)")
        // is shown whole.
        width: Math.min(implicitWidth, row.width * 0.45)
        elide: Text.ElideRight
        text: row.value
        textFormat: Text.PlainText
        color: row.dim
        font.family: Theme.bodyFont
        font.pixelSize: 14 * Theme.textScale
        Accessible.ignored: true
    }

    Text {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: row.showTrailing ? 22 : 0
        visible: row.showTrailing
        text: row.trailingIcon.length > 0 ? row.trailingIcon : "\ue5cc" // chevron right
        textFormat: Text.PlainText
        color: row.trailingIcon.length > 0 ? row.trailingIconColor : row.dim
        font.family: Theme.iconFont
        font.pixelSize: 22
        Accessible.ignored: true
    }
}
