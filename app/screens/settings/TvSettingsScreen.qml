import QtQuick
import QtQuick.Controls
import Tivalo

// The remote-control settings: seven categories on the left, the pane of the selected one
// on the right. A category is selected as soon as it has the focus, so the pane follows the
// remote without a select press; right enters the pane and left returns. Every opening
// starts on the account pane. The pickers and PIN dialogs the panes open are the screen's.
Rectangle {
    id: screen
    objectName: "tvSettingsScreen"

    property int currentCategory: 0
    readonly property var categories: [
        { glyph: "\ue853", label: L10n.tr.account },            // account circle
        { glyph: "\ue038", label: L10n.tr.player },             // play circle outline
        { glyph: "\ue894", label: L10n.tr.appearanceLanguage }, // language
        { glyph: "\ue8e8", label: L10n.tr.parentalControls },   // shield
        { glyph: "\ue1b1", label: L10n.tr.advancedNetwork },    // network settings
        { glyph: "\ue869", label: L10n.tr.tools },              // build
        { glyph: "\ue88f", label: L10n.tr.about }               // info outline
    ]

    function toast(kind, title, message) {
        if (kind === "error")
            ToastService.showError(screen, title, message)
        else if (kind === "info")
            ToastService.showInfo(screen, title, message)
        else
            ToastService.showSuccess(screen, title, message)
    }

    color: "#160000"
    Keys.onEscapePressed: AppContext.navigator.pop()
    Keys.onBackPressed: AppContext.navigator.pop()
    DirectionalFocus.enabled: true
    // Pushed from a page whose control still holds the focus (the dashboard's settings
    // button), the screen takes it for the selected category once it is shown, so the
    // remote starts in the category list; back from a page it opened, the same, except for
    // the entry that asks to be returned to (`returnFocus`).
    StackView.onActivated: {
        const entry = screen.returnFocus
        screen.returnFocus = null
        if (entry && entry.visible)
            entry.forceActiveFocus(Qt.OtherFocusReason)
        else
            DirectionalFocus.focusFirstControl(screen)
    }
    // The entry that opened the page on top, when the remote comes back to it: Manage
    // Profiles, whose picker is left several ways (Back, its arrow, DONE).
    property Item returnFocus: null

    // The account entries shown in the area's state; bindings read them through this
    // property, so a sign-in or sign-out redraws only the entries that change.
    readonly property var accountEntries: area.entries
    function shows(entry) {
        return screen.accountEntries.indexOf(entry) >= 0
    }

    AccountAreaModel {
        id: area
        tvMode: true
    }
    AccountActionsModel {
        id: actions
        onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
        onPasswordChangeFinished: changed => {
            if (changed)
                passwordDialog.close()
        }
        onSignInFieldsCleared: {
            emailField.text = ""
            passwordField.text = ""
        }
    }
    // Kept with the screen: the account card's request lives while the server and user stay.
    ProviderAccountModel {
        id: providerAccount
    }

    PlayerSettingsModel {
        id: playerModel
        tvMode: true
    }
    AdvancedSettingsModel {
        id: advancedModel
        onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
    }
    ParentalSettingsModel {
        id: parentalModel
        onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
        // Turning the lock on with no parental PIN yet: one is created first, and the choice
        // is dropped when that is cancelled.
        onPinCreationNeeded: on => {
            screen.pinContinuation = () => parentalModel.applyParentalLock(on)
            const dialog = pinDialog.made()
            dialog.creating = true
            dialog.open()
        }
    }

    // What runs once the parental PIN was asked for (verified or created).
    property var pinContinuation: null

    function openPicker(heading, choices, swatches) {
        const picker = choicePicker.made()
        picker.heading = heading
        picker.swatches = swatches
        picker.choices = choices
        picker.open()
    }
    // Runs `action` behind the parental PIN: at once when none is set.
    function withParentalPin(action) {
        if (!parentalModel.hasParentalPin) {
            action()
            return
        }
        screen.pinContinuation = action
        const dialog = pinDialog.made()
        dialog.creating = false
        dialog.open()
    }
    function pinAnswered(ok) {
        const next = screen.pinContinuation
        screen.pinContinuation = null
        parentalModel.pinUpdated()
        if (ok && next)
            next()
    }
    // Sets or changes the parental PIN: the old one first, when there is one.
    function changeParentalPin() {
        screen.withParentalPin(() => {
            screen.pinContinuation = () => ToastService.showSuccess(screen, L10n.tr.pinSaved,
                                                                    L10n.tr.parentalLockPinHasBeenUpdated)
            const dialog = pinDialog.made()
            dialog.creating = true
            dialog.open()
        })
    }

    PlaylistSyncModel {
        id: playlistSync
        onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
    }
    SignInModel {
        id: signIn
        onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
    }

    Rectangle {
        id: categoryPane
        objectName: "tvSettingsCategories"
        width: 260
        height: parent.height
        color: "#1b0503"

        Column {
            y: 16
            width: parent.width
            spacing: 4

            PlainLabel {
                x: 20
                width: parent.width - 40
                height: implicitHeight + 16
                text: L10n.tr.settings
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 22 * Theme.textScale
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Repeater {
                id: categoryTiles
                model: screen.categories

                delegate: FocusableCard {
                    id: tile

                    required property int index
                    required property var modelData
                    readonly property bool selected: screen.currentCategory === tile.index

                    objectName: "tvCategory" + tile.index
                    x: 10
                    width: parent.width - 20
                    implicitHeight: 48
                    borderRadius: 10
                    tvRedTint: false
                    autofocus: tile.selected
                    Accessible.name: tile.modelData.label
                    Accessible.selected: tile.selected
                    onActiveFocusChanged: if (activeFocus) screen.currentCategory = tile.index
                    onTap: screen.currentCategory = tile.index

                    Rectangle {
                        anchors.fill: parent
                        radius: 10
                        color: tile.activeFocus ? Theme.redAccent
                                                : (tile.selected ? Qt.rgba(1, 1, 1, 0.1) : "transparent")
                        Behavior on color {
                            ColorAnimation {
                                duration: 140
                                easing.type: Easing.Bezier
                                easing.bezierCurve: Theme.easeOut
                            }
                        }
                    }
                    Row {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Text {
                            text: tile.modelData.glyph
                            textFormat: Text.PlainText
                            color: tile.activeFocus || tile.selected ? "white" : Qt.rgba(1, 1, 1, 0.54)
                            font.family: Theme.iconFont
                            font.pixelSize: 20
                            Accessible.ignored: true
                        }
                        PlainLabel {
                            width: tile.width - 14 - 20 - 12 - 14
                            elide: Text.ElideRight
                            text: tile.modelData.label
                            color: tile.activeFocus || tile.selected ? "white" : Qt.rgba(1, 1, 1, 0.54)
                            font.family: Theme.bodyFont
                            font.pixelSize: 14 * Theme.textScale
                            font.weight: tile.activeFocus || tile.selected ? Font.Bold : Font.Medium
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }

    Item {
        id: rightPane
        objectName: "tvSettingsPane"
        anchors.left: categoryPane.right
        anchors.right: parent.right
        height: parent.height
        // Up and down stay inside the pane (its last entry is no way into another category).
        // Left from the pane (a field that moves its caret keeps the key) returns to the
        // selected category, not to whichever tile happens to be nearest.
        DirectionalFocus.enabled: true
        Keys.onLeftPressed: event => {
            const tile = categoryTiles.itemAt(screen.currentCategory)
            if (tile)
                tile.forceActiveFocus(Qt.BacktabFocusReason)
            event.accepted = true
        }

        TvSettingsPane {
            id: accountPane
            objectName: "tvAccountPane"
            visible: screen.currentCategory === 0
            anchors.fill: parent
            title: L10n.tr.account

            TvSettingsCard {
                visible: screen.shows("accountsNotSetUp")
                PlainLabel {
                    x: 20
                    width: parent.width - 40
                    height: implicitHeight + 32
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                    text: L10n.tr.accountsNotSetUp
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                }
            }

            // Signed out: pairing by phone, or e-mail and password.
            TvSettingsCard {
                visible: screen.shows("signInForm")
                Row {
                    x: 20
                    width: parent.width - 40
                    height: hint.implicitHeight + 32
                    spacing: 16
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\ue325" // phone
                        textFormat: Text.PlainText
                        color: Theme.redAccent
                        font.family: Theme.iconFont
                        font.pixelSize: 28
                        Accessible.ignored: true
                    }
                    Text {
                        id: hint
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 44
                        wrapMode: Text.Wrap
                        text: L10n.tr.signInOnYourPhoneThen
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.family: Theme.bodyFont
                        font.pixelSize: 14 * Theme.textScale
                    }
                }
            }
            Text {
                visible: screen.shows("signInForm")
                height: implicitHeight + 12
                text: L10n.tr.orSignInWithEmail
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.54)
                font.family: Theme.bodyFont
                font.pixelSize: 13 * Theme.textScale
            }
            TvSettingsCard {
                visible: screen.shows("signInForm")
                Column {
                    x: 20
                    width: parent.width - 40
                    spacing: 12
                    topPadding: 20
                    bottomPadding: 20

                    TvSettingsTextField {
                        id: emailField
                        objectName: "tvSettingsEmail"
                        hint: L10n.tr.emailAddress
                        icon: "\ue158" // mail
                        nextField: passwordField.input
                    }
                    TvSettingsTextField {
                        id: passwordField
                        objectName: "tvSettingsPassword"
                        hint: L10n.tr.password
                        icon: "\ue897" // lock
                        obscure: true
                        onSubmitted: signIn.signIn(emailField.text, passwordField.text)
                    }
                    TivaloLoader {
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: signIn.busy
                        size: 36
                    }
                    DialogButton {
                        objectName: "tvSettingsSignIn"
                        visible: !signIn.busy
                        width: parent.width
                        implicitHeight: 48
                        primary: true
                        label: L10n.tr.signIn
                        onTap: signIn.signIn(emailField.text, passwordField.text)
                    }
                }
            }

            // Signed in: who it is and the account's entries.
            TvSettingsCard {
                visible: screen.shows("signedInCard")
                Row {
                    x: 20
                    height: 92
                    spacing: 16
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 52
                        height: 52
                        radius: 26
                        color: Theme.redAccent
                        Text {
                            anchors.centerIn: parent
                            text: "\ue7fd" // person
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: Theme.iconFont
                            font.pixelSize: 28
                            Accessible.ignored: true
                        }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            text: L10n.tr.welcome2
                            textFormat: Text.PlainText
                            color: Qt.rgba(1, 1, 1, 0.38)
                            font.family: Theme.bodyFont
                            font.pixelSize: 13 * Theme.textScale
                        }
                        Text {
                            objectName: "tvDisplayName"
                            width: accountPane.width - 72 - 108
                            elide: Text.ElideRight
                            text: area.displayName
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: Theme.bodyFont
                            font.pixelSize: 17 * Theme.textScale
                            font.bold: true
                        }
                    }
                }
            }
            TvSettingsCard {
                visible: area.signedIn
                TvSettingsRow {
                    objectName: "tvChangePassword"
                    visible: screen.shows("changePassword")
                    title: L10n.tr.changePassword
                    subtitle: L10n.tr.forYourSecurityChangingYourPassword
                    icon: "\uf042" // password
                    iconColor: "#ff9800"
                    showTrailing: true
                    onActivated: passwordDialog.open()
                }
                TvSettingsRow {
                    objectName: "tvLinkedAccounts"
                    visible: screen.shows("linkedAccounts")
                    title: L10n.tr.linkedAccounts
                    subtitle: L10n.tr.linkGoogleAndEmailPasswordSign
                    icon: "\ue157" // link
                    iconColor: Theme.blueAccent
                    showTrailing: true
                    onActivated: actions.openScreen("LinkedAccountsScreen", {})
                }
                TvSettingsRow {
                    objectName: "tvSendFeedback"
                    visible: screen.shows("sendFeedback")
                    title: L10n.tr.sendFeedback
                    subtitle: L10n.tr.sendFeedbackSubtitle
                    icon: "\ue560" // rate review
                    iconColor: "#ff9800"
                    showTrailing: true
                    onActivated: actions.openScreen("FeedbackScreen", {})
                }
                TvSettingsRow {
                    objectName: "tvDeviceManagement"
                    visible: screen.shows("deviceManagement")
                    title: L10n.tr.deviceManagement
                    subtitle: L10n.tr.seeTheActiveDevicesLinkedTo
                    icon: "\ue326" // important devices
                    iconColor: Theme.blueAccent
                    showTrailing: true
                    onActivated: actions.openScreen("DeviceManagementScreen", {})
                }
            }
            TvSettingsCard {
                TvSettingsRow {
                    objectName: "tvManageProfiles"
                    title: L10n.tr.manageProfiles
                    subtitle: L10n.tr.editProfileNameIconAndRestrictions
                    icon: "\ue8d3" // manage accounts
                    iconColor: Theme.blueAccent
                    showTrailing: true
                    onActivated: {
                        screen.returnFocus = this
                        actions.openScreen("ProfileSelectionScreen", { isEditMode: true })
                    }
                }
            }
            ProviderAccountCard {
                objectName: "tvAccountInfoCard"
                account: providerAccount
                // Each showing of the pane asks again only when the server or user changed.
                readonly property bool paneShown: accountPane.visible
                onPaneShownChanged: {
                    if (paneShown)
                        providerAccount.refresh()
                }
                onCopied: label => ToastService.showSuccess(screen, label, L10n.tr.copied)
            }
            TvSettingsCard {
                visible: screen.shows("signOut") || screen.shows("clearLocalData")
                TvSettingsRow {
                    objectName: "tvSignOut"
                    visible: screen.shows("signOut")
                    title: L10n.tr.signOut
                    icon: "\ue9ba" // logout
                    iconColor: Theme.redAccent
                    showTrailing: true
                    onActivated: signOutDialog.open()
                }
                TvSettingsRow {
                    objectName: "tvDeleteAccount"
                    visible: screen.shows("deleteAccount")
                    title: L10n.tr.deleteAccount
                    subtitle: L10n.tr.permanentlyDeleteYourAccountAndAll
                    icon: "\ue92b" // delete forever
                    iconColor: Theme.redAccent
                    showTrailing: true
                    onActivated: deleteDialog.open()
                }
                TvSettingsRow {
                    objectName: "tvClearLocalData"
                    visible: screen.shows("clearLocalData")
                    title: L10n.tr.clearLocalDataOnThisDevice
                    icon: "\ue92b" // delete forever
                    iconColor: Theme.redAccent
                    showTrailing: true
                    onActivated: clearDialog.open()
                }
            }
        }

        TvSettingsPane {
            id: toolsPane
            objectName: "tvToolsPane"
            visible: screen.currentCategory === 5
            anchors.fill: parent
            title: L10n.tr.tools

            TvSettingsCard {
                TvSettingsRow {
                    objectName: "tvNetworkTools"
                    title: L10n.tr.speedTestAndNetworkTools
                    subtitle: L10n.tr.measureInternetSpeedAndCheckThe
                    icon: "\ue9e4" // speed
                    iconColor: Theme.blueAccent
                    showTrailing: true
                    onActivated: actions.openScreen("NetworkToolsScreen", {})
                }
                TvSettingsRow {
                    objectName: "tvManagePlaylists"
                    title: L10n.tr.managePlaylists
                    subtitle: L10n.tr.switchBetweenM3uOrXtreamPlaylists
                    icon: "\ue05f" // playlist play
                    iconColor: Theme.greenAccent
                    showTrailing: true
                    onActivated: actions.openScreen("PlaylistManagerScreen", {})
                }
                TvSettingsRow {
                    objectName: "tvDeviceCode"
                    title: L10n.tr.deviceCode
                    subtitle: L10n.tr.deviceCodeSubtitle
                    icon: "\ue308" // cast connected
                    iconColor: Theme.redAccent
                    showTrailing: true
                    onActivated: actions.openScreen("DeviceCodeDialog", {})
                }
            }
            TvSettingsCard {
                TvSettingsRow {
                    objectName: "tvPlaylistUpdates"
                    title: L10n.tr.playlistUpdates
                    value: playlistSync.updateIntervalLabel
                    icon: "\ue923" // update
                    iconColor: "#40c4ff"
                    showTrailing: true
                    onActivated: intervalPicker.open()
                }
                TvSettingsRow {
                    objectName: "tvUpdatePlaylistNow"
                    title: L10n.tr.updatePlaylistNow
                    subtitle: L10n.tr.lastUpdated + ": " + playlistSync.lastUpdateText
                    icon: "\ue627" // sync
                    iconColor: Theme.greenAccent
                    showTrailing: true
                    onActivated: playlistSync.refreshNow()
                }
                TvSettingsRow {
                    objectName: "tvPlaylistAnalyzer"
                    title: L10n.tr.playlistAnalyzer
                    subtitle: L10n.tr.scanAndDetectBrokenStreamLinks
                    icon: "\ue8e8" // shield (stream health)
                    iconColor: "#64ffda"
                    showTrailing: true
                    onActivated: actions.openScreen("PlaylistAnalyzerScreen", {})
                }
            }
            TvSettingsCard {
                TvSettingsRow {
                    objectName: "tvCloudSync"
                    title: L10n.tr.cloudSync
                    subtitle: playlistSync.syncStatus
                    value: L10n.tr.syncNow
                    icon: "\ue627" // cloud sync
                    iconColor: Theme.blueAccent
                    showTrailing: true
                    onActivated: playlistSync.syncNow()
                }
            }
            TvSettingsCard {
                visible: advancedModel.backupAvailable
                TvSettingsRow {
                    objectName: "tvBackUpData"
                    title: L10n.tr.backUpData
                    subtitle: L10n.tr.exportFavoritesHistoryAndSettings
                    icon: "\ue1bd" // backup
                    iconColor: "#ffd740"
                    showTrailing: true
                    onActivated: advancedModel.backUp()
                }
                TvSettingsRow {
                    objectName: "tvRestoreFromBackup"
                    title: L10n.tr.restoreFromBackup
                    subtitle: L10n.tr.importAPreviouslyCreatedBackup
                    icon: "\ue929" // restore
                    iconColor: "#b388ff"
                    showTrailing: true
                    onActivated: advancedModel.restore()
                }
            }
        }

        TvPlayerPane {
            visible: screen.currentCategory === 1
            anchors.fill: parent
            player: playerModel
            onPickerRequested: (heading, choices, swatches) => screen.openPicker(heading, choices, swatches)
        }
        TvAppearancePane {
            visible: screen.currentCategory === 2
            anchors.fill: parent
            onPickerRequested: (heading, choices, swatches) => screen.openPicker(heading, choices, swatches)
            onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
        }
        TvParentalPane {
            visible: screen.currentCategory === 3
            anchors.fill: parent
            parental: parentalModel
            onPickerRequested: (heading, choices, swatches) => screen.openPicker(heading, choices, swatches)
            onLockToggleRequested: screen.withParentalPin(() => {
                if (parentalModel.hasProfile)
                    screen.openPicker(L10n.tr.lockCategories, parentalModel.lockChoices, false)
            })
            onParentalPinChangeRequested: screen.changeParentalPin()
            onHiddenCategoriesRequested: screen.withParentalPin(() => actions.openScreen("HiddenCategoriesScreen", {}))
        }
        TvAdvancedPane {
            visible: screen.currentCategory === 4
            anchors.fill: parent
            advanced: advancedModel
            player: playerModel
            onPickerRequested: (heading, choices, swatches) => screen.openPicker(heading, choices, swatches)
        }
        TvAboutPane {
            visible: screen.currentCategory === 6
            anchors.fill: parent
            onUpdateCheckRequested: AppContext.updatePrompter.checkManually(screen)
            onAttributionRequested: attribution.made().visible = true
        }
    }

    // The pickers and dialogs are made on their first opening: few showings of the screen open
    // any of them, and their controls are no part of its first frame.
    MadeOnOpening {
        id: choicePicker
        objectName: "choicePicker"
        TvPicker {
            objectName: "choicePicker"
        }
    }

    // The PIN dialogs and TMDB's attribution, made on their first opening as well; closed,
    // they give the keyboard back to the control that opened them.
    MadeOnOpening {
        id: pinDialog
        objectName: "pinDialog"
        PinDialog {
            onFinished: ok => screen.pinAnswered(ok)
        }
    }
    MadeOnOpening {
        id: attribution
        objectName: "tmdbAttribution"
        TmdbAttributionDialog {
            z: 10
            visible: false
        }
    }

    SettingsBackupDialogs {
        advanced: advancedModel
        tvMode: true
        onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
    }

    MadeOnOpening {
        id: intervalPicker
        objectName: "intervalPicker"
        TvPicker {
            objectName: "intervalPicker"
            heading: L10n.tr.playlistUpdates
            choices: playlistSync.intervalChoices
        }
    }

    MadeOnOpening {
        id: passwordDialog
        objectName: "changePasswordDialog"
        ChangePasswordDialog {
            busy: actions.changingPassword
            onSubmitted: (currentPassword, newPassword) => actions.changePassword(currentPassword, newPassword)
        }
    }

    MadeOnOpening {
        id: signOutDialog
        objectName: "signOutDialog"
        SignOutDialog {
            onChosen: choice => actions.signOut(choice)
        }
    }

    MadeOnOpening {
        id: deleteDialog
        objectName: "deleteAccountDialog"
        ConfirmDialog {
            objectName: "deleteAccountDialog"
            heading: L10n.tr.deleteAccount
            message: L10n.tr.yourAccountAndAllYourData
            confirmLabel: L10n.tr.deleteAccount
            busy: actions.deleting
            onConfirmed: actions.deleteAccount()
        }
    }

    MadeOnOpening {
        id: clearDialog
        objectName: "clearLocalDataDialog"
        ConfirmDialog {
            objectName: "clearLocalDataDialog"
            heading: L10n.tr.clearLocalDataOnThisDevice
            message: L10n.tr.clearLocalDataMessage
            confirmLabel: L10n.tr.clearLocalDataOnThisDevice
            onConfirmed: actions.clearLocalData()
        }
    }
}
