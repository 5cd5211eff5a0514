import QtQuick
import QtQuick.Controls
import Tivalo

// A TV settings entry with a switch: the title and subtitle, the switch at the end. It
// never flips `checked` itself: activating the row or the switch reports the wanted state
// through `toggled`, and the owner sets `checked` from what it stored.
FocusableCard {
    id: row

    property string title
    property string subtitle
    property bool checked: false
    signal toggled(bool checked)

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight) + 24
    borderRadius: 16
    tvRedTint: false
    onTap: row.toggled(!row.checked)
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: row.checked
    Accessible.name: row.subtitle.length > 0 ? row.title + ", " + row.subtitle : row.title

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: row.activeFocus ? Qt.rgba(1, 0x52 / 255, 0x52 / 255, 0.9) : "transparent"
        Behavior on color {
            ColorAnimation {
                duration: 200
            }
        }
    }

    Column {
        id: texts
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        width: row.width - 40 - toggle.width - 12
        spacing: 3

        PlainLabel {
            width: parent.width
            text: row.title
            color: "white"
            wrapMode: Text.Wrap
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
            font.weight: Font.Medium
            Accessible.ignored: true
        }
        PlainLabel {
            width: parent.width
            visible: row.subtitle.length > 0
            text: row.subtitle
            color: Qt.rgba(1, 1, 1, row.activeFocus ? 0.7 : 0.38)
            wrapMode: Text.Wrap
            font.family: Theme.bodyFont
            font.pixelSize: 12 * Theme.textScale
            Accessible.ignored: true
        }
    }

    Switch {
        id: toggle
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.NoFocus
        checked: row.checked
        Accessible.ignored: true
        // The switch shows what is stored: a flip it made itself is undone until the owner
        // confirms it through `checked`.
        onToggled: {
            const wanted = toggle.checked
            toggle.checked = Qt.binding(() => row.checked)
            row.toggled(wanted)
        }
    }
}
