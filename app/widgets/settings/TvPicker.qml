import QtQuick
import Tivalo

// The single-choice dialog of the TV settings: the options of a ChoiceListModel, the current
// one marked and focused when the dialog opens (none when the stored value is not offered).
// Choosing an option reports it through the model and closes the dialog; back or a tap
// outside closes it without a choice.
DialogFrame {
    id: picker

    property ChoiceListModel choices
    // The options' values are ARGB colours: each option leads with a swatch of its colour.
    property bool swatches: false
    signal closed()

    function open() {
        picker.visible = true
        const row = picker.choices ? picker.choices.currentIndex : -1
        list.currentIndex = row >= 0 ? row : 0
        list.positionViewAtIndex(list.currentIndex, ListView.Contain)
        if (list.currentItem)
            list.currentItem.forceActiveFocus(Qt.TabFocusReason)
        else
            picker.forceActiveFocus()
    }
    function close() {
        picker.visible = false
        picker.closed()
    }

    visible: false
    z: 10
    maxWidth: 440
    onBackRequested: close()
    onOutsideTapped: close()

    Rectangle {
        width: parent.width
        height: 1
        color: Qt.rgba(1, 1, 1, 0.12)
    }

    ListView {
        id: list
        width: parent.width
        height: Math.min(contentHeight, 400)
        clip: true
        model: picker.choices
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        DirectionalFocus.enabled: true

        delegate: FocusableCard {
            id: option

            required property int index
            required property string label
            required property bool selected
            required property var value

            width: ListView.view.width
            implicitHeight: optionLabel.implicitHeight + 26
            borderRadius: 10
            tvRedTint: false
            Accessible.name: option.label
            Accessible.checkable: true
            Accessible.checked: option.selected
            onTap: {
                picker.choices.choose(option.index)
                picker.close()
            }

            Rectangle {
                anchors.fill: parent
                radius: 10
                color: option.activeFocus ? Theme.redAccent
                                          : (option.selected ? Qt.rgba(1, 1, 1, 0.1) : "transparent")
            }
            ColourSwatch {
                visible: picker.swatches
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                size: 22
                argb: picker.swatches ? option.value : 0
            }
            PlainLabel {
                id: optionLabel
                x: picker.swatches ? 14 + 22 + 12 : 14
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - 14 - 24
                text: option.label
                elide: Text.ElideRight
                color: option.activeFocus || option.selected ? "white" : Qt.rgba(1, 1, 1, 0.7)
                font.family: Theme.bodyFont
                font.pixelSize: 14 * Theme.textScale
                font.bold: option.selected
                Accessible.ignored: true
            }
            Text {
                visible: option.selected
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: "\ue5ca" // check
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.iconFont
                font.pixelSize: 18
                Accessible.ignored: true
            }
        }
    }
}
