import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Tivalo

// The speed test: a gauge with the live throughput and the phase's progress, the status,
// the last measurement with its verdict, the three results and one start/stop button.
// Every text and state comes from NetworkToolsModel.
Item {
    id: page
    objectName: "network_tools_screen"

    property bool tvMode: AppContext.tvMode
    readonly property real gaugeSize: tvMode ? 180 : 220
    readonly property color ringColor: tools.uploading ? Theme.blueAccent : Theme.redAccent

    focus: true
    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    NetworkToolsModel {
        id: tools
        onToastError: (title, message) => ToastService.showError(page, title, message)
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
            objectName: "network_tools_back"
            text: "\ue5c4" // arrow back
            font.family: Theme.iconFont
            Accessible.name: L10n.tr.goBack
            KeyNavigation.right: diagnoseButton
            KeyNavigation.down: mainButton
            onClicked: AppContext.navigator.pop()
        }
        Label {
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: L10n.tr.speedTest
            elide: Text.ElideRight
            font.family: Theme.titleFont
            font.pixelSize: 20 * Theme.textScale
            font.weight: Font.Bold
            color: "white"
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        ActionButton {
            id: diagnoseButton
            objectName: "network_tools_diagnose"
            text: "\ue868" // diagnosis
            font.family: Theme.iconFont
            Accessible.name: L10n.tr.diagnoseStream
            ToolTip.visible: activeFocus || (hovered && !(AppContext && AppContext.tvMode))
            ToolTip.text: L10n.tr.diagnoseStream
            KeyNavigation.left: backButton
            KeyNavigation.down: mainButton
            onClicked: tools.openDiagnostics()
        }
    }

    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom; margins: 16 }
        contentHeight: column.implicitHeight
        clip: true

        ColumnLayout {
            id: column
            width: scroller.width
            spacing: page.tvMode ? 12 : 16

            Item {
                objectName: "network_tools_gauge"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: page.gaugeSize
                implicitHeight: page.gaugeSize
                Accessible.role: Accessible.ProgressBar
                Accessible.name: L10n.tr.speedTest + ": " + tools.gaugeText + " Mbps"

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Qt.rgba(1, 1, 1, 0.04)
                    border.width: tools.testing ? 4 : 0
                    border.color: Qt.rgba(page.ringColor.r, page.ringColor.g, page.ringColor.b, 0.35)
                }
                Shape {
                    anchors.fill: parent
                    ShapePath {
                        strokeColor: Qt.rgba(1, 1, 1, 0.1)
                        strokeWidth: 10
                        fillColor: "transparent"
                        PathAngleArc {
                            centerX: page.gaugeSize / 2; centerY: page.gaugeSize / 2
                            radiusX: page.gaugeSize / 2 - 8; radiusY: page.gaugeSize / 2 - 8
                            startAngle: -90; sweepAngle: 360
                        }
                    }
                    ShapePath {
                        strokeColor: page.ringColor
                        strokeWidth: 10
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        PathAngleArc {
                            centerX: page.gaugeSize / 2; centerY: page.gaugeSize / 2
                            radiusX: page.gaugeSize / 2 - 8; radiusY: page.gaugeSize / 2 - 8
                            startAngle: -90; sweepAngle: 360 * tools.ring
                        }
                    }
                }
                Column {
                    anchors.centerIn: parent
                    Text {
                        objectName: "network_tools_gauge_value"
                        anchors.horizontalCenter: parent.horizontalCenter
                        textFormat: Text.PlainText
                        text: tools.gaugeText
                        color: "white"
                        font.family: Theme.titleFont
                        font.pixelSize: (page.tvMode ? 40 : 48) * Theme.textScale
                        font.bold: true
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        textFormat: Text.PlainText
                        text: "Mbps"
                        color: Qt.rgba(1, 1, 1, 0.6)
                        font.pixelSize: 14 * Theme.textScale
                    }
                }
            }

            Label {
                horizontalAlignment: Text.AlignLeft
                objectName: "network_tools_status"
                Layout.alignment: Qt.AlignHCenter
                textFormat: Text.PlainText
                text: tools.statusText
                color: "white"
                font.pixelSize: 16 * Theme.textScale
            }

            Label {
                horizontalAlignment: Text.AlignLeft
                objectName: "network_tools_last"
                Layout.alignment: Qt.AlignHCenter
                visible: text.length > 0
                textFormat: Text.PlainText
                text: tools.lastUpdatedText
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 13 * Theme.textScale
            }

            Rectangle {
                objectName: "network_tools_verdict"
                Layout.alignment: Qt.AlignHCenter
                visible: tools.verdictText.length > 0
                implicitWidth: verdict.implicitWidth + 24
                implicitHeight: verdict.implicitHeight + 10
                radius: height / 2
                color: tools.verdictTone === "green" ? Theme.greenAccent
                     : tools.verdictTone === "orange" ? "#FF9800" : Theme.redAccent
                Text {
                    id: verdict
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: tools.verdictText
                    color: "black"
                    font.bold: true
                    font.pixelSize: 13 * Theme.textScale
                }
            }

            Flow {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: scroller.width
                spacing: 12
                Repeater {
                    model: [
                        { name: "download", icon: "\uf090", accent: Theme.redAccent, value: tools.downloadText, label: L10n.tr.download2 },
                        { name: "upload", icon: "\uf09b", accent: Theme.blueAccent, value: tools.uploadText, label: L10n.tr.upload },
                        { name: "latency", icon: "\ue9e4", accent: Theme.greenAccent, value: tools.latencyText, label: tools.latencyLabel }
                    ]
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "network_tools_card_" + modelData.name
                        width: page.tvMode ? 150 : 170
                        height: cardColumn.implicitHeight + 24
                        radius: 14
                        color: Qt.rgba(1, 1, 1, 0.06)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.label + ": " + modelData.value
                        Column {
                            id: cardColumn
                            anchors.centerIn: parent
                            spacing: 6
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                textFormat: Text.PlainText
                                text: modelData.icon
                                font.family: Theme.iconFont
                                font.pixelSize: 24
                                color: modelData.accent
                                Accessible.ignored: true
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                textFormat: Text.PlainText
                                text: modelData.value
                                color: "white"
                                font.bold: true
                                font.pixelSize: (page.tvMode ? 18 : 20) * Theme.textScale
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                textFormat: Text.PlainText
                                text: modelData.label
                                color: Qt.rgba(1, 1, 1, 0.6)
                                font.pixelSize: 12 * Theme.textScale
                            }
                        }
                    }
                }
            }

            ActionButton {
                id: mainButton
                objectName: "network_tools_start"
                Layout.alignment: Qt.AlignHCenter
                accent: true
                focus: true
                enabled: tools.configured
                opacity: enabled ? 1 : 0.45 // the button draws no disabled look of its own
                text: tools.buttonText
                Accessible.name: tools.buttonText
                KeyNavigation.up: backButton
                onClicked: tools.toggle()
            }

            Label {
                objectName: "network_tools_no_host"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: Math.min(scroller.width, 560)
                visible: !tools.configured
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: tools.noHostText
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 13 * Theme.textScale
            }

            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: Math.min(scroller.width, 560)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: L10n.tr.speedTestNote
                color: Qt.rgba(1, 1, 1, 0.45)
                font.pixelSize: 12 * Theme.textScale
            }
        }
    }
}
