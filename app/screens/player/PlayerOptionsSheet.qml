import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// The player's options sheet: it slides up from the bottom over the video with the main list,
// the audio and subtitle tracks, the speeds or the subtitle style. Every row and button takes
// the keyboard and remote focus; Back returns to the main list, Escape closes the sheet.
FocusScope {
    id: sheet

    property var options: null
    property var subtitleStyle: null

    visible: options !== null && options.open
    height: Math.min(frame.implicitHeight, parent ? parent.height * 0.62 : frame.implicitHeight)
    onVisibleChanged: if (visible) list.forceActiveFocus()
    Connections {
        target: sheet.options
        function onChanged() {
            if (!sheet.visible)
                return
            if (styleColumn.visible)
                styleColumn.forceActiveFocus()
            else if (!list.activeFocus)
                list.forceActiveFocus()
        }
    }

    Keys.onEscapePressed: options.close()
    Keys.onBackPressed: options.showBack ? options.back() : options.close()

    Rectangle {
        id: frame
        anchors.fill: parent
        implicitHeight: header.height + 1 + (styleColumn.visible ? styleColumn.implicitHeight + 40 : list.contentHeight + 24)
        radius: 16
        color: Qt.rgba(0.08, 0.08, 0.09, 0.97)

        RowLayout {
            id: header
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
            height: 48

            // The back arrow, or a space as wide, so the title stays centred.
            Item {
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                ActionButton {
                    objectName: "options_back"
                    anchors.fill: parent
                    leftPadding: 0
                    rightPadding: 0
                    visible: sheet.options !== null && sheet.options.showBack
                    text: "\ue5c4"
                    font.family: Theme.iconFont
                    Accessible.name: L10n.tr.goBack
                    onClicked: sheet.options.back()
                }
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: sheet.options ? sheet.options.title : ""
                font.family: Theme.titleFont
                font.pixelSize: 18 * Theme.textScale
                font.weight: Font.Bold
                color: "white"
            }
            Item { Layout.preferredWidth: 44 }
        }

        Rectangle {
            id: divider
            anchors { left: parent.left; right: parent.right; top: header.bottom }
            height: 1
            color: Qt.rgba(1, 1, 1, 0.12)
        }

        Text {
            textFormat: Text.PlainText
            anchors.centerIn: list
            visible: sheet.options && (sheet.options.empty || sheet.options.unavailable)
            text: sheet.options && sheet.options.unavailable ? L10n.tr.currentlyUnavailable : L10n.tr.noOptionsFound
            font.pixelSize: 14
            color: Qt.rgba(1, 1, 1, 0.54)
        }

        ListView {
            id: list
            objectName: "options_rows"
            anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom; margins: 8 }
            clip: true
            focus: true
            keyNavigationEnabled: true
            visible: !styleColumn.visible
            // The sheet holds the arrows while it is open: the window's directional focus
            // turns a list's own key navigation off, and the player page below would take
            // Up and Down for its control rows.
            Keys.onUpPressed: (event) => {
                if (currentIndex > 0)
                    decrementCurrentIndex()
                placedKey = currentIndex >= 0 ? model[currentIndex].key : ""
                event.accepted = true
            }
            Keys.onDownPressed: (event) => {
                if (currentIndex < count - 1)
                    incrementCurrentIndex()
                placedKey = currentIndex >= 0 ? model[currentIndex].key : ""
                event.accepted = true
            }
            model: sheet.options ? sheet.options.rows : []
            // The focus goes to the row that asks for it when a page is newly shown (the
            // sheet opened, or another page chosen); the rows are rebuilt whenever a shown
            // value changes, and then the focus stays on the row the user moved to.
            readonly property string shownPage: sheet.options && sheet.options.open ? sheet.options.page : ""
            property string placedOn: ""
            // The key of the focused row: a new list starts over at its first row, so the
            // row is found again by its key.
            property string placedKey: ""
            function place() {
                const samePage = shownPage === placedOn
                placedOn = shownPage
                for (let i = 0; i < count; ++i) {
                    if (samePage ? model[i].key === placedKey : model[i].autofocus) {
                        currentIndex = i
                        placedKey = model[i].key
                        return
                    }
                }
                if (currentIndex >= count)
                    currentIndex = count - 1
            }
            // The rows of a page shown again may be the very same list, which leaves the
            // model as it was: the page alone then asks for the placing, once the bindings
            // of this change have settled.
            onShownPageChanged: placeLater.restart()
            onModelChanged: place()
            Timer {
                id: placeLater
                interval: 0
                onTriggered: list.place()
            }
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                width: ListView.view.width
                height: 52
                focusPolicy: Qt.StrongFocus
                Accessible.name: modelData.label + (modelData.value ? " " + modelData.value : "")
                highlighted: ListView.isCurrentItem && list.activeFocus
                onClicked: sheet.options.activate(index)
                Keys.onReturnPressed: sheet.options.activate(index)
                Keys.onEnterPressed: sheet.options.activate(index)
                background: Rectangle {
                    radius: 10
                    color: row.highlighted ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                    border.color: row.highlighted ? Theme.redAccent : "transparent"
                    border.width: 2
                }
                contentItem: RowLayout {
                    spacing: 12
                    PlainLabel {
                        Layout.fillWidth: true
                        text: row.modelData.label
                        elide: Text.ElideRight
                        font.pixelSize: 15 * Theme.textScale
                        font.weight: row.modelData.selected ? Font.DemiBold : Font.Normal
                        color: row.modelData.selected ? Theme.redAccent : "white"
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: row.modelData.value !== undefined
                        text: row.modelData.value !== undefined ? row.modelData.value : ""
                        font.pixelSize: 15 * Theme.textScale
                        color: Qt.rgba(1, 1, 1, 0.6)
                    }
                    // The chevron or the check mark of the chosen row.
                    Text {
                        textFormat: Text.PlainText
                        Accessible.ignored: true
                        visible: row.modelData.value !== undefined || row.modelData.selected === true
                        text: row.modelData.value !== undefined ? "\u203a"
                                                                : "\u2713"
                        font.pixelSize: 15 * Theme.textScale
                        color: row.modelData.value !== undefined ? Qt.rgba(1, 1, 1, 0.6) : Theme.redAccent
                    }
                }
            }
        }

        ColumnLayout {
            id: styleColumn
            focus: visible
            visible: sheet.options !== null && sheet.options.page === "substyle" && sheet.subtitleStyle !== null
            anchors { left: parent.left; right: parent.right; top: divider.bottom; margins: 16 }
            spacing: 12

            Repeater {
                model: sheet.subtitleStyle ? [
                    { label: L10n.tr.subtitleSize, value: sheet.subtitleStyle.sizePercent + "%",
                      minus: sheet.subtitleStyle.canShrink, plus: sheet.subtitleStyle.canGrow, kind: "size" },
                    { label: L10n.tr.subtitlePosition, value: sheet.subtitleStyle.bottomPercent + "%",
                      minus: sheet.subtitleStyle.canLower, plus: sheet.subtitleStyle.canRaise, kind: "height" }
                ] : []
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: modelData.label
                        color: "white"
                        font.pixelSize: 15 * Theme.textScale
                    }
                    ActionButton {
                        focus: modelData.kind === "size"
                        text: "\u2212"
                        enabled: modelData.minus
                        Accessible.name: modelData.label + " \u2212"
                        onClicked: modelData.kind === "size" ? sheet.subtitleStyle.shrink() : sheet.subtitleStyle.lower()
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.preferredWidth: 64
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData.value
                        color: "white"
                        font.pixelSize: 15 * Theme.textScale
                    }
                    ActionButton {
                        text: "+"
                        enabled: modelData.plus
                        Accessible.name: modelData.label + " +"
                        onClicked: modelData.kind === "size" ? sheet.subtitleStyle.grow() : sheet.subtitleStyle.raise()
                    }
                }
            }
            Repeater {
                model: sheet.subtitleStyle ? [
                    { label: L10n.tr.subtitleTextColor, chips: sheet.subtitleStyle.textChips, text: true },
                    { label: L10n.tr.subtitleBackgroundColor, chips: sheet.subtitleStyle.backgroundChips, text: false }
                ] : []
                delegate: RowLayout {
                    id: chipRow
                    required property var modelData
                    Layout.fillWidth: true
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: chipRow.modelData.label
                        color: "white"
                        font.pixelSize: 15 * Theme.textScale
                    }
                    Repeater {
                        model: chipRow.modelData.chips
                        delegate: AbstractButton {
                            id: chip
                            required property var modelData
                            implicitWidth: 32
                            implicitHeight: 32
                            focusPolicy: Qt.StrongFocus
                            Accessible.name: chip.modelData.colour
                            onClicked: chipRow.modelData.text ? sheet.subtitleStyle.pickTextColour(chip.modelData.argb)
                                                              : sheet.subtitleStyle.pickBackgroundColour(chip.modelData.argb)
                            Keys.onReturnPressed: chip.clicked()
                            background: Rectangle {
                                radius: width / 2
                                color: chip.modelData.transparent ? "transparent" : chip.modelData.colour
                                border.width: chip.modelData.selected || chip.activeFocus ? 3 : 1
                                border.color: chip.modelData.selected || chip.activeFocus ? Theme.redAccent
                                                                                          : Qt.rgba(1, 1, 1, 0.4)
                            }
                            contentItem: Text {
                                textFormat: Text.PlainText
                                Accessible.ignored: true
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                text: chip.modelData.transparent ? "\u2298" : (chip.modelData.selected ? "\u2713" : "")
                                color: chip.modelData.darkCheck ? "black" : "white"
                            }
                        }
                    }
                }
            }
        }
    }
}
