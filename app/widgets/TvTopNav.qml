import QtQuick
import QtQuick.Controls
import Tivalo

// The dashboard's navigation bar in TV mode: the profile button with a greeting, the six
// tab pills, search and settings, walked with the remote's arrow keys. Resting on a pill
// for 200 ms switches to its tab; selecting a pill switches at once.
Item {
    id: bar

    property string currentTab
    property string profileName
    signal tabSelected(string tabId)
    signal search()
    signal profile()
    signal settings()

    // Brings focus up from the content into the bar, onto the current tab's pill.
    function focusSelected() { nav.focusSelected() }
    // Whether `item` is one of the six pills (ordinary traversal has landed on a pill).
    function isPillNode(item) {
        for (let i = 0; i < pills.count; ++i) {
            if (pills.itemAt(i) === item)
                return true
        }
        return false
    }

    implicitHeight: 98

    TvTopNavModel {
        id: nav
        currentTab: bar.currentTab
        onTabSelected: tabId => bar.tabSelected(tabId)
        onSearchRequested: bar.search()
        onProfileRequested: bar.profile()
        onSettingsRequested: bar.settings()
        onFocusRequested: index => bar.itemAt(index).forceActiveFocus(Qt.TabFocusReason)
    }

    function itemAt(index) {
        if (index === 0)
            return profileButton
        if (nav.isPillIndex(index))
            return pills.itemAt(index - 1)
        return index === 7 ? searchButton : settingsButton
    }

    // The bar lies over the content: a dark fade from the top edge to transparent.
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.85) }
            GradientStop { position: 0.6; color: Qt.rgba(0, 0, 0, 0.45) }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }

    Item {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 40
        anchors.rightMargin: 40
        anchors.topMargin: 22
        anchors.bottomMargin: 30

        Keys.onPressed: event => event.accepted = nav.handleNavKey(event.key)

        FocusableCard {
            id: profileButton
            objectName: "navProfile"
            readonly property bool named: bar.profileName.length > 0
            anchors.verticalCenter: parent.verticalCenter
            width: profileRow.implicitWidth + (named ? 28 : 8)
            height: 50
            tvMode: true
            Accessible.name: named ? bar.profileName : nav.greeting
            activeNotifier: ActiveNotifier { id: profileActive }
            onTap: nav.activate(0)
            onActiveFocusChanged: bar.trackFocus(this, 0)

            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: profileActive.value ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
                border.width: 1.5
                border.color: profileActive.value ? Theme.redAccent : "transparent"
            }

            Row {
                id: profileRow
                x: 4
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12

                Rectangle {
                    width: 42
                    height: 42
                    radius: 21
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: Theme.brandRedLight }
                        GradientStop { position: 1.0; color: Theme.brandRedDark }
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: "\ue7fd"
                        color: "white"
                        font.family: Theme.iconFont
                        Accessible.ignored: true
                        font.pixelSize: 24
                    }
                }

                Column {
                    visible: profileButton.named
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1

                    Text {
                        textFormat: Text.PlainText
                        text: nav.greeting
                        color: Qt.rgba(1, 1, 1, 0.6)
                        font.family: Theme.bodyFont
                        font.pixelSize: 12 * Theme.textScale
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: Math.min(implicitWidth, 180)
                        text: bar.profileName
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 16 * Theme.textScale
                        font.bold: true
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }

        // The six pills in one rounded group, centred in the space between the buttons. Where
        // the labels are too long for that space (German or Arabic on a 1280-pixel canvas, a
        // long profile name) the group is drawn a little smaller rather than under the buttons.
        Rectangle {
            id: pillGroup
            objectName: "navPills"
            readonly property real room: searchButton.x - 20 - (profileButton.width + 16)
            readonly property real fit: width > 0 ? Math.min(1, room / width) : 1
            anchors.verticalCenter: parent.verticalCenter
            x: Math.max(profileButton.width + 16,
                        Math.min((row.width - width * fit) / 2, searchButton.x - 20 - width * fit))
            scale: fit
            transformOrigin: Item.Left
            width: pillRow.implicitWidth + 10
            height: 52
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.06)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.08)

            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 4

                Repeater {
                    id: pills
                    model: nav.tabIds

                    FocusableCard {
                        id: pill
                        required property string modelData
                        required property int index
                        readonly property bool selected: modelData === bar.currentTab
                        readonly property bool iconOnly: nav.iconOnly(modelData)
                        readonly property bool lit: selected || pillActive.value

                        width: pillContent.implicitWidth + (iconOnly ? 26 : 36)
                        height: 42
                        tvMode: true
                        autofocus: selected
                        Accessible.name: nav.tabLabels[index]
                        activeNotifier: ActiveNotifier { id: pillActive }
                        onTap: nav.activate(index + 1)
                        onActiveFocusChanged: bar.trackFocus(this, index + 1)

                        Rectangle {
                            anchors.fill: parent
                            radius: height / 2
                            color: pillActive.value && !pill.selected ? Qt.rgba(1, 1, 1, 0.12) : "transparent"
                            border.width: 2
                            border.color: pillActive.value ? "white" : "transparent"
                            Behavior on color { ColorAnimation { duration: 150 } }
                            Behavior on border.color { ColorAnimation { duration: 150 } }

                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: pillActive.value ? 2 : 0
                                radius: height / 2
                                opacity: pill.selected ? 1 : 0
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0.0; color: Theme.brandRedLight }
                                    GradientStop { position: 1.0; color: Theme.brandRedDark }
                                }
                                Behavior on opacity { NumberAnimation { duration: 150 } }
                            }
                        }

                        Row {
                            id: pillContent
                            anchors.centerIn: parent
                            spacing: 8

                            Text {
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                visible: nav.iconFor(pill.modelData).length > 0
                                text: nav.iconFor(pill.modelData)
                                color: pill.lit ? "white" : Qt.rgba(1, 1, 1, 0.75)
                                font.family: Theme.iconFont
                                Accessible.ignored: true
                                font.pixelSize: pill.iconOnly ? 20 : 18
                            }
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: nav.iconFor(pill.modelData).length === 0
                                width: 8
                                height: 8
                                radius: 4
                                color: "white"
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                visible: !pill.iconOnly
                                text: nav.tabLabels[pill.index]
                                color: pill.lit ? "white" : Qt.rgba(1, 1, 1, 0.75)
                                font.family: Theme.bodyFont
                                font.pixelSize: 15 * Theme.textScale
                                font.bold: pill.lit
                            }
                        }
                    }
                }
            }
        }

        component IconButton: FocusableCard {
            id: button
            property string glyph
            property string tip

            width: 46
            height: 46
            tvMode: true
            Accessible.name: tip
            activeNotifier: ActiveNotifier { id: buttonActive }

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: buttonActive.value ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.1)
                border.width: 2
                border.color: buttonActive.value ? Qt.lighter(Theme.redAccent, 1.25) : "transparent"
                Behavior on color { ColorAnimation { duration: 150 } }
            }
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: button.glyph
                color: "white"
                font.family: Theme.iconFont
                Accessible.ignored: true
                font.pixelSize: 24
            }
            HoverHandler { id: pointer }
            ToolTip.visible: pointer.hovered && !(AppContext && AppContext.tvMode)
            ToolTip.text: tip
        }

        IconButton {
            id: searchButton
            objectName: "navSearch"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: settingsButton.left
            anchors.rightMargin: 10
            glyph: "\ue8b6"
            tip: nav.searchLabel
            onTap: nav.activate(7)
            onActiveFocusChanged: bar.trackFocus(this, 7)
        }

        IconButton {
            id: settingsButton
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            glyph: "\ue8b8"
            tip: nav.settingsLabel
            onTap: nav.activate(8)
            onActiveFocusChanged: bar.trackFocus(this, 8)
        }
    }

    function trackFocus(item, index) {
        if (item.activeFocus)
            nav.focusIndex = index
        else if (nav.focusIndex === index)
            nav.focusIndex = -1
    }
}
