import QtQuick
import QtQuick.Controls
import Tivalo

// The player's circular icon button: filled with the red accent while it has the focus,
// transparent otherwise. `focusName` names it for the screen's key handling.
FocusableCard {
    id: button

    property string glyph
    property string tip
    property string focusName
    property int glyphSize: 26
    property bool enabledLook: true

    width: 46
    height: 46
    borderRadius: width / 2
    activeNotifier: ActiveNotifier { id: lit }
    opacity: enabledLook ? 1 : 0.35
    // Read by screen readers and shown as the tooltip: the button's own name, never its glyph.
    Accessible.name: tip

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: lit.value ? Theme.redAccent : "transparent"
        border.width: lit.value ? 2 : 0
        border.color: Qt.lighter(Theme.redAccent, 1.3)
        Behavior on color { ColorAnimation { duration: 140 } }
    }
    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: button.glyph
        color: "white"
        font.family: Theme.iconFont
        Accessible.ignored: true
        font.pixelSize: button.glyphSize
    }
    HoverHandler { id: pointer }
    // Only for a pointer on the desktop: a television's remote has none, and a pointer that
    // happens to rest over a button there would keep a label over the picture.
    ToolTip.visible: tip.length > 0 && pointer.hovered && !(AppContext && AppContext.tvMode)
    ToolTip.delay: 600
    ToolTip.text: tip
}
