import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Tivalo

// The playlist form: a name, an M3U link or file, or an Xtream Codes account, the device's
// refresh interval, and for a new playlist the remote-add card with the device code.
// Pushed onto the page stack, the form goes back to the page under it when it is left
// (Escape, Back, the back arrow) and after saving in adding mode; laid over its opener's
// page in adding mode, it emits `closed(id)` after saving and `closed("")` when left.
// First-run mode opens the dashboard after saving.
FocusScope {
    id: screen
    objectName: "setupScreen"

    property alias isAdding: setup.isAdding
    property alias editId: setup.editId
    readonly property bool wide: width >= 840 || AppContext.tvMode
    signal closed(string playlistId)

    Keys.onEscapePressed: setup.leave()
    Keys.onBackPressed: setup.leave()
    Component.onDestruction: setup.dispose()

    Timer { // the keyboard starts in the first field, visibly, once the page is up
        interval: 0
        running: true
        onTriggered: nameField.takeFocus()
    }

    SetupModel {
        id: setup
        // A page of the stack, over the page that opened it.
        openedAsPage: screen.StackView.index > 0
        onToastRequested: (kind, title, message) => {
            if (kind === "error")
                ToastService.showError(screen, title, message)
            else if (kind === "success")
                ToastService.showSuccess(screen, title, message)
            else
                ToastService.showInfo(screen, title, message)
        }
        onCloseRequested: id => screen.closed(id)
        onBackRequested: AppContext.navigator.pop()
        onDashboardRequested: AppContext.navigator.replaceAll("qrc:/qt/qml/Tivalo/screens/dashboard/MainDashboard.qml", {})
        onAuthGateRequested: AppContext.navigator.resetToAuthGate()
        onFilePickRequested: (nameFilter, folder) => {
            fileDialog.nameFilters = [nameFilter]
            fileDialog.open(folder, "")
        }
    }

    FileQuestion {
        id: fileDialog
        tvMode: AppContext.tvMode
        heading: L10n.tr.chooseM3uFile
        onAnswered: file => setup.answerFilePick(file)
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#3a0008" }
            GradientStop { position: 0.55; color: "#160004" }
            GradientStop { position: 1.0; color: "#0b0b0d" }
        }
    }
    Shape { // the glow behind the logo: red fading out from the middle
        id: glow
        anchors.horizontalCenter: parent.horizontalCenter
        y: -height / 2 + 120
        width: Math.min(parent.width, 900)
        height: width
        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: glow.width / 2
                centerY: glow.height / 2
                centerRadius: glow.width / 2
                focalX: glow.width / 2
                focalY: glow.height / 2
                GradientStop { position: 0.0; color: Qt.rgba(0.77, 0.06, 0.12, 0.5) }
                GradientStop { position: 1.0; color: "transparent" }
            }
            startX: 0
            startY: 0
            PathLine { x: glow.width; y: 0 }
            PathLine { x: glow.width; y: glow.height }
            PathLine { x: 0; y: glow.height }
            PathLine { x: 0; y: 0 }
        }
    }

    ActionButton {
        id: backButton
        objectName: "setupBack"
        z: 1 // above the scrolling form, which covers the whole page
        visible: setup.canLeave
        x: 16
        y: 16
        text: "\ue5c4" // arrow_back
        font.family: Theme.avatarFont
        font.pixelSize: 22
        Accessible.name: L10n.tr.goBack
        onClicked: setup.leave()
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 64
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: Math.min(560, scroller.width - 48)
            x: (scroller.width - width) / 2
            y: 32
            spacing: 14

            Image {
                Layout.alignment: Qt.AlignHCenter
                source: "qrc:/assets/icon/foreground.png"
                sourceSize.width: 72
                sourceSize.height: 72
            }
            Text {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                text: "Tivalo"
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 34 * Theme.textScale
                font.bold: true
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.tr.premiumIptvExperience
                color: Qt.rgba(1, 1, 1, 0.78)
                font.family: Theme.bodyFont
                font.pixelSize: 15 * Theme.textScale
                wrapMode: Text.Wrap
            }

            Rectangle { // the glass panel
                id: glass
                Layout.fillWidth: true
                Layout.preferredHeight: panel.implicitHeight + 40
                radius: 20
                color: Qt.rgba(1, 1, 1, AppContext.tvMode ? 0.14 : 0.07)
                border.color: Qt.rgba(1, 1, 1, 0.12)

                ColumnLayout {
                    id: panel
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 14

                    FormField {
                        id: nameField
                        Layout.fillWidth: true
                        icon: "\uea67" // badge
                        hint: L10n.tr.playlistNameEGHomeSummer
                        text: setup.name
                        onEdited: value => setup.name = value
                    }

                    TabBar {
                        id: tabs
                        objectName: "setupTabs"
                        Layout.fillWidth: true
                        currentIndex: setup.tab
                        onCurrentIndexChanged: setup.tab = currentIndex
                        background: Rectangle {
                            radius: 10
                            color: Qt.rgba(0, 0, 0, 0.3)
                        }
                        Repeater {
                            model: ["M3U Link", "Xtream Codes"]
                            TabButton {
                                id: tabButton
                                required property string modelData
                                required property int index
                                implicitHeight: 44
                                text: modelData
                                font.capitalization: Font.MixedCase
                                // The remote's select key chooses the tab, as Space does.
                                Keys.onReturnPressed: tabs.currentIndex = index
                                Keys.onEnterPressed: tabs.currentIndex = index
                                font.family: Theme.bodyFont
                                font.pixelSize: 14 * Theme.textScale
                                contentItem: Text {
                                    textFormat: Text.PlainText
                                    text: tabButton.text
                                    font: tabButton.font
                                    color: tabButton.checked ? "white" : Qt.rgba(1, 1, 1, 0.72)
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                }
                                background: Rectangle {
                                    radius: 10
                                    color: tabButton.checked ? "#b30f1e"
                                         : tabButton.activeFocus ? Qt.rgba(1, 1, 1, 0.16) : "transparent"
                                    border.width: tabButton.activeFocus ? 2 : 0
                                    border.color: "white"
                                }
                            }
                        }
                    }

                    // As tall as the shown tab's fields: the link tab leaves no gap under its
                    // two rows for the account tab's three.
                    StackLayout {
                        Layout.fillWidth: true
                        Layout.preferredHeight: setup.tab === 0 ? linkPane.implicitHeight : accountPane.implicitHeight
                        currentIndex: setup.tab

                        ColumnLayout {
                            id: linkPane
                            spacing: 14
                            FormField {
                                Layout.fillWidth: true
                                icon: "\ue157" // link
                                hint: L10n.tr.enterYourM3uLinkEG
                                text: setup.m3uUrl
                                onEdited: value => setup.m3uUrl = value
                            }
                            ActionButton {
                                id: chooseFile
                                Layout.fillWidth: true
                                text: "\ue2c7  " + L10n.tr.chooseM3uFile // folder
                                Accessible.name: L10n.tr.chooseM3uFile
                                onClicked: setup.pickLocalFile()
                            }
                        }
                        ColumnLayout {
                            id: accountPane
                            spacing: 12
                            FormField {
                                Layout.fillWidth: true
                                icon: "\ue7fd" // person
                                hint: L10n.tr.username
                                text: setup.xtreamUsername
                                onEdited: value => setup.xtreamUsername = value
                            }
                            FormField {
                                Layout.fillWidth: true
                                icon: "\ue897" // lock
                                hint: L10n.tr.password
                                secret: true
                                text: setup.xtreamPassword
                                onEdited: value => setup.xtreamPassword = value
                            }
                            FormField {
                                Layout.fillWidth: true
                                icon: "\ue875" // dns
                                hint: L10n.tr.serverUrlEGHttpDomain
                                text: setup.xtreamServer
                                onEdited: value => setup.xtreamServer = value
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Text {
                            textFormat: Text.PlainText
                            text: "\ue923" // update
                            color: "white"
                            font.family: Theme.avatarFont
                            Accessible.ignored: true
                            font.pixelSize: 22
                        }
                        ChoiceBox {
                            id: interval
                            objectName: "refreshChoice"
                            Accessible.name: L10n.tr.playlistUpdates
                            Layout.fillWidth: true
                            Layout.preferredHeight: 48
                            model: setup.refreshOptions
                            textRole: "label"
                            valueRole: "value"
                            currentIndex: setup.refreshIndex
                            onActivated: index => setup.refreshIndex = index
                        }
                    }

                    Rectangle { // the remote-add card
                        objectName: "remoteCard"
                        Layout.fillWidth: true
                        visible: setup.showRemoteCard
                        Layout.preferredHeight: visible ? remote.implicitHeight + 28 : 0
                        radius: 14
                        color: Qt.rgba(0, 0, 0, 0.28)
                        border.color: Qt.rgba(1, 1, 1, 0.1)

                        ColumnLayout {
                            id: remote
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 8
                            // The icon stands at the top of the row: centred, it stayed where the
                            // row first put it while the wrapping title was still measured one word
                            // a line, below the card and out of sight.
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                Text {
                                    objectName: "remoteCardIcon"
                                    Layout.alignment: Qt.AlignTop
                                    textFormat: Text.PlainText
                                    text: "\ue307" // cast
                                    color: "white"
                                    font.family: Theme.avatarFont
                                    Accessible.ignored: true
                                    font.pixelSize: 20
                                }
                                PlainLabel {
                                    Layout.fillWidth: true
                                    text: L10n.tr.remoteAddPlaylist
                                    color: "white"
                                    font.family: Theme.bodyFont
                                    font.pixelSize: 15 * Theme.textScale
                                    font.weight: Font.DemiBold
                                    wrapMode: Text.Wrap
                                }
                            }
                            PlainLabel {
                                objectName: "remoteUnavailable"
                                Layout.fillWidth: true
                                visible: !setup.remoteAvailable
                                text: L10n.tr.remoteAddNotAvailable
                                color: Qt.rgba(1, 1, 1, 0.78)
                                font.family: Theme.bodyFont
                                font.pixelSize: 13 * Theme.textScale
                                wrapMode: Text.Wrap
                            }
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                visible: setup.remoteAvailable
                                text: L10n.tr.remoteAddPlaylistHint(setup.shareUrl.replace(/^https?:\/\//, "").replace(/\?.*$/, ""))
                                color: Qt.rgba(1, 1, 1, 0.78)
                                font.family: Theme.bodyFont
                                font.pixelSize: 13 * Theme.textScale
                                wrapMode: Text.Wrap
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                visible: setup.remoteAvailable
                                spacing: 14
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 4
                                    Text {
                                        textFormat: Text.PlainText
                                        text: L10n.tr.deviceCode.toUpperCase()
                                        color: Qt.rgba(1, 1, 1, 0.7)
                                        font.family: Theme.bodyFont
                                        font.pixelSize: 12 * Theme.textScale
                                        font.letterSpacing: L10n.letterSpacing(text, 1)
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        text: setup.deviceCode.length > 0 ? setup.deviceCode : "––––-––––"
                                        color: "white"
                                        font.family: Theme.bodyFont
                                        font.bold: true
                                        font.letterSpacing: 3
                                        font.pixelSize: screen.wide ? 30 : 26
                                    }
                                    RowLayout { // as the title row: icons at the top
                                        Layout.fillWidth: true
                                        spacing: 8
                                        BusyIndicator {
                                            Layout.alignment: Qt.AlignTop
                                            visible: setup.registered
                                            running: visible
                                            implicitWidth: 18
                                            implicitHeight: 18
                                            // The control's own padding would leave a dot of its 18 pixels: a ring over the whole size.
                                            padding: 0
                                        }
                                        Text {
                                            textFormat: Text.PlainText
                                            Layout.alignment: Qt.AlignTop
                                            visible: !setup.registered
                                            text: "\ue2c1" // cloud_off
                                            color: "#ffb74d"
                                            font.family: Theme.avatarFont
                                            Accessible.ignored: true
                                            font.pixelSize: 18
                                        }
                                        Text {
                                            textFormat: Text.PlainText
                                            Layout.fillWidth: true
                                            text: setup.remoteStatusText
                                            color: setup.registered ? Qt.rgba(1, 1, 1, 0.78) : "#ffb74d"
                                            font.family: Theme.bodyFont
                                            font.pixelSize: 12 * Theme.textScale
                                            wrapMode: Text.Wrap
                                        }
                                    }
                                    ActionButton {
                                        visible: !screen.wide
                                        text: "\ue14d  " + L10n.tr.copyCode // content_copy
                                        Accessible.name: L10n.tr.copyCode
                                        onClicked: {
                                            clipboard.text = setup.deviceCode
                                            clipboard.selectAll()
                                            clipboard.copy()
                                            ToastService.showInfo(screen, L10n.tr.deviceCode, L10n.tr.codeCopied)
                                        }
                                    }
                                }
                                QrCodeItem {
                                    visible: screen.wide && setup.shareUrl.length > 0
                                    Layout.preferredWidth: 104
                                    Layout.preferredHeight: 104
                                    text: setup.shareUrl
                                    ToolTip.visible: qrHover.hovered && !(AppContext && AppContext.tvMode)
                                    ToolTip.text: L10n.tr.scanToOpen
                                    HoverHandler { id: qrHover }
                                }
                            }
                        }
                    }

                    ActionButton {
                        id: saveButton
                        objectName: "savePlaylist"
                        // The button that ends the form stays in view: while the form runs
                        // past the window's bottom it rides at the bottom edge, over a strip
                        // of the page's colour, and settles into its place as the form is
                        // scrolled up to it. Not in TV mode: there the arrows walk down the
                        // form and scroll it, and a button riding over the fields would stand
                        // between them and the next arrow.
                        readonly property real lift: AppContext.tvMode ? 0
                            : Math.min(0, scroller.contentY + scroller.height - 16
                                          - (column.y + glass.y + panel.y + y + height))
                        transform: Translate { y: saveButton.lift }
                        z: 1
                        Layout.fillWidth: true
                        Layout.preferredHeight: 56
                        accent: true
                        text: L10n.tr.savePlaylistAndStart
                        font.pixelSize: 17 * Theme.textScale
                        onClicked: setup.saveAndStart()
                        background: Rectangle {
                            radius: 12
                            color: Theme.accentFill
                            border.width: saveButton.activeFocus ? 3 : 0
                            border.color: "white"
                        }
                        Rectangle { // the strip under the lifted button
                            z: -2
                            visible: saveButton.lift < 0
                            x: -20
                            y: -18
                            width: parent.width + 40
                            height: parent.height + 34
                            gradient: Gradient {
                                GradientStop { position: 0.0; color: "transparent" }
                                GradientStop { position: 0.16; color: "#150307" }
                                GradientStop { position: 1.0; color: "#150307" }
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        visible: setup.showAccount
                        spacing: 8
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignRight
                            text: setup.accountEmail
                            color: Qt.rgba(1, 1, 1, 0.75)
                            font.family: Theme.bodyFont
                            font.pixelSize: 13 * Theme.textScale
                            elide: Text.ElideRight
                        }
                        ActionButton {
                            text: L10n.tr.signOut
                            onClicked: setup.signOut()
                        }
                    }
                }
            }
        }
    }

    FocusReveal {
        flickable: scroller
    }

    TextEdit { // the clipboard's door
        id: clipboard
        visible: false
    }

    // A text field with an icon in a TV text gate. A secret one (the password) is a
    // SecretTextField: a Quick Controls field in password mode gives screen readers no name.
    component FormField: TvTextGate {
        id: gate
        property string icon
        property string hint
        property string text
        property bool secret: false
        signal edited(string value)

        implicitHeight: 52
        borderRadius: 12
        field: gate.secret ? secretInput : input
        // While the remote rests on the gate, screen readers hear the field's hint.
        Accessible.name: gate.hint

        // Desktop: into the field; TV: onto the gate, whose frame shows it.
        function takeFocus() {
            if (gate.tvMode)
                gate.forceActiveFocus()
            else
                gate.field.forceActiveFocus()
        }

        FormTextField {
            id: input
            visible: !gate.secret
            enabled: !gate.secret
            text: gate.text
            placeholderText: gate.hint
            leftPadding: 44
            onTextEdited: gate.edited(text)
            FieldIcon { glyph: gate.icon }
        }
        SecretTextField {
            id: secretInput
            visible: gate.secret
            enabled: gate.secret
            text: gate.text
            placeholderText: gate.hint
            leftPadding: 44
            onTextEdited: gate.edited(text)
            FieldIcon { glyph: gate.icon }
        }
    }

    component FieldIcon: Text {
        property string glyph
        textFormat: Text.PlainText
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        text: glyph
        color: Qt.rgba(1, 1, 1, 0.8)
        font.family: Theme.avatarFont
        Accessible.ignored: true
        font.pixelSize: 20
    }
}
