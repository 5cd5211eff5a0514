import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// The stream health check: checks every link of the catalogue, shows the progress with the
// time left and, after a run, the working and broken counts. Broken links are hidden from
// the catalogue. Leaving the page ends a run without storing it.
Item {
    id: page
    objectName: "playlistAnalyzer"

    focus: true

    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    PlaylistAnalyzerModel {
        id: analyzer
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.page
    }

    RowLayout {
        id: titleBar
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 12

        ActionButton {
            id: backButton
            objectName: "analyzer_back"
            text: "\ue5c4" // arrow back
            font.family: Theme.iconFont
            Accessible.name: L10n.tr.goBack
            KeyNavigation.down: scanButton
            onClicked: AppContext.navigator.pop()
        }
        Label {
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: L10n.tr.playlistAnalyzer
            elide: Text.ElideRight
            font.family: Theme.titleFont
            font.pixelSize: 20 * Theme.textScale
            font.weight: Font.Bold
            color: "white"
            Accessible.role: Accessible.Heading
        }
    }

    ColumnLayout {
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom; margins: 24 }
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            Layout.alignment: Qt.AlignHCenter
            spacing: 12

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 88
                height: 88
                radius: 44
                color: Qt.rgba(1, 1, 1, 0.08)
                Label {
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "\ue87d" // favorite: the health icon
                    font.family: Theme.iconFont
                    font.pixelSize: 44
                    color: Theme.redAccent
                    Accessible.ignored: true
                }
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.tr.streamHealthCheck
                font.family: Theme.titleFont
                font.pixelSize: 22 * Theme.textScale
                font.weight: Font.Bold
                color: "white"
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.tr.thisToolChecksAllStreamLinks
                font.pixelSize: 15 * Theme.textScale
                color: Qt.rgba(1, 1, 1, 0.7)
            }

            // The run in progress.
            ColumnLayout {
                objectName: "analyzer_progress"
                visible: analyzer.running
                Layout.fillWidth: true
                spacing: 8

                ProgressBar {
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: analyzer.progress
                    Accessible.name: analyzer.brokenTotalText
                }
                Label {
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: analyzer.checkingText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 14 * Theme.textScale
                    color: Qt.rgba(1, 1, 1, 0.8)
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        horizontalAlignment: Text.AlignLeft
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: analyzer.brokenTotalText
                        font.pixelSize: 14 * Theme.textScale
                        color: Qt.rgba(1, 1, 1, 0.8)
                    }
                    Label {
                        horizontalAlignment: Text.AlignLeft
                        objectName: "analyzer_time_left"
                        textFormat: Text.PlainText
                        text: analyzer.timeLeftText
                        font.pixelSize: 14 * Theme.textScale
                        color: Qt.rgba(1, 1, 1, 0.8)
                    }
                }
            }

            // The result of the last run on this page.
            Rectangle {
                objectName: "analyzer_result"
                visible: analyzer.hasResult
                Layout.fillWidth: true
                implicitHeight: resultColumn.implicitHeight + 32
                radius: 14
                color: Qt.rgba(1, 1, 1, 0.06)

                ColumnLayout {
                    id: resultColumn
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
                    spacing: 12

                    RowLayout {
                        Layout.fillWidth: true
                        // Three equal columns across the card: each label fills its column
                        // (a layout of fixed-width labels would not grow). The delegates stay
                        // while the counts change: a model of values would remake them at
                        // every progress step, under the layout that places them.
                        Repeater {
                            model: 3
                            delegate: ColumnLayout {
                                id: count
                                required property int index
                                readonly property int value: index === 0 ? analyzer.total
                                                           : index === 1 ? analyzer.working : analyzer.broken
                                readonly property string label: index === 0 ? L10n.tr.total
                                                              : index === 1 ? L10n.tr.working : L10n.tr.broken
                                readonly property color tint: index === 0 ? "white"
                                                            : index === 1 ? Theme.greenAccent : Theme.redAccent
                                objectName: "analyzer_count_" + index
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                spacing: 4
                                Label {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    text: String(count.value)
                                    font.pixelSize: 26 * Theme.textScale
                                    font.weight: Font.Bold
                                    color: count.tint
                                    Accessible.name: count.label + " " + count.value
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                    text: count.label
                                    font.pixelSize: 13 * Theme.textScale
                                    color: Qt.rgba(1, 1, 1, 0.7)
                                }
                            }
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        height: 1
                        color: Qt.rgba(1, 1, 1, 0.12)
                    }
                    Label {
                        horizontalAlignment: Text.AlignLeft
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: L10n.tr.brokenChannelsCanBeHiddenAutomatically
                        font.pixelSize: 13 * Theme.textScale
                        color: Qt.rgba(1, 1, 1, 0.7)
                    }
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        ActionButton {
            id: scanButton
            objectName: "analyzer_scan"
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            Layout.alignment: Qt.AlignHCenter
            implicitHeight: 56
            accent: true
            focus: true
            text: analyzer.buttonText
            Accessible.name: analyzer.buttonText
            KeyNavigation.up: backButton
            onClicked: analyzer.toggle()
        }
    }
}
