import QtQuick
import QtQuick.Controls
import Tivalo

// The "Continue Watching" row: the profile's unfinished titles as landscape cards with a
// progress strip and the time left. Nothing at all when there is no card. `typeFilter`
// "movie" or "series" keeps one kind. Every decision is the model's.
Column {
    id: cwRow

    property alias typeFilter: rowModel.typeFilter
    property bool tvMode: false
    property real windowWidth: width

    visible: rowModel.count > 0
    height: visible ? implicitHeight : 0
    spacing: 8

    ContinueWatchingRowModel {
        id: rowModel
        tvMode: cwRow.tvMode
        windowWidth: cwRow.windowWidth
        onTvActionsRequested: (row, title) => {
            actions.row = row
            actions.heading = title
            actions.open()
        }
    }

    Text {
        textFormat: Text.PlainText
        x: 16
        text: L10n.tr.continueWatching
        color: "white"
        font.family: Theme.bodyFont
        font.pixelSize: 18 * Theme.textScale
        font.bold: true
    }

    ListView {
        id: cards
        x: 16
        width: cwRow.width - 16
        height: rowModel.listHeight
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        model: rowModel
        boundsBehavior: Flickable.DragAndOvershootBounds
        delegate: FocusableCard {
            id: card
            required property int index
            required property string title
            required property string image
            required property string label
            required property int progress
            required property bool needsNext

            width: rowModel.cardWidth
            height: rowModel.listHeight
            tvMode: cwRow.tvMode
            hoverHighlight: false
            Accessible.name: card.title + ", " + card.label
            onTap: rowModel.activate(card.index)
            onLongPress: removeMenu.ask(card.index)

            Rectangle {
                anchors.fill: parent
                radius: 12
                color: "#3a1418"
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: art.status !== Image.Ready
                    text: "\ue02c"
                    color: Qt.rgba(1, 1, 1, 0.4)
                    font.family: Theme.iconFont
                    font.pixelSize: 32
                    Accessible.ignored: true
                }
            }
            Image {
                id: art
                anchors.fill: parent
                source: card.image
                sourceSize.width: 460
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                smooth: false
                clip: true
            }
            Rectangle {
                anchors.fill: parent
                radius: 12
                gradient: Gradient {
                    GradientStop { position: 0.4; color: "transparent" }
                    GradientStop { position: 1.0; color: Theme.page }
                }
            }
            Column {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 10
                spacing: 4
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: card.title
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 13 * Theme.textScale
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Row {
                    width: parent.width
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\ue037"
                        color: "white"
                        font.family: Theme.iconFont
                        font.pixelSize: 14
                        Accessible.ignored: true
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - labelText.implicitWidth - 32
                        height: 3
                        radius: 1.5
                        color: Qt.rgba(1, 1, 1, 0.25)
                        Rectangle {
                            width: parent.width * card.progress / 100
                            height: parent.height
                            radius: 1.5
                            color: Theme.redAccent
                        }
                    }
                    Text {
                        id: labelText
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.label
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.family: Theme.bodyFont
                        font.pixelSize: 11 * Theme.textScale
                    }
                }
            }
            // The remove button; on a TV removal goes through the action dialog.
            FocusableCard {
                visible: !cwRow.tvMode
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 6
                width: 28
                height: 28
                borderRadius: 14
                tvMode: cwRow.tvMode
                Accessible.name: L10n.tr.removeFromHistory2
                ToolTip.visible: hovered && !(AppContext && AppContext.tvMode)
                ToolTip.text: L10n.tr.removeFromHistory2
                onTap: rowModel.remove(card.index)
                Rectangle {
                    anchors.fill: parent
                    radius: 14
                    color: Qt.rgba(0, 0, 0, 0.6)
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "\ue5cd"
                    color: "white"
                    font.family: Theme.iconFont
                    font.pixelSize: 16
                    Accessible.ignored: true
                }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: removeMenu.ask(card.index)
            }
        }
    }

    Item {
        width: 1
        height: 8
    }

    // Remove from history: a menu on the desktop, a confirmation on a TV.
    Menu {
        id: removeMenu
        property int row: -1
        function ask(index) {
            row = index
            if (cwRow.tvMode)
                confirm.open()
            else
                popup()
        }
        MenuItem {
            text: L10n.tr.removeFromHistory
            Accessible.name: L10n.tr.removeFromHistory
            onTriggered: rowModel.remove(removeMenu.row)
        }
    }

    Dialog {
        id: confirm
        modal: true
        Overlay.modal: Rectangle { color: Theme.scrim }
        anchors.centerIn: Overlay.overlay
        title: L10n.tr.removeFromHistory
        // The shared buttons with the interface's own words: the style's standard buttons
        // would read "OK" and "CANCEL" in English capitals in every language.
        footer: Row {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft
            ActionButton {
                text: L10n.tr.ok
                accent: true
                onClicked: confirm.accept()
            }
            ActionButton {
                text: L10n.tr.cancel2
                focus: cwRow.tvMode
                onClicked: confirm.reject()
            }
        }
        onAccepted: rowModel.remove(removeMenu.row)
    }

    Dialog {
        id: actions
        property int row: -1
        property string heading
        modal: true
        Overlay.modal: Rectangle { color: Theme.scrim }
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, cwRow.width - 48)
        header: Label {
            text: actions.heading
            textFormat: Text.PlainText
            elide: Text.ElideRight
            padding: 16
            font.bold: true
        }
        Column {
            width: parent.width
            spacing: 4
            Repeater {
                model: [
                    { icon: "\ue037", text: L10n.tr.play, value: "play" },
                    { icon: "\ue88e", text: L10n.tr.goToDetail, value: "detail" },
                    { icon: "\ue872", text: L10n.tr.removeFromHistory, value: "remove" }
                ]
                delegate: FocusableCard {
                    required property var modelData
                    required property int index
                    width: parent.width
                    height: 48
                    tvMode: cwRow.tvMode
                    autofocus: index === 0
                    Accessible.name: modelData.text
                    onTap: {
                        const row = actions.row
                        actions.close()
                        if (modelData.value === "play")
                            rowModel.play(row)
                        else if (modelData.value === "detail")
                            rowModel.openDetail(row)
                        else
                            rowModel.remove(row)
                    }
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        spacing: 12
                        Text {
                            textFormat: Text.PlainText
                            text: modelData.icon
                            color: "white"
                            font.family: Theme.iconFont
                            font.pixelSize: 20
                            Accessible.ignored: true
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: modelData.text
                            color: "white"
                            font.family: Theme.bodyFont
                            font.pixelSize: 15 * Theme.textScale
                        }
                    }
                }
            }
        }
    }
}
