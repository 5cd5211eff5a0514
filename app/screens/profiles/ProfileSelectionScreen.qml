import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// "Who's watching?": one card per profile, an add card while fewer than five exist, an
// edit toggle, and the back arrow to the sign-in flow. The view-model decides; this page
// shows its dialogs and pages when asked and hands back their answers.
BrandLoadingBackdrop {
    id: screen
    objectName: "profileSelection"

    property alias isEditMode: picker.isEditMode

    // The keyboard focus goes to the first card (the add card when there is no profile),
    // drawn as keyboard focus so that it shows from the start.
    function focusGrid() {
        if (overlay.active || addDialog.visible || profilePin.visible || parentalPin.visible || avatarPicker.visible)
            return
        const first = profileCards.count > 0 ? profileCards.itemAt(0) : addCard
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }

    // Opens the add-profile dialog as the add card does.
    function openAddDialog() {
        addDialog.openFresh()
    }

    function toast(kind, title, message) {
        if (kind === "error")
            ToastService.showError(screen, title, message)
        else if (kind === "success")
            ToastService.showSuccess(screen, title, message)
        else
            ToastService.showInfo(screen, title, message)
    }

    ProfileSelectionModel {
        id: picker
        onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
        onProfilePinRequested: id => {
            profilePin.profileId = id
            profilePin.open()
        }
        onParentalPinRequested: parentalPin.open()
        onSignOutQuestionRequested: {
            signOutQuestion.visible = true
            signOutQuestion.forceActiveFocus(Qt.OtherFocusReason)
        }
        onSetupRequested: overlay.showSetup(playlistId => picker.answerSetup(playlistId))
        onEditRequested: id => overlay.showEditor(id)
        onAddAccepted: addDialog.close()
        onDashboardRequested: AppContext.navigator.replaceAll("qrc:/qt/qml/Tivalo/screens/dashboard/MainDashboard.qml", {})
        onAuthGateRequested: AppContext.navigator.resetToAuthGate()
        onPopRequested: AppContext.navigator.pop()
        // Pushed over another page (the settings, the dashboard); not the stack's root page
        // nor a gate's child.
        pushed: screen.StackView.index > 0
    }

    Timer { // once the first frame is up
        interval: 0
        running: true
        onTriggered: {
            picker.start()
            screen.focusGrid()
        }
    }

    FocusScope {
        id: page
        anchors.fill: parent
        focus: !overlay.active
        // Under the setup page or the editor the picker is hidden, so that Tab cannot
        // wander onto its cards behind the page.
        visible: !overlay.active
        // While a profile opens, keys do nothing.
        Keys.onPressed: event => event.accepted = picker.isLoading
        Keys.onEscapePressed: event => event.accepted = picker.backKey()
        Keys.onBackPressed: event => event.accepted = picker.backKey()

        BrandLoadingScreen {
            anchors.fill: parent
            visible: picker.isLoading || picker.showSyncing
            title: picker.isLoading ? L10n.tr.preparingContent : L10n.tr.downloadingYourPlaylists
            subtitle: picker.isLoading ? L10n.tr.loadingTrendingMoviesAndSeries : L10n.tr.syncingWithYourAccountThisLl
        }

        Flickable {
            id: scroller
            anchors.fill: parent
            visible: !picker.isLoading && !picker.showSyncing
            contentHeight: Math.max(height, panel.height + 48)
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Rectangle {
                id: panel
                // Wide enough for every card on one row where the window allows: a short
                // television canvas (540 high) has no room for a second row of cards.
                width: Math.min(Math.max(760, cards.shown * (132 + 26) - 26 + 56), scroller.width - 32)
                height: panelColumn.implicitHeight + 56
                x: (scroller.width - width) / 2
                y: Math.max(24, (scroller.height - height) / 2)
                radius: 24
                color: Qt.rgba(0, 0, 0, AppContext.tvMode ? 0.74 : 0.5)
                border.color: Qt.rgba(1, 1, 1, 0.08)

                ColumnLayout {
                    id: panelColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 28
                    spacing: 22

                    RowLayout {
                        Layout.fillWidth: true
                        // The back arrow and the edit toggle are one row for the remote: Left
                        // and Right move between them, however far apart they are drawn.
                        ActionButton {
                            id: backButton
                            objectName: "profileBack"
                            // Only where it leads somewhere: back to the sign-in flow, or to
                            // the settings the picker was opened from.
                            visible: picker.backAvailable
                            text: "\ue5c4" // arrow_back
                            font.family: Theme.avatarFont
                            font.pixelSize: 22
                            Accessible.name: L10n.tr.goBack
                            onClicked: picker.back()
                            Keys.onRightPressed: event => {
                                editToggle.forceActiveFocus(Qt.TabFocusReason)
                                event.accepted = true
                            }
                        }
                        Item { Layout.fillWidth: true }
                        ActionButton { // the edit toggle
                            id: editToggle
                            objectName: "profileEdit"
                            Keys.onLeftPressed: event => {
                                event.accepted = backButton.visible
                                if (backButton.visible)
                                    backButton.forceActiveFocus(Qt.BacktabFocusReason)
                            }
                            text: picker.isEditMode ? L10n.tr.done : L10n.tr.edit
                            onClicked: picker.toggleEditMode()
                            background: Rectangle {
                                radius: height / 2
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0; color: picker.isEditMode ? "#d42a2a" : Qt.rgba(1, 1, 1, AppContext.tvMode ? 0.16 : 0.1) }
                                    GradientStop { position: 1; color: picker.isEditMode ? "#b30f1e" : Qt.rgba(1, 1, 1, AppContext.tvMode ? 0.16 : 0.1) }
                                }
                                border.width: editToggle.activeFocus ? 2 : 0
                                border.color: "white"
                            }
                        }
                    }

                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: L10n.tr.whoSWatching
                        color: "white"
                        font.family: Theme.titleFont
                        font.pixelSize: 34 * Theme.textScale
                        font.bold: true
                        wrapMode: Text.Wrap
                    }

                    Flow {
                        id: cards
                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight
                        spacing: 26
                        // Centres the rows: the Flow is as wide as its widest row.
                        readonly property int perRow: Math.max(1, Math.floor((panelColumn.width + 26) / (132 + 26)))
                        readonly property int shown: picker.profiles.count + (picker.canAdd ? 1 : 0)
                        leftPadding: Math.max(0, (panelColumn.width - Math.min(perRow, shown) * (132 + 26) + 26) / 2)

                        Repeater {
                            id: profileCards
                            model: picker.profiles

                            ProfileCard {
                                required property string id
                                required property string name
                                required property string glyph
                                required property color avatarColor
                                required property bool showsLock
                                label: name
                                mark: glyph
                                tone: avatarColor
                                locked: showsLock
                                chosen: picker.selectedProfileId === id
                                dimmed: picker.selectedProfileId.length > 0 && picker.selectedProfileId !== id
                                onTap: picker.tap(id)
                            }
                        }

                        ProfileCard {
                            id: addCard
                            objectName: "addProfileCard"
                            visible: picker.canAdd
                            label: L10n.tr.addProfile
                            mark: "\ue145" // add
                            tone: Qt.rgba(1, 1, 1, AppContext.tvMode ? 0.16 : 0.08)
                            plain: true
                            onTap: screen.openAddDialog()
                        }
                    }
                }
            }
        }
    }

    // Pages shown over the picker: the setup form and the profile editor.
    Loader {
        id: overlay
        anchors.fill: parent
        active: false
        focus: active
        property var onSetupDone: null
        property string editedId

        function showSetup(done) {
            onSetupDone = done
            sourceComponent = setupPage
            active = true
        }
        function showEditor(id) {
            editedId = id
            sourceComponent = editPage
            active = true
        }
        function finish() {
            active = false
            sourceComponent = undefined
            screen.focusGrid()
        }
    }

    Component {
        id: setupPage
        SetupScreen {
            focus: true
            isAdding: true
            onClosed: playlistId => {
                const done = overlay.onSetupDone
                overlay.onSetupDone = null
                overlay.finish()
                if (done)
                    done(playlistId)
            }
        }
    }

    Component {
        id: editPage
        ProfileEditScreen {
            focus: true
            profileId: overlay.editedId
            onClosed: overlay.finish()
        }
    }

    ProfilePinDialog {
        id: profilePin
        onFinished: ok => picker.answerProfilePin(ok)
    }

    PinDialog {
        id: parentalPin
        onFinished: ok => picker.answerParentalPin(ok)
    }

    // Signing out now would lose changes the cloud has not received (offline).
    DialogFrame {
        id: signOutQuestion
        objectName: "signOutQuestion"
        visible: false
        z: 10
        heading: L10n.tr.unsyncedChangesTitle

        function answer(signOut) {
            visible = false
            picker.answerSignOutQuestion(signOut)
            if (!signOut)
                screen.focusGrid()
        }

        onBackRequested: answer(false)
        onOutsideTapped: answer(false)

        Text {
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.Wrap
            text: L10n.tr.unsyncedChangesSignOut
            color: Qt.rgba(1, 1, 1, 0.8)
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
        }
        Row {
            anchors.right: parent.right
            spacing: 12
            DialogButton {
                objectName: "signOutCancel"
                label: L10n.tr.cancel
                autofocus: true
                onTap: signOutQuestion.answer(false)
            }
            DialogButton {
                objectName: "signOutAnyway"
                label: L10n.tr.signOutAnyway
                primary: true
                onTap: signOutQuestion.answer(true)
            }
        }
    }

    Popup {
        id: addDialog
        objectName: "addProfileDialog"

        property string avatarId
        property string playlistId

        function openFresh() {
            avatarId = picker.newAvatarId()
            playlistId = ""
            nameField.text = ""
            open()
        }

        modal: true
        Overlay.modal: Rectangle { color: Theme.scrim }
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        anchors.centerIn: Overlay.overlay
        width: Math.min(360, screen.width - 32)
        height: Math.min(implicitHeight, screen.height - 32)
        padding: 20
        // Desktop: straight into the name field. TV: onto the field's gate, whose frame
        // shows where the remote starts; select enters the field.
        onOpened: {
            if (AppContext.tvMode)
                nameGate.forceActiveFocus(Qt.TabFocusReason)
            else
                nameField.forceActiveFocus()
        }

        background: Rectangle {
            radius: 16
            color: "#1e1e22"
            border.color: Qt.rgba(1, 1, 1, 0.12)
        }

        // The buttons that end the form stay in view: only the fields above them scroll
        // when the window is too short for the whole dialog (many playlists, a small window).
        ColumnLayout {
            anchors.fill: parent
            spacing: 14

            Flickable {
                id: addScroller
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitHeight: addColumn.implicitHeight
                contentHeight: addColumn.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: addColumn
                    width: addScroller.width
                    spacing: 14

                    PlainLabel {
                        Layout.fillWidth: true
                        text: L10n.tr.addNewProfile
                        color: "white"
                        font.family: Theme.titleFont
                        font.pixelSize: 20 * Theme.textScale
                        font.bold: true
                        wrapMode: Text.Wrap
                    }
                    FocusableCard {
                        Layout.alignment: Qt.AlignHCenter
                        width: 88
                        height: 88
                        borderRadius: 44
                        Accessible.name: L10n.tr.chooseAProfilePicture
                        onTap: {
                            avatarPicker.selectedId = addDialog.avatarId
                            avatarPicker.open()
                        }
                        AvatarCircle {
                            size: 88
                            glyph: avatars.glyphOf(addDialog.avatarId)
                            tone: avatars.colorOf(addDialog.avatarId)
                        }
                        EditBadge {}
                    }
                    TvTextGate {
                        id: nameGate
                        Layout.fillWidth: true
                        implicitHeight: 48
                        borderRadius: 10
                        FormTextField {
                            id: nameField
                            placeholderText: L10n.tr.profileName
                            font.pixelSize: 15 * Theme.textScale
                            maximumLength: 40
                        }
                    }
                    PlaylistSelector {
                        Layout.fillWidth: true
                        selectedKey: addDialog.playlistId
                        onSelected: playlistId => addDialog.playlistId = playlistId
                        // The setup page covers the picker; the dialog steps aside for it and
                        // comes back as it was, with the new playlist chosen.
                        onAddRequested: {
                            addDialog.close()
                            overlay.showSetup(playlistId => {
                                if (playlistId.length > 0)
                                    addDialog.playlistId = playlistId
                                addDialog.open()
                            })
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Item { Layout.fillWidth: true }
                ActionButton {
                    text: L10n.tr.cancel2
                    onClicked: addDialog.close()
                }
                ActionButton {
                    objectName: "addProfileConfirm"
                    text: L10n.tr.add
                    accent: true
                    dimmed: addDialog.playlistId.length === 0
                    onClicked: picker.add(nameField.text, addDialog.playlistId, addDialog.avatarId)
                }
            }
        }
    }

    AvatarPicker {
        id: avatarPicker
        objectName: "avatarPicker"
        onChosen: avatarId => {
            addDialog.avatarId = avatarId
            avatarPicker.close()
        }
    }

    AvatarPickerModel {
        id: avatars
    }

    component EditBadge: Rectangle {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: 28
        height: 28
        radius: 14
        color: "#b30f1e"
        border.color: "white"
        border.width: 1.5
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: "\ue3c9" // edit
            color: "white"
            font.family: Theme.avatarFont
            Accessible.ignored: true
            font.pixelSize: 16
        }
    }

    // One profile (or the add card): a disc with its glyph and the name under it.
    component ProfileCard: FocusableCard {
        id: card

        property string label
        property string mark
        property color tone
        property bool plain: false
        property bool locked: false
        property bool chosen: false
        property bool dimmed: false

        width: 132
        height: 176
        borderRadius: 16
        Accessible.name: label
        hoverHighlight: true
        tvRedTint: true
        scale: chosen ? 1.12 : 1
        opacity: dimmed ? 0.25 : 1
        Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

        AvatarCircle {
            id: disc
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            size: 100
            glyph: card.mark
            tone: card.plain || picker.isEditMode ? Qt.rgba(card.tone.r, card.tone.g, card.tone.b, card.plain ? card.tone.a : 0.22) : card.tone
            border.width: card.active ? 2 : (picker.isEditMode && !card.plain ? 2 : (card.plain ? 1.5 : 0))
            border.color: card.active || (picker.isEditMode && !card.plain) ? "white" : Qt.rgba(1, 1, 1, 0.35)
            Behavior on border.width { NumberAnimation { duration: 150 } }

            Rectangle { // the lock badge
                visible: card.locked && !picker.isEditMode
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: 28
                height: 28
                radius: 14
                color: "#b30f1e"
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "\ue897" // lock
                    color: "white"
                    font.family: Theme.avatarFont
                    Accessible.ignored: true
                    font.pixelSize: 16
                }
            }
            Text { // edit mode
                textFormat: Text.PlainText
                visible: picker.isEditMode && !card.plain
                anchors.centerIn: parent
                text: "\ue3c9"
                color: "white"
                font.family: Theme.avatarFont
                Accessible.ignored: true
                font.pixelSize: 34
            }
        }

        Text {
            objectName: "profileCardLabel"
            textFormat: Text.PlainText
            anchors.top: disc.bottom
            anchors.topMargin: 10
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 8
            horizontalAlignment: Text.AlignHCenter
            text: card.label
            color: card.active ? "white" : Qt.rgba(1, 1, 1, picker.isEditMode && !card.plain ? 0.7 : 0.85)
            font.family: Theme.bodyFont
            font.pixelSize: 16 * Theme.textScale
            font.weight: Font.DemiBold
            // "Profil hinzufügen", "Добавить профиль": longer names take a second line
            // rather than losing their end.
            wrapMode: Text.Wrap
            maximumLineCount: 2
            lineHeight: 0.95
            elide: Text.ElideRight
        }
    }
}
