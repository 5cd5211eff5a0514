import QtQuick
import Tivalo

// The TV account pane's card of the Xtream provider's account: the heading, its line, and
// the state of the kept request (the loader, the could-not-fetch text or the five rows).
// Selecting a row copies its value. Left out without an Xtream account. Its texts start at
// the left in every language, as the rows below them do.
TvSettingsCard {
    id: card

    required property ProviderAccountModel account
    signal copied(string label)

    visible: card.account.hasAccount
    Component.onCompleted: card.account.refresh()

    Column {
        width: parent.width
        padding: 18
        spacing: 4
        PlainLabel {
            width: parent.width - 36
            text: L10n.tr.accountInfo
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 17 * Theme.textScale
            font.bold: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        PlainLabel {
            width: parent.width - 36
            wrapMode: Text.Wrap
            text: L10n.tr.xtreamAccountStatusExpiryDateAnd
            color: Qt.rgba(1, 1, 1, 0.54)
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
        }
        TivaloLoader {
            visible: card.account.state === "loading"
            size: 48
        }
        PlainLabel {
            objectName: "tvAccountInfoFailed"
            width: parent.width - 36
            visible: card.account.state === "failed"
            wrapMode: Text.Wrap
            text: L10n.tr.couldNotFetchAccountInfoThe
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Theme.bodyFont
            font.pixelSize: 14 * Theme.textScale
        }
    }
    Repeater {
        model: card.account.state === "loaded" ? card.account.rows : []
        delegate: TvSettingsRow {
            required property var modelData
            required property int index
            objectName: "tvAccountInfoRow_" + index
            title: modelData.label
            value: modelData.value
            onActivated: {
                clipboard.text = modelData.value
                clipboard.selectAll()
                clipboard.copy()
                card.copied(modelData.label)
            }
        }
    }
    TextEdit { // the clipboard's door
        id: clipboard
        textFormat: TextEdit.PlainText
        visible: false
    }
}
