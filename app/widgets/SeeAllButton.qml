import QtQuick
import Tivalo

// The see-all pill of every row. Lit (hovered or focused): a red gradient, a white border
// and white text; otherwise a faint fill, a thin light border and dimmed text.
FocusableCard {
    id: pill

    readonly property bool lit: hovered || focused

    width: label.implicitWidth + 28
    height: 32
    borderRadius: 16
    hoverHighlight: false
    tvRedTint: false
    activeNotifier: ActiveNotifier {}
    Accessible.name: L10n.tr.seeAll

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        border.width: pill.lit ? 1.5 : 1
        border.color: pill.lit ? "white" : Qt.rgba(1, 1, 1, 0.18)
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: pill.lit ? Theme.brandRedLight : Qt.rgba(1, 1, 1, 0.06) }
            GradientStop { position: 1.0; color: pill.lit ? Theme.brandRedDark : Qt.rgba(1, 1, 1, 0.06) }
        }
        Behavior on border.color { ColorAnimation { duration: 140 } }
    }
    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: L10n.tr.seeAll
        color: pill.lit ? "white" : Qt.rgba(1, 1, 1, 0.7)
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
        font.weight: Font.DemiBold
    }
}
