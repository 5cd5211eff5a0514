import QtQuick
import Tivalo

// The guide correction of one playlist channel: a shift in minutes and, when the automatic
// match is wrong, the guide channel chosen by hand. `model.finished(saved)` closes it; the
// guide grid rebuilds its rows after a save.
DialogFrame {
    id: dialog

    property alias channelName: adjustment.channelName
    property alias tvgId: adjustment.tvgId
    property alias model: adjustment
    property bool tvMode: false

    heading: L10n.tr.epgAdjust
    onBackRequested: adjustment.cancel()
    onOutsideTapped: adjustment.cancel()

    EpgAdjustmentModel {
        id: adjustment
    }

    // What the rest of the card takes, so the list shrinks rather than the buttons leave a
    // short window (the card clips what does not fit).
    readonly property real otherHeight: 22 * Theme.textScale * 1.4 + 16 + nameLine.height + helpLine.height
        + offsetLabel.height + offsetField.height + (errorLine.visible ? errorLine.height + 16 : 0)
        + searchField.height + buttons.height + 6 * 16 + 48 + 32

    Text {
        id: nameLine
        textFormat: Text.PlainText
        width: parent.width
        text: adjustment.channelName
        color: "white"
        font.family: Theme.bodyFont
        font.pixelSize: 16 * Theme.textScale
        font.weight: Font.Bold
        elide: Text.ElideRight
    }
    Text {
        id: helpLine
        textFormat: Text.PlainText
        width: parent.width
        text: L10n.tr.epgAdjustHelp
        color: Qt.rgba(1, 1, 1, 0.8)
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
        wrapMode: Text.Wrap
    }

    Text {
        id: offsetLabel
        textFormat: Text.PlainText
        width: parent.width
        text: L10n.tr.epgOffset
        color: Qt.rgba(1, 1, 1, 0.75)
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
        font.weight: Font.Bold
        wrapMode: Text.Wrap
    }
    FormTextField {
        id: offsetField
        width: parent.width
        placeholderText: L10n.tr.epgOffset
        text: adjustment.offsetText
        // A sign and digits; the model checks the range.
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        validator: RegularExpressionValidator { regularExpression: /[+-]?[0-9]{0,5}/ }
        focus: true
        onTextEdited: adjustment.offsetText = text
        onAccepted: adjustment.save()
        KeyNavigation.down: searchField
    }
    Text {
        id: errorLine
        textFormat: Text.PlainText
        width: parent.width
        visible: text.length > 0
        text: adjustment.errorText
        color: Qt.lighter(Theme.redAccent, 1.2)
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
        wrapMode: Text.Wrap
    }

    FormTextField {
        id: searchField
        width: parent.width
        placeholderText: L10n.tr.epgSearch
        onTextEdited: adjustment.searchText = text
        KeyNavigation.up: offsetField
        KeyNavigation.down: choices
    }

    ListView {
        id: choices
        width: parent.width
        height: Math.max(88, Math.min(200, dialog.height - dialog.otherHeight))
        clip: true
        model: adjustment
        keyNavigationEnabled: true
        Accessible.role: Accessible.List
        Accessible.name: L10n.tr.epgSearch
        KeyNavigation.up: searchField
        KeyNavigation.down: saveButton
        Keys.onReturnPressed: adjustment.choose(currentIndex)
        Keys.onEnterPressed: adjustment.choose(currentIndex)

        delegate: Rectangle {
            id: choice
            required property int index
            required property string label
            required property bool selected

            width: ListView.view.width
            height: 40
            radius: 8
            color: choice.ListView.isCurrentItem && choices.activeFocus ? Qt.rgba(1, 1, 1, 0.16)
                                                                          : "transparent"
            border.width: choice.ListView.isCurrentItem && choices.activeFocus ? 2 : 0
            border.color: "white"
            Accessible.role: Accessible.RadioButton
            Accessible.name: choice.label
            Accessible.checked: choice.selected

            Text {
                textFormat: Text.PlainText
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: mark.left
                anchors.verticalCenter: parent.verticalCenter
                text: choice.label
                color: "white"
                elide: Text.ElideRight
                font.family: Theme.bodyFont
                font.pixelSize: 14 * Theme.textScale
            }
            Text {
                id: mark
                textFormat: Text.PlainText
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: choice.selected
                text: "\ue5ca" // check
                color: "white"
                font.family: Theme.iconFont
                font.pixelSize: 20
            }
            TapHandler {
                onTapped: {
                    choices.currentIndex = choice.index
                    adjustment.choose(choice.index)
                }
            }
        }
    }

    Row {
        id: buttons
        anchors.right: parent.right
        spacing: 12

        DialogButton {
            id: cancelButton
            label: L10n.tr.cancel
            tvMode: dialog.tvMode
            onTap: adjustment.cancel()
            KeyNavigation.right: saveButton
            KeyNavigation.up: choices
        }
        DialogButton {
            id: saveButton
            primary: true
            label: L10n.tr.save2
            tvMode: dialog.tvMode
            enabled: !adjustment.busy
            onTap: adjustment.save()
            KeyNavigation.left: cancelButton
            KeyNavigation.up: choices
        }
    }
}
