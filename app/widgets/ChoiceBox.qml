import QtQuick
import QtQuick.Controls
import Tivalo

// A choice among a few options (a combo box) in the program's look: the chosen option's
// text on a dark field with an arrow, a white frame while it has the focus.
//
// Its list holds the options' rows only while it is open. A combo box's rows belong to the
// box but stand in its list, which lives on the window's overlay: left there after a closing,
// they outlive the page's other items when the page goes, and Qt then destroys them a second
// time if a screen reader follows what is shown (the program crashed leaving the setup form).
ComboBox {
    id: control

    implicitHeight: 48
    // The background fills the box (the style would draw it 12 pixels short).
    topInset: 0
    bottomInset: 0
    font.family: Theme.bodyFont
    font.pixelSize: 14 * Theme.textScale

    contentItem: PlainLabel {
        leftPadding: 12
        rightPadding: 40
        text: control.displayText
        font: control.font
        color: "white"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Text {
        textFormat: Text.PlainText
        x: control.mirrored ? 12 : control.width - width - 12
        y: (control.height - height) / 2
        text: "\ue5cf" // expand_more
        color: "white"
        font.family: Theme.avatarFont
        font.pixelSize: 22
        Accessible.ignored: true
    }
    background: Rectangle {
        radius: 10
        color: Qt.rgba(1, 1, 1, 0.08)
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? "white" : Qt.rgba(1, 1, 1, 0.16)
    }

    delegate: ItemDelegate {
        id: row
        required property var model
        required property int index

        width: ListView.view ? ListView.view.width : implicitWidth
        highlighted: control.highlightedIndex === index
        text: control.textRole ? (Array.isArray(control.model) ? model.modelData[control.textRole] : model[control.textRole])
                               : model.modelData
        font: control.font
        contentItem: PlainLabel {
            text: row.text
            font: row.font
            color: "white"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 8
            color: row.highlighted ? Qt.rgba(1, 1, 1, 0.16) : "transparent"
            border.width: control.currentIndex === row.index ? 1 : 0
            border.color: Theme.redAccent
        }
    }

    popup: Popup {
        y: control.height + 4
        width: control.width
        height: Math.min(contentItem.implicitHeight + 2 * padding, control.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        padding: 4

        contentItem: ListView {
            objectName: "choiceList"
            clip: true
            implicitHeight: contentHeight
            // qmllint disable type
            // (the box's row model is a type Qt 6.4 declares to no QML module)
            model: control.popup.visible ? control.delegateModel : null
            // qmllint enable type
            currentIndex: control.highlightedIndex
            highlightRangeMode: ListView.ApplyRange
            highlightMoveDuration: 0
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle {
            radius: 10
            color: Theme.toastCard
            border.color: Qt.rgba(1, 1, 1, 0.16)
        }
    }
}
