import QtQuick
import Tivalo

// One row of a desktop settings card: an optional tinted icon box, the title with an
// optional subtitle, and a trailing view (a chevron unless one is given). A row without
// `interactive` takes no focus and does nothing.
FocusableCard {
    id: row

    property string title
    property string subtitle
    property string icon
    property color iconColor: "white"
    property bool interactive: true
    property bool showChevron: interactive
    property Component trailing: null
    property int trailingFlex: 2

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(36, texts.implicitHeight) + 28
    borderRadius: 16
    hoverHighlight: interactive
    enabled: interactive
    activeFocusOnTab: interactive
    Accessible.name: row.subtitle.length > 0 ? row.title + ", " + row.subtitle : row.title

    Rectangle {
        id: iconBox
        visible: row.icon.length > 0
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? 36 : 0
        height: 36
        radius: 10
        color: Qt.rgba(row.iconColor.r, row.iconColor.g, row.iconColor.b, 0.14)

        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: row.icon
            color: row.iconColor
            font.family: Theme.iconFont
            font.pixelSize: 19
            Accessible.ignored: true
        }
    }

    Column {
        id: texts
        x: iconBox.visible ? 20 + 36 + 14 : 20
        anchors.verticalCenter: parent.verticalCenter
        width: (row.width - x - 20 - 8) * (8 - row.trailingFlex) / 8
        spacing: 2

        PlainLabel {
            width: parent.width
            text: row.title
            color: "white"
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
        PlainLabel {
            width: parent.width
            visible: row.subtitle.length > 0
            text: row.subtitle
            color: Qt.rgba(1, 1, 1, 0.38)
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            font.family: Theme.bodyFont
            font.pixelSize: 12 * Theme.textScale
            Accessible.ignored: true
        }
    }

    Loader {
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: row.trailing ? row.trailing : (row.showChevron ? chevron : null)
    }

    Component {
        id: chevron
        Text {
            textFormat: Text.PlainText
            text: "\ue5cc" // chevron right
            color: Qt.rgba(1, 1, 1, 0.38)
            font.family: Theme.iconFont
            font.pixelSize: 22
            Accessible.ignored: true
        }
    }
}
