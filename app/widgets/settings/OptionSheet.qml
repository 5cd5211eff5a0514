import QtQuick
import Tivalo

// The desktop's choice list: a sheet rising from the bottom with the options of a
// ChoiceListModel, the current one marked. Choosing an option reports it through the model
// and closes the sheet; Escape or a tap outside closes it without a choice.
FocusScope {
    id: sheet

    property ChoiceListModel choices
    property string heading
    // The options' values are ARGB colours: each row leads with a swatch of its colour.
    property bool swatches: false
    signal closed()

    function open() {
        sheet.visible = true
        const row = sheet.choices ? sheet.choices.currentIndex : -1
        list.currentIndex = row >= 0 ? row : 0
        if (list.currentItem)
            list.currentItem.forceActiveFocus(Qt.TabFocusReason)
        else
            sheet.forceActiveFocus()
    }
    function close() {
        sheet.visible = false
        sheet.closed()
    }

    anchors.fill: parent
    visible: false
    z: 10
    DirectionalFocus.enabled: true
    DirectionalFocus.dialog: true
    Keys.onEscapePressed: close()
    Keys.onBackPressed: close()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.54)
        MouseArea {
            anchors.fill: parent
            onClicked: sheet.close()
        }
    }

    Rectangle {
        id: panel
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)
        height: Math.min(column.implicitHeight + 32, parent.height * 0.7)
        radius: 20
        color: "#2a0c0a"

        MouseArea {
            anchors.fill: parent
        }

        Column {
            id: column
            x: 16
            y: 16
            width: panel.width - 32
            spacing: 8

            PlainLabel {
                width: parent.width
                visible: sheet.heading.length > 0
                text: sheet.heading
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 17 * Theme.textScale
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: sheet.heading
            }
            ListView {
                id: list
                width: parent.width
                height: Math.min(contentHeight, panel.parent ? panel.parent.height * 0.7 - 80 : 400)
                clip: true
                model: sheet.choices
                boundsBehavior: Flickable.StopAtBounds

                delegate: SettingsRow {
                    id: option

                    required property int index
                    required property string label
                    required property bool selected
                    required property var value

                    width: ListView.view.width
                    title: option.label
                    icon: sheet.swatches ? " " : ""
                    iconColor: "transparent"
                    showChevron: false
                    trailing: option.selected ? check : null
                    Accessible.checkable: true
                    Accessible.checked: option.selected
                    onTap: {
                        sheet.choices.choose(option.index)
                        sheet.close()
                    }

                    ColourSwatch {
                        visible: sheet.swatches
                        x: 24
                        anchors.verticalCenter: parent.verticalCenter
                        size: 28
                        argb: sheet.swatches ? option.value : 0
                    }
                }
            }
        }
    }

    Component {
        id: check
        Text {
            textFormat: Text.PlainText
            text: "\ue5ca" // check
            color: "white"
            font.family: Theme.iconFont
            font.pixelSize: 20
            Accessible.ignored: true
        }
    }
}
