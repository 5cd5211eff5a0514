import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// The feedback form: a kind, an area, the message and whether the device is described. It
// closes itself after the report was handed over, with a toast saying whether it was sent
// or saved for later.
Item {
    id: page
    objectName: "feedback"

    focus: true
    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    FeedbackModel {
        id: feedback
        onToastRequested: (kind, title, message) => {
            if (kind === "error")
                ToastService.showError(page, title, message)
            else
                ToastService.showSuccess(page, title, message)
        }
        onCloseRequested: AppContext.navigator.pop()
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
            objectName: "feedback_back"
            text: "\ue5c4" // arrow back
            font.family: Theme.iconFont
            Accessible.name: L10n.tr.goBack
            onClicked: AppContext.navigator.pop()
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: L10n.tr.sendFeedback
            elide: Text.ElideRight
            font.family: Theme.titleFont
            font.pixelSize: 20 * Theme.textScale
            font.weight: Font.Bold
            color: "white"
            Accessible.role: Accessible.Heading
        }
    }

    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom; margins: 16 }
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: Math.min(scroller.width, 720)
            x: (scroller.width - width) / 2
            spacing: 10

            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: L10n.tr.feedbackIntro
                font.pixelSize: 15 * Theme.textScale
                color: Qt.rgba(1, 1, 1, 0.7)
            }

            Label {
                textFormat: Text.PlainText
                Layout.topMargin: 8
                text: L10n.tr.feedbackKind
                font.pixelSize: 11.5 * Theme.textScale
                font.bold: true
                font.letterSpacing: L10n.letterSpacing(text, 1)
                color: Qt.rgba(1, 1, 1, 0.7)
            }
            Flow {
                id: kindRow
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: feedback.kinds
                    delegate: ActionButton {
                        required property string modelData
                        objectName: "feedback_kind_" + modelData
                        text: feedback.kindLabel(modelData)
                        accent: feedback.kind === modelData
                        Accessible.name: text
                        Accessible.checkable: true
                        Accessible.checked: feedback.kind === modelData
                        onClicked: feedback.kind = modelData
                    }
                }
            }

            Label {
                textFormat: Text.PlainText
                Layout.topMargin: 8
                text: L10n.tr.feedbackCategory
                font.pixelSize: 11.5 * Theme.textScale
                font.bold: true
                font.letterSpacing: L10n.letterSpacing(text, 1)
                color: Qt.rgba(1, 1, 1, 0.7)
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    id: categoryChips
                    model: feedback.categories
                    delegate: ActionButton {
                        required property string modelData
                        objectName: "feedback_category_" + modelData
                        text: feedback.categoryLabel(modelData)
                        accent: feedback.category === modelData
                        Accessible.name: text
                        Accessible.checkable: true
                        Accessible.checked: feedback.category === modelData
                        onClicked: feedback.category = modelData
                    }
                }
            }

            Label {
                textFormat: Text.PlainText
                Layout.topMargin: 8
                text: L10n.tr.feedbackMessage
                font.pixelSize: 11.5 * Theme.textScale
                font.bold: true
                font.letterSpacing: L10n.letterSpacing(text, 1)
                color: Qt.rgba(1, 1, 1, 0.7)
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: 120
                TextArea {
                    id: message
                    objectName: "feedback_message"
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    placeholderText: L10n.tr.feedbackMessageHint
                    // The hint reads at about 7:1 over the field, as in the other forms.
                    placeholderTextColor: Qt.rgba(1, 1, 1, 0.6)
                    color: "white"
                    font.pixelSize: 15 * Theme.textScale
                    padding: 14
                    // Framed as the other text fields, so the empty field is seen as one.
                    background: Rectangle {
                        radius: 10
                        color: Qt.rgba(0, 0, 0, 0.3)
                        border.width: message.activeFocus ? 2 : 1
                        border.color: message.activeFocus ? "white" : Qt.rgba(1, 1, 1, 0.14)
                    }
                    Accessible.name: L10n.tr.feedbackMessage
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.tab: diagnosticsSwitch
                    // A remote has no Tab: on a TV, Down leaves the message for the switch below
                    // and Up for the chosen part of the app above.
                    KeyNavigation.down: AppContext.tvMode ? diagnosticsSwitch : null
                    Keys.onUpPressed: event => {
                        const chip = AppContext.tvMode
                                   ? categoryChips.itemAt(Math.max(0, feedback.categories.indexOf(feedback.category)))
                                   : null
                        if (chip)
                            chip.forceActiveFocus(Qt.BacktabFocusReason)
                        else
                            event.accepted = false
                    }
                    onTextChanged: {
                        if (length > 2000)
                            remove(2000, length)
                    }
                }
            }
            Label {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignRight
                text: message.length + " / 2000"
                font.pixelSize: 12 * Theme.textScale
                color: Qt.rgba(1, 1, 1, 0.6)
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: L10n.tr.feedbackIncludeDiagnostics
                        font.pixelSize: 15 * Theme.textScale
                        color: "white"
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: L10n.tr.feedbackIncludeDiagnosticsSubtitle
                        font.pixelSize: 13 * Theme.textScale
                        color: Qt.rgba(1, 1, 1, 0.6)
                    }
                }
                Switch {
                    id: diagnosticsSwitch
                    objectName: "feedback_diagnostics"
                    focusPolicy: Qt.StrongFocus
                    checked: feedback.includeDiagnostics
                    Accessible.name: L10n.tr.feedbackIncludeDiagnostics
                    onToggled: feedback.includeDiagnostics = checked
                    Keys.onReturnPressed: feedback.includeDiagnostics = !feedback.includeDiagnostics
                    Keys.onEnterPressed: feedback.includeDiagnostics = !feedback.includeDiagnostics
                    KeyNavigation.down: sendButton
                }
            }

            ActionButton {
                id: sendButton
                objectName: "feedback_send"
                Layout.fillWidth: true
                Layout.topMargin: 8
                implicitHeight: 50
                accent: true
                enabled: !feedback.sending
                text: L10n.tr.send
                Accessible.name: L10n.tr.send
                KeyNavigation.up: diagnosticsSwitch
                onClicked: feedback.send(message.text)

                BusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    width: 24
                    height: 24
                    visible: feedback.sending
                    running: feedback.sending
                }
            }
        }
    }
}
