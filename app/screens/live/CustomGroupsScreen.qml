import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// The user's custom groups: one card per group (name, stored entries and type), a delete
// button on each, and the New Group pill with its dialog. Names are shown as plain text.
Item {
    id: screen
    objectName: "custom_groups_screen"

    property bool tvMode: AppContext.tvMode
    property CustomGroupsModel groups: CustomGroupsModel {}
    property string pendingDeleteId
    property string pendingDeleteName
    property string chosenType: "mixed"

    function typeLabel(type) {
        return type === "live" ? L10n.tr.liveTv : type === "movie" ? L10n.tr.movies
            : type === "series" ? L10n.tr.series : L10n.tr.mixed
    }
    function typeIcon(type) {
        return type === "live" ? "\ue639" : type === "movie" ? "\ue02c" : type === "series" ? "\ue333" : "\ue871"
    }

    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    Rectangle { anchors.fill: parent; color: Theme.page }

    BrowsePageBar {
        id: bar
        width: parent.width
        title: L10n.tr.myCustomGroups
        showSave: false
        tvMode: screen.tvMode
    }

    Column {
        objectName: "groups_empty"
        visible: screen.groups.count === 0
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 16
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            radius: 48
            color: Qt.rgba(1, 1, 1, 0.06)
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "\ue871" // dashboard_customize
                color: Qt.rgba(1, 1, 1, 0.5)
                font.family: Theme.iconFont
                font.pixelSize: 44
                Accessible.ignored: true
            }
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: L10n.tr.youDonTHaveAnyCustom
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }

    ListView {
        objectName: "groups_list"
        visible: screen.groups.count > 0
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 80
        x: 16
        width: parent.width - 32
        spacing: 10
        clip: true
        model: screen.groups
        delegate: FocusableCard {
            id: card
            required property int index
            required property string groupId
            required property string name
            required property string type
            required property int itemCount
            width: ListView.view.width
            height: 72
            borderRadius: 12
            tvMode: screen.tvMode
            tvRedTint: true
            hoverHighlight: false
            Accessible.name: name
            onTap: screen.groups.openGroup(index)
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.05)
            }
            Rectangle {
                id: badge
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                radius: 22
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Theme.brandRedLight }
                    GradientStop { position: 1.0; color: Theme.brandRedDark }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: screen.typeIcon(card.type)
                    color: "white"
                    font.family: Theme.iconFont
                    font.pixelSize: 22
                    Accessible.ignored: true
                }
            }
            Column {
                anchors.left: badge.right
                anchors.leftMargin: 14
                anchors.right: remove.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                // Both lines stay by the card's icon in every script (the page is laid out
                // left to right).
                PlainLabel {
                    width: parent.width
                    text: card.name
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 16 * Theme.textScale
                    font.bold: true
                    elide: Text.ElideRight
                }
                PlainLabel {
                    width: parent.width
                    text: card.itemCount + " " + L10n.tr.items + " · " + screen.typeLabel(card.type)
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.family: Theme.bodyFont
                    font.pixelSize: 12 * Theme.textScale
                    elide: Text.ElideRight
                }
            }
            FocusableCard {
                id: remove
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                borderRadius: 18
                tvMode: screen.tvMode
                Accessible.name: L10n.tr.delete
                onTap: {
                    screen.pendingDeleteId = card.groupId
                    screen.pendingDeleteName = card.name
                    confirmDelete.open()
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 18
                    color: Qt.rgba(0, 0, 0, 0.4)
                    border.width: remove.focused ? 2 : 0
                    border.color: Theme.redAccent
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "\ue872" // delete
                    color: "white"
                    font.family: Theme.iconFont
                    font.pixelSize: 16
                    Accessible.ignored: true
                }
            }
        }
    }

    FocusableCard {
        id: newGroup
        objectName: "groups_new"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        width: newRow.implicitWidth + 36
        height: 48
        borderRadius: 24
        tvMode: screen.tvMode
        tvRedTint: false
        Accessible.name: L10n.tr.newGroup
        onTap: {
            nameField.text = ""
            screen.chosenType = "mixed"
            createDialog.open()
        }
        Rectangle {
            anchors.fill: parent
            radius: 24
            border.width: newGroup.focused ? 1.5 : 0
            border.color: "white"
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Theme.brandRedLight }
                GradientStop { position: 1.0; color: Theme.brandRedDark }
            }
        }
        Row {
            id: newRow
            anchors.centerIn: parent
            spacing: 8
            Text {
                textFormat: Text.PlainText
                text: "\ue145" // add
                color: "white"
                font.family: Theme.iconFont
                font.pixelSize: 20
                Accessible.ignored: true
            }
            Text {
                textFormat: Text.PlainText
                text: L10n.tr.newGroup
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 15 * Theme.textScale
                font.bold: true
            }
        }
    }

    Popup {
        id: createDialog
        objectName: "groups_create_dialog"
        modal: true
        Overlay.modal: Rectangle { color: Theme.scrim }
        focus: true
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 32)
        padding: 24
        onOpened: nameField.forceActiveFocus()
        background: Rectangle {
            radius: 16
            color: "#1e1e22"
            border.color: Qt.rgba(1, 1, 1, 0.12)
        }
        ColumnLayout {
            anchors.fill: parent
            spacing: 16
            Text {
                textFormat: Text.PlainText
                text: L10n.tr.newGroup
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 20 * Theme.textScale
                font.bold: true
            }
            FormTextField {
                id: nameField
                Layout.fillWidth: true
                placeholderText: L10n.tr.groupNameEGWatchlist
                Accessible.name: L10n.tr.groupNameEGWatchlist
                maximumLength: 100
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: ["mixed", "live", "movie", "series"]
                    delegate: FocusableCard {
                        id: typeChip
                        required property string modelData
                        readonly property bool chosen: screen.chosenType === modelData
                        width: typeText.implicitWidth + 28
                        height: 34
                        borderRadius: 17
                        tvMode: screen.tvMode
                        tvRedTint: false
                        hoverHighlight: false
                        Accessible.name: screen.typeLabel(modelData)
                        onTap: screen.chosenType = modelData
                        Rectangle {
                            anchors.fill: parent
                            radius: 17
                            border.width: typeChip.focused ? 1.5 : 1
                            border.color: typeChip.focused ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.15)
                            color: typeChip.chosen ? Theme.brandRedDark : Qt.rgba(1, 1, 1, 0.06)
                            Behavior on color { ColorAnimation { duration: 160 } }
                        }
                        Text {
                            id: typeText
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: screen.typeLabel(typeChip.modelData)
                            color: "white"
                            font.family: Theme.bodyFont
                            font.pixelSize: 13 * Theme.textScale
                            font.bold: typeChip.chosen
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Item { Layout.fillWidth: true }
                ActionButton {
                    text: L10n.tr.cancel
                    onClicked: createDialog.close()
                }
                ActionButton {
                    objectName: "groups_create"
                    text: L10n.tr.create
                    accent: true
                    onClicked: {
                        if (nameField.text.trim().length === 0)
                            return
                        createDialog.close()
                        screen.groups.createGroup(nameField.text, screen.chosenType)
                    }
                }
            }
        }
    }

    Popup {
        id: confirmDelete
        objectName: "groups_delete_dialog"
        modal: true
        Overlay.modal: Rectangle { color: Theme.scrim }
        focus: true
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 32)
        padding: 24
        background: Rectangle {
            radius: 16
            color: "#1e1e22"
            border.color: Qt.rgba(1, 1, 1, 0.12)
        }
        ColumnLayout {
            anchors.fill: parent
            spacing: 16
            Text {
                textFormat: Text.PlainText
                text: L10n.tr.deleteGroup
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 20 * Theme.textScale
                font.bold: true
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: L10n.tr.areYouSureYouWantTo(screen.pendingDeleteName)
                color: Qt.rgba(1, 1, 1, 0.8)
                font.family: Theme.bodyFont
                font.pixelSize: 14 * Theme.textScale
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Item { Layout.fillWidth: true }
                ActionButton {
                    text: L10n.tr.cancel
                    onClicked: confirmDelete.close()
                }
                ActionButton {
                    text: L10n.tr.delete
                    accent: true
                    onClicked: {
                        screen.groups.deleteGroup(screen.pendingDeleteId)
                        confirmDelete.close()
                    }
                }
            }
        }
    }
}
