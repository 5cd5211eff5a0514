import QtQuick
import QtQuick.Controls
import Tivalo

// The progress bar of titles that are not live, with the elapsed and the remaining time
// under it. The slider never takes the focus itself: the wrapper holds the bar's focus
// name, draws the larger white thumb while focused and passes its arrow keys on.
FocusScope {
    id: bar

    required property ProgressViewModel progress
    readonly property string focusName: "progressBar"

    objectName: "progressBar"
    implicitHeight: column.implicitHeight
    activeFocusOnTab: true

    Keys.onPressed: (event) => {
        if (bar.progress.handleKey(event.key, event.isAutoRepeat))
            event.accepted = true
    }

    Column {
        id: column
        width: parent.width
        spacing: 2

        Slider {
            id: slider
            width: parent.width
            focusPolicy: Qt.NoFocus
            Accessible.name: bar.progress.positionText
            from: 0
            to: bar.progress.sliderMaximum
            value: bar.progress.sliderValue
            onMoved: bar.progress.seekToSlider(value)

            background: Rectangle {
                x: slider.leftPadding
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: slider.availableWidth
                height: bar.activeFocus ? 6 : 4
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.25)
                Rectangle {
                    width: slider.visualPosition * parent.width
                    height: parent.height
                    radius: height / 2
                    color: Theme.redAccent
                }
            }
            handle: Rectangle {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: bar.activeFocus ? 20 : 14
                height: width
                radius: width / 2
                color: bar.activeFocus ? "white" : Theme.redAccent
                border.width: bar.activeFocus ? 3 : 0
                border.color: Theme.redAccent
            }
        }
        Item {
            width: parent.width
            height: positionLabel.implicitHeight
            Text {
                id: positionLabel
                textFormat: Text.PlainText
                anchors.left: parent.left
                anchors.leftMargin: 6
                text: bar.progress.positionText
                color: "white"
                font.pixelSize: 13
            }
            Text {
                textFormat: Text.PlainText
                anchors.right: parent.right
                anchors.rightMargin: 6
                text: bar.progress.remainingText
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 13
            }
        }
    }
}
