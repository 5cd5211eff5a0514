import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// A dialog with one text field and two buttons: Cancel closes it; the other reports the
// text, and the caller closes the dialog when it takes the answer. The field has the focus
// when the dialog opens (in TV mode its gate, which select enters).
Popup {
    id: dialog

    property string heading
    property string hint
    property string confirmLabel
    property alias text: field.text
    property bool tvMode: false
    signal confirmed(string text)

    modal: true
    Overlay.modal: Rectangle { color: Theme.scrim }
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, (Overlay.overlay ? Overlay.overlay.width : 400) - 32)
    padding: 24
    onOpened: {
        if (dialog.tvMode)
            gate.forceActiveFocus(Qt.TabFocusReason)
        else
            field.forceActiveFocus()
    }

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
            Layout.fillWidth: true
            text: dialog.heading
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 20 * Theme.textScale
            font.bold: true
            wrapMode: Text.Wrap
        }
        TvTextGate {
            id: gate
            Layout.fillWidth: true
            implicitHeight: 48
            borderRadius: 10
            FormTextField {
                id: field
                placeholderText: dialog.hint
                maximumLength: 100
                onAccepted: dialog.confirmed(field.text)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Item { Layout.fillWidth: true }
            ActionButton {
                text: L10n.tr.cancel
                onClicked: dialog.close()
            }
            ActionButton {
                objectName: "textEntryConfirm"
                text: dialog.confirmLabel
                accent: true
                onClicked: dialog.confirmed(field.text)
            }
        }
    }
}
