import QtQuick
import Tivalo

// One format badge (4K, HDR10→SDR, 5.1, ...). Its class sets the look: an HDR kind in the
// red accent, the resolution in prominent white, the rest in subdued white. The plain form
// (title block) is filled; the highlighted form (live row) is outlined.
Rectangle {
    id: badge

    property string text
    property bool highlighted: false
    readonly property string kind: look.kind
    readonly property color tone: kind === "accent" ? Theme.redAccent
                                : kind === "resolution" ? "white" : Qt.rgba(1, 1, 1, 0.7)

    FormatBadgeViewModel {
        id: look
        text: badge.text
    }

    implicitWidth: label.implicitWidth + 12
    implicitHeight: 20
    radius: 4
    color: {
        if (badge.highlighted)
            return badge.kind === "accent" ? Qt.rgba(Theme.redAccent.r, Theme.redAccent.g, Theme.redAccent.b, 0.16) : "transparent"
        if (badge.kind === "accent")
            return Qt.rgba(Theme.redAccent.r, Theme.redAccent.g, Theme.redAccent.b, 0.85)
        return badge.kind === "resolution" ? Qt.rgba(1, 1, 1, 0.24) : Qt.rgba(1, 1, 1, 0.1)
    }
    border.width: badge.highlighted ? 1 : 0
    border.color: badge.kind === "other" ? Qt.rgba(1, 1, 1, 0.35) : badge.tone

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: badge.text
        // Filled accent badges carry white text on the red; outlined ones take the class's tone.
        color: !badge.highlighted && badge.kind === "accent" ? "white" : badge.tone
        font.pixelSize: 11
        font.bold: badge.kind !== "other"
        font.letterSpacing: L10n.letterSpacing(text, 0.5)
    }
}
