import QtQuick
import QtQuick.Controls
import Tivalo

// The downloads tab: the header, the way to the scheduled recordings, then every download
// and recording (episodes behind one row per series). Rows and their buttons are reached by
// Tab and the arrows; OK or Enter acts; Back leaves an open series.
Item {
    id: tab
    objectName: "downloads_screen"

    property bool tvMode: AppContext.tvMode
    property DownloadsModel downloads: DownloadsModel {}
    // Room for the dashboard's navigation above the tab.
    property real topGap: tvMode ? 16 : width > 600 ? 120 : 140

    Connections {
        target: tab.downloads
        function onToastInfo(title, message) { ToastService.showInfo(tab, title, message) }
    }

    Keys.onBackPressed: (event) => { event.accepted = tab.downloads.selectedSeries !== ""; tab.downloads.back() }
    Keys.onEscapePressed: (event) => { event.accepted = tab.downloads.selectedSeries !== ""; tab.downloads.back() }

    ListView {
        id: list
        objectName: "downloads_list"
        anchors.fill: parent
        clip: true
        model: tab.downloads.rows
        spacing: 8
        currentIndex: -1
        keyNavigationEnabled: false

        header: Column {
            property Item scheduledButton: scheduled
            width: list.width
            spacing: 12
            Item { width: 1; height: tab.topGap }
            Row {
                x: 16
                spacing: 12
                Rectangle {
                    width: 40; height: 40; radius: 20
                    color: Qt.rgba(1, 0x52 / 255, 0x52 / 255, 0.2)
                    Text {
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: "\uf090" // download
                        font.family: Theme.iconFont
                        font.pixelSize: 22
                        color: "white"
                        Accessible.ignored: true
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: L10n.tr.downloads
                    color: "white"
                    font.family: Theme.titleFont
                    font.pixelSize: 22 * Theme.textScale
                    font.bold: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            ActionButton {
                id: scheduled
                objectName: "downloads_scheduled"
                x: 16
                focus: true
                text: "\ue8b5  " + L10n.tr.scheduledRecordings // clock
                Accessible.name: L10n.tr.scheduledRecordings
                KeyNavigation.down: list.count > 0 ? list.itemAtIndex(0) : null
                onClicked: tab.downloads.openScheduledRecordings()
            }
            // An open series: the way back and its name.
            Row {
                visible: tab.downloads.selectedSeries !== ""
                x: 8
                spacing: 8
                ActionButton {
                    objectName: "downloads_series_back"
                    text: "\ue5c4" // arrow back
                    font.family: Theme.iconFont
                    Accessible.name: L10n.tr.goBack
                    onClicked: tab.downloads.back()
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: list.width - 100
                    textFormat: Text.PlainText
                    text: tab.downloads.selectedSeries
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: "white"
                    font.family: Theme.titleFont
                    font.pixelSize: 18 * Theme.textScale
                    font.bold: true
                }
            }
            // Nothing downloaded yet.
            Column {
                visible: tab.downloads.empty
                width: parent.width
                spacing: 16
                Item { width: 1; height: 40 }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 96; height: 96; radius: 48
                    color: Qt.rgba(1, 1, 1, 0.05)
                    Text {
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: "\ue2c0" // offline download
                        font.family: Theme.iconFont
                        font.pixelSize: 48
                        color: Qt.rgba(1, 1, 1, 0.3)
                        Accessible.ignored: true
                    }
                }
                Text {
                    objectName: "downloads_empty"
                    anchors.horizontalCenter: parent.horizontalCenter
                    textFormat: Text.PlainText
                    text: L10n.tr.youHavenTDownloadedAnyContent
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 15 * Theme.textScale
                }
            }
            Item { width: 1; height: 4 }
        }

        delegate: FocusableCard {
            id: rowCard
            required property var modelData
            required property int index
            objectName: "downloads_row_" + index
            x: 16
            width: list.width - 32
            height: 102
            tvMode: tab.tvMode
            hoverHighlight: true
            borderRadius: 12
            Accessible.name: modelData.title + ", " + modelData.line
            onTap: tab.downloads.activate(index)
            KeyNavigation.up: index > 0 ? list.itemAtIndex(index - 1) : list.headerItem ? list.headerItem.scheduledButton : null
            KeyNavigation.down: index + 1 < list.count ? list.itemAtIndex(index + 1) : null
            KeyNavigation.right: buttons.children.length > 0 ? buttons.firstVisible() : null
            Keys.onRightPressed: (event) => { const b = buttons.firstVisible(); if (b) b.forceActiveFocus(); else event.accepted = false }

            Rectangle { anchors.fill: parent; radius: 12; color: "#1c1c22" }

            Item {
                id: art
                x: 6; y: 6
                width: rowCard.modelData.kind === "series" ? 60 : 60
                height: 90
                Rectangle { anchors.fill: parent; radius: 6; color: "#2a2a32" }
                Text {
                    anchors.centerIn: parent
                    visible: artImage.status !== Image.Ready
                    textFormat: Text.PlainText
                    text: rowCard.modelData.kind === "series" ? "\ue333" : "\ue02c" // tv, movie
                    font.family: Theme.iconFont
                    font.pixelSize: 28
                    color: Qt.rgba(1, 1, 1, 0.4)
                    Accessible.ignored: true
                }
                Image {
                    id: artImage
                    anchors.fill: parent
                    source: rowCard.modelData.logo
                    sourceSize.width: rowCard.modelData.kind === "series" ? 120 : 180
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    Accessible.ignored: true
                }
                // How far a completed item has been watched.
                Row {
                    visible: rowCard.modelData.watched >= 0
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 4
                    Rectangle { width: parent.width * rowCard.modelData.watched / 100; height: 4; color: Theme.redAccent }
                    Rectangle { width: parent.width * (100 - rowCard.modelData.watched) / 100; height: 4; color: "#333" }
                }
            }

            Column {
                anchors.left: art.right
                anchors.leftMargin: 12
                anchors.right: buttons.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    text: rowCard.modelData.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 15 * Theme.textScale
                    font.bold: true
                }
                // A transfer's bar.
                Rectangle {
                    visible: rowCard.modelData.status === "downloading" || rowCard.modelData.status === "paused"
                    width: parent.width
                    height: 3
                    radius: 1.5
                    color: Qt.rgba(1, 1, 1, 0.15)
                    Rectangle {
                        width: parent.width * rowCard.modelData.progress
                        height: parent.height
                        radius: 1.5
                        color: Theme.redAccent
                    }
                }
                Row {
                    width: parent.width
                    spacing: 6
                    Rectangle {
                        visible: rowCard.modelData.status === "recording"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8; height: 8; radius: 4
                        color: "#ff5252"
                    }
                    Text {
                        id: line
                        textFormat: Text.PlainText
                        text: rowCard.modelData.status === "downloading" || rowCard.modelData.status === "paused"
                              ? rowCard.modelData.sizeText : rowCard.modelData.line
                        color: rowCard.modelData.accent === "green" ? Theme.greenAccent
                               : rowCard.modelData.accent === "red" ? "#ff5252" : Qt.rgba(1, 1, 1, 0.6)
                        font.family: Theme.bodyFont
                        font.pixelSize: 13 * Theme.textScale
                    }
                    Text {
                        id: clock
                        visible: rowCard.modelData.status === "recording"
                        textFormat: Text.PlainText
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 13 * Theme.textScale
                        text: visible ? tab.downloads.runningTime(rowCard.modelData.startedMs) : ""
                        // Redrawn every second by this text alone while the row is shown.
                        Timer {
                            running: clock.visible
                            interval: 1000
                            repeat: true
                            onTriggered: clock.text = tab.downloads.runningTime(rowCard.modelData.startedMs)
                        }
                    }
                    Item { width: 1; height: 1 }
                    Text {
                        textFormat: Text.PlainText
                        visible: text !== ""
                        text: rowCard.modelData.status === "recording" ? rowCard.modelData.sizeText
                              : rowCard.modelData.status === "downloading" || rowCard.modelData.status === "paused"
                                ? rowCard.modelData.line : ""
                        color: Qt.rgba(1, 1, 1, 0.6)
                        font.family: Theme.bodyFont
                        font.pixelSize: 13 * Theme.textScale
                    }
                }
            }

            Text {
                visible: rowCard.modelData.kind === "series"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: "\ue5cc" // chevron
                font.family: Theme.iconFont
                font.pixelSize: 24
                color: Qt.rgba(1, 1, 1, 0.5)
                Accessible.ignored: true
            }

            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                function firstVisible() {
                    for (let i = 0; i < children.length; ++i)
                        if (children[i].visible)
                            return children[i]
                    return null
                }
                DownloadIconButton {
                    objectName: "downloads_stop_" + rowCard.index
                    visible: rowCard.modelData.canStop
                    glyph: "\ue047" // stop
                    glyphColor: "#ff5252"
                    label: L10n.tr.stopRecording
                    onClicked: tab.downloads.stop(rowCard.index)
                    Keys.onLeftPressed: rowCard.forceActiveFocus()
                }
                DownloadIconButton {
                    objectName: "downloads_pause_" + rowCard.index
                    visible: rowCard.modelData.canPause
                    glyph: "\ue034" // pause
                    label: L10n.tr.pause
                    onClicked: tab.downloads.pause(rowCard.index)
                    Keys.onLeftPressed: rowCard.forceActiveFocus()
                }
                DownloadIconButton {
                    objectName: "downloads_resume_" + rowCard.index
                    visible: rowCard.modelData.canResume
                    glyph: "\ue037" // play
                    label: L10n.tr.resume
                    onClicked: tab.downloads.resume(rowCard.index)
                    Keys.onLeftPressed: rowCard.forceActiveFocus()
                }
                DownloadIconButton {
                    objectName: "downloads_delete_" + rowCard.index
                    visible: rowCard.modelData.canDelete
                    glyph: "\ue872" // delete
                    label: L10n.tr.delete
                    onClicked: tab.downloads.remove(rowCard.index)
                    Keys.onLeftPressed: rowCard.forceActiveFocus()
                }
            }
        }
        footer: Item { width: 1; height: 60 }
    }
}
