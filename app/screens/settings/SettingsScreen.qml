import QtQuick
import Tivalo

// The desktop settings: a sidebar of five tabs beside the shown tab, every tab built once so
// a switch keeps its scroll position. The account tab holds the cloud account (sign-in card,
// the signed-in card with its password, sign-out, sync and playlist update entries, or the
// note that accounts are not set up), account management, and the device-and-account card.
// The player, appearance, profile and advanced tabs hold their entries; the option sheets,
// PIN dialogs and the parental sheet they open are the screen's.
Rectangle {
    id: screen
    objectName: "settingsScreen"

    property int currentTab: 0
    readonly property var tabs: [
        { glyph: "\ue627", label: L10n.tr.account },     // sync (cloud)
        { glyph: "\ue038", label: L10n.tr.player },      // play circle outline
        { glyph: "\ue40a", label: L10n.tr.appearance },  // palette
        { glyph: "\ue7ef", label: L10n.tr.profile },     // group
        { glyph: "\ue429", label: L10n.tr.advanced }     // tune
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
    focus: true
    Keys.onEscapePressed: AppContext.navigator.pop()
    Keys.onBackPressed: AppContext.navigator.pop()
    DirectionalFocus.enabled: true

    // The account entries shown in the area's state; bindings read them through this
    // property, so a sign-in or sign-out redraws only the entries that change.
    readonly property var accountEntries: area.entries
    function shows(entry) {
        return screen.accountEntries.indexOf(entry) >= 0
    }

    AccountAreaModel {
        id: area
        tvMode: false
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
    ProviderAccountModel {
        id: providerAccount
        onProfilePickerRequested: AppContext.navigator.replaceAll(
                                      "qrc:/qt/qml/Tivalo/screens/profiles/ProfileSelectionScreen.qml",
                                      { isEditMode: false })
    }

    PlayerSettingsModel {
        id: playerModel
        tvMode: false
    }
    AdvancedSettingsModel {
        id: advancedModel
        onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
    }
    ParentalSettingsModel {
        id: parentalModel
        onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
    }

    // What runs once the parental PIN was asked for (verified or created).
    property var pinContinuation: null

    function openChoices(heading, choices, swatches) {
        const sheet = choiceSheet.made()
        sheet.heading = heading
        sheet.swatches = swatches
        sheet.choices = choices
        sheet.open()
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
    // The current profile's editor, behind its own lock when it has one.
    function editCurrentProfile() {
        if (!parentalModel.hasProfile)
            return
        if (!parentalModel.profileLocked) {
            actions.openScreen("ProfileEditScreen", { profileId: parentalModel.currentProfileId })
            return
        }
        const dialog = profilePinDialog.made()
        dialog.profileId = parentalModel.currentProfileId
        dialog.open()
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
        id: sidebar
        width: 248
        height: parent.height
        color: "#1c0403"

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Qt.rgba(1, 1, 1, 0.06)
        }

        Column {
            x: 12
            width: parent.width - 24
            spacing: 6

            Row {
                x: 8
                height: 76
                spacing: 12

                FocusableCard {
                    objectName: "settingsBack"
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 36
                    implicitHeight: 36
                    borderRadius: 10
                    hoverHighlight: true
                    Accessible.name: L10n.tr.goBack
                    onTap: AppContext.navigator.pop()

                    Rectangle {
                        anchors.fill: parent
                        radius: 10
                        color: Qt.rgba(1, 1, 1, 0.06)
                    }
                    Text {
                        anchors.centerIn: parent
                        text: "\ue5c4" // arrow back
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.family: Theme.iconFont
                        font.pixelSize: 20
                        Accessible.ignored: true
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.tr.settings
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Theme.titleFont
                    font.pixelSize: 20 * Theme.textScale
                    font.bold: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }

            Repeater {
                model: screen.tabs

                delegate: FocusableCard {
                    id: item

                    required property int index
                    required property var modelData
                    readonly property bool selected: screen.currentTab === item.index

                    objectName: "settingsTab" + item.index
                    width: parent.width
                    implicitHeight: 44
                    borderRadius: 10
                    hoverHighlight: !item.selected
                    autofocus: item.index === 0
                    Accessible.name: item.modelData.label
                    Accessible.selected: item.selected
                    onTap: screen.currentTab = item.index

                    Rectangle {
                        anchors.fill: parent
                        radius: 10
                        color: item.selected ? "#d3202b" : (item.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent")
                        Behavior on color {
                            ColorAnimation {
                                duration: 140
                            }
                        }
                    }
                    Row {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Text {
                            text: item.modelData.glyph
                            textFormat: Text.PlainText
                            color: item.selected ? "white" : Qt.rgba(1, 1, 1, 0.6)
                            font.family: Theme.iconFont
                            font.pixelSize: 19
                            Accessible.ignored: true
                        }
                        Text {
                            text: item.modelData.label
                            textFormat: Text.PlainText
                            color: item.selected ? "white" : Qt.rgba(1, 1, 1, 0.7)
                            font.family: Theme.bodyFont
                            font.pixelSize: 13.5 * Theme.textScale
                            font.weight: item.selected ? Font.Bold : Font.Medium
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }

    Item {
        id: content
        anchors.left: sidebar.right
        anchors.right: parent.right
        height: parent.height

        Flickable {
            id: accountTab
            objectName: "accountTab"
            visible: screen.currentTab === 0
            anchors.fill: parent
            contentWidth: width
            contentHeight: accountColumn.implicitHeight + 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: accountColumn
                width: Math.min(accountTab.width - 48, 760)
                x: (accountTab.width - width) / 2
                y: 24
                spacing: 16

                SettingsSectionTitle {
                    title: L10n.tr.tivaloCloudSync
                }
                SettingsCard {
                    width: parent.width

                    PlainLabel {
                        objectName: "accountsNotSetUp"
                        visible: screen.shows("accountsNotSetUp")
                        x: 20
                        width: parent.width - 40
                        height: implicitHeight + 24
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.Wrap
                        text: L10n.tr.accountsNotSetUp
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.family: Theme.bodyFont
                        font.pixelSize: 14 * Theme.textScale
                    }

                    // Signed out: the sign-in card. A wrong password is a sign-in error;
                    // creating an account is a separate, deliberate step.
                    Column {
                        objectName: "signInCard"
                        visible: screen.shows("signInForm")
                        x: 20
                        width: parent.width - 40
                        spacing: 12
                        topPadding: 12
                        bottomPadding: 12

                        Text {
                            text: L10n.tr.signIn2
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: Theme.titleFont
                            font.pixelSize: 18 * Theme.textScale
                            font.bold: true
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: L10n.tr.signInToSyncYourWatch
                            textFormat: Text.PlainText
                            color: Qt.rgba(1, 1, 1, 0.54)
                            font.family: Theme.bodyFont
                            font.pixelSize: 13 * Theme.textScale
                        }
                        AuthTextField {
                            id: emailField
                            objectName: "settingsEmail"
                            width: parent.width
                            placeholderText: L10n.tr.emailAddress
                            icon: "\ue158" // mail
                            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                        }
                        AuthTextField {
                            id: passwordField
                            objectName: "settingsPassword"
                            width: parent.width
                            placeholderText: L10n.tr.password
                            icon: "\ue897" // lock
                            isPassword: true
                        }
                        TivaloLoader {
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: signIn.busy
                            size: 36
                        }
                        ActionButton {
                            objectName: "settingsSignIn"
                            visible: !signIn.busy
                            width: parent.width
                            implicitHeight: 48
                            accent: true
                            text: L10n.tr.signIn2
                            onClicked: signIn.signIn(emailField.text, passwordField.text)
                        }
                        ActionButton {
                            objectName: "settingsGoogle"
                            visible: !signIn.busy
                            width: parent.width
                            implicitHeight: 48
                            text: L10n.tr.continueWithGoogle
                            onClicked: signIn.signInWithGoogle()
                        }
                        ActionButton {
                            objectName: "settingsCreateAccount"
                            visible: !signIn.busy
                            anchors.horizontalCenter: parent.horizontalCenter
                            flat: true
                            text: L10n.tr.createAccount
                            // The e-mail typed here goes along, so a wrong password never creates an account
                            // and a deliberate sign-up starts where the user was.
                            onClicked: actions.openScreen("RegisterScreen", { initialEmail: emailField.text.trim() })
                        }
                    }

                    // Signed in: who it is, sign-out, password and security, sync and updates.
                    Column {
                        objectName: "signedInCard"
                        visible: screen.shows("signedInCard")
                        x: 20
                        width: parent.width - 40
                        spacing: 14
                        topPadding: 12
                        bottomPadding: 12

                        Rectangle {
                            width: parent.width
                            height: welcome.implicitHeight + 32
                            radius: 18
                            color: Qt.rgba(1, 0.23, 0.23, 0.12)
                            border.width: 1
                            border.color: Qt.rgba(1, 1, 1, 0.1)

                            Column {
                                id: welcome
                                x: 16
                                y: 16
                                width: parent.width - 32
                                spacing: 2

                                Text {
                                    text: L10n.tr.welcome
                                    textFormat: Text.PlainText
                                    color: Qt.rgba(1, 1, 1, 0.38)
                                    font.family: Theme.bodyFont
                                    font.pixelSize: 12 * Theme.textScale
                                    font.weight: Font.DemiBold
                                    font.letterSpacing: L10n.letterSpacing(text, 0.4)
                                }
                                Row {
                                    width: parent.width
                                    spacing: 6
                                    Text {
                                        objectName: "accountLabel"
                                        width: Math.min(implicitWidth, parent.width - 30)
                                        elide: Text.ElideRight
                                        text: area.accountLabel
                                        textFormat: Text.PlainText
                                        color: "white"
                                        font.family: Theme.bodyFont
                                        font.pixelSize: 16 * Theme.textScale
                                        font.bold: true
                                    }
                                    FocusableCard {
                                        objectName: "copyAccountLabel"
                                        implicitWidth: 24
                                        implicitHeight: 24
                                        borderRadius: 6
                                        hoverHighlight: true
                                        Accessible.name: L10n.tr.copied
                                        onTap: {
                                            clipboard.text = area.accountLabel
                                            clipboard.selectAll()
                                            clipboard.copy()
                                            ToastService.showSuccess(screen, L10n.tr.account, L10n.tr.copied)
                                        }
                                        Text {
                                            anchors.centerIn: parent
                                            text: "\ue14d" // copy
                                            textFormat: Text.PlainText
                                            color: Qt.rgba(1, 1, 1, 0.38)
                                            font.family: Theme.iconFont
                                            font.pixelSize: 16
                                            Accessible.ignored: true
                                        }
                                    }
                                }
                                Item {
                                    width: 1
                                    height: 12
                                }
                                ActionButton {
                                    objectName: "settingsSignOut"
                                    width: parent.width
                                    text: "\ue9ba  " + L10n.tr.signOut // logout
                                    Accessible.name: L10n.tr.signOut
                                    onClicked: signOutDialog.open()
                                }
                            }
                        }
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: L10n.tr.yourContinueWatchingAndFavoritesData
                            textFormat: Text.PlainText
                            color: Qt.rgba(1, 1, 1, 0.54)
                            font.family: Theme.bodyFont
                            font.pixelSize: 12.5 * Theme.textScale
                        }
                        Rectangle {
                            width: parent.width
                            height: 1
                            color: Qt.rgba(1, 1, 1, 0.08)
                        }
                        SettingsRow {
                            id: securityToggle
                            objectName: "passwordAndSecurity"
                            property bool expanded: false
                            x: -20
                            width: parent.width + 40
                            title: L10n.tr.passwordAndSecurity
                            icon: "\ue897" // lock
                            iconColor: Theme.blueAccent
                            showChevron: false
                            onTap: expanded = !expanded
                        }
                        Column {
                            visible: securityToggle.expanded
                            width: parent.width
                            spacing: 10

                            Text {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: area.hasPassword ? L10n.tr.forYourSecurityChangingYourPassword
                                                       : L10n.tr.setAccountPasswordDesc
                                textFormat: Text.PlainText
                                color: Qt.rgba(1, 1, 1, 0.54)
                                font.family: Theme.bodyFont
                                font.pixelSize: 12.5 * Theme.textScale
                            }
                            ActionButton {
                                objectName: "changePassword"
                                visible: screen.shows("changePassword")
                                width: parent.width
                                text: L10n.tr.changePassword
                                onClicked: passwordDialog.open()
                            }
                            ActionButton {
                                objectName: "forgotPassword"
                                visible: screen.shows("forgotPassword")
                                anchors.horizontalCenter: parent.horizontalCenter
                                flat: true
                                text: L10n.tr.forgotPassword2
                                onClicked: actions.sendPasswordEmail()
                            }
                            ActionButton {
                                objectName: "setPassword"
                                visible: screen.shows("setPassword")
                                width: parent.width
                                text: L10n.tr.setAccountPassword
                                onClicked: actions.sendPasswordEmail()
                            }
                        }
                        Rectangle {
                            width: parent.width
                            height: 1
                            color: Qt.rgba(1, 1, 1, 0.08)
                        }
                        Text {
                            text: L10n.tr.cloudSync
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: Theme.bodyFont
                            font.pixelSize: 15 * Theme.textScale
                            font.bold: true
                        }
                        Text {
                            objectName: "syncStatus"
                            width: parent.width
                            text: playlistSync.syncStatus
                            textFormat: Text.PlainText
                            color: Qt.rgba(1, 1, 1, 0.38)
                            font.family: Theme.bodyFont
                            font.pixelSize: 12 * Theme.textScale
                        }
                        ActionButton {
                            objectName: "syncNow"
                            width: parent.width
                            text: L10n.tr.syncNow
                            onClicked: playlistSync.syncNow()
                        }
                        Text {
                            text: L10n.tr.playlistUpdates
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: Theme.bodyFont
                            font.pixelSize: 15 * Theme.textScale
                            font.bold: true
                        }
                        ActionButton {
                            objectName: "updateInterval"
                            width: parent.width
                            text: playlistSync.updateIntervalLabel
                            Accessible.name: L10n.tr.playlistUpdates + ", " + playlistSync.updateIntervalLabel
                            onClicked: intervalSheet.open()
                        }
                        Text {
                            objectName: "lastUpdated"
                            width: parent.width
                            elide: Text.ElideRight
                            text: L10n.tr.lastUpdated + ": " + playlistSync.lastUpdateText
                            textFormat: Text.PlainText
                            color: Qt.rgba(1, 1, 1, 0.54)
                            font.family: Theme.bodyFont
                            font.pixelSize: 13 * Theme.textScale
                        }
                        ActionButton {
                            objectName: "updatePlaylistNow"
                            width: parent.width
                            text: L10n.tr.updatePlaylistNow
                            onClicked: playlistSync.refreshNow()
                        }
                    }
                }

                Item {
                    width: 1
                    height: 24
                }
                SettingsSectionTitle {
                    title: L10n.tr.accountManagement
                }
                SettingsCard {
                    width: parent.width

                    SettingsRow {
                        objectName: "manageProfiles"
                        title: L10n.tr.manageProfiles
                        subtitle: L10n.tr.editProfileNameIconAndRestrictions
                        icon: "\ue1b8" // edit attributes
                        iconColor: Theme.blueAccent
                        onTap: actions.openScreen("ProfileSelectionScreen", { isEditMode: true })
                    }
                    SettingsRow {
                        objectName: "managePlaylists"
                        title: L10n.tr.managePlaylists
                        subtitle: L10n.tr.switchBetweenM3uOrXtreamPlaylists
                        icon: "\ue05f" // playlist play
                        iconColor: Theme.greenAccent
                        onTap: actions.openScreen("PlaylistManagerScreen", {})
                    }
                    SettingsRow {
                        objectName: "deviceCode"
                        title: L10n.tr.deviceCode
                        subtitle: L10n.tr.deviceCodeSubtitleWeb
                        icon: "\ue308" // cast connected
                        iconColor: Theme.redAccent
                        onTap: actions.openScreen("DeviceCodeDialog", {})
                    }
                    SettingsRow {
                        objectName: "playlistAnalyzer"
                        title: L10n.tr.playlistAnalyzer
                        subtitle: L10n.tr.scanAndDetectBrokenStreamLinks
                        icon: "\ue8e8" // shield (stream health)
                        iconColor: "#64ffda"
                        onTap: actions.openScreen("PlaylistAnalyzerScreen", {})
                    }
                    SettingsRow {
                        objectName: "accountInfo"
                        title: L10n.tr.accountInfo
                        subtitle: L10n.tr.xtreamAccountStatusExpiryDateAnd
                        icon: "\ue88e" // info
                        iconColor: Theme.blueAccent
                        onTap: accountInfoDialog.open()
                    }
                    SettingsRow {
                        objectName: "removeActivePlaylist"
                        title: L10n.tr.removeActivePlaylist
                        subtitle: L10n.tr.deletesTheCurrentM3uOrXtream
                        icon: "\ue872" // delete
                        iconColor: Theme.redAccent
                        onTap: {
                            const dialog = removePlaylistDialog.made()
                            dialog.message =
                                    L10n.tr.willBePermanentlyDeletedProfilesUsing(providerAccount.activePlaylistName())
                            dialog.open()
                        }
                    }
                }

                Item {
                    width: 1
                    height: 24
                }
                SettingsSectionTitle {
                    title: L10n.tr.deviceAndAccount
                }
                SettingsCard {
                    width: parent.width

                    SettingsRow {
                        objectName: "sendFeedback"
                        title: L10n.tr.sendFeedback
                        subtitle: L10n.tr.sendFeedbackSubtitle
                        icon: "\ue560" // rate review
                        iconColor: "#ff9800"
                        onTap: actions.openScreen("FeedbackScreen", {})
                    }
                    SettingsRow {
                        objectName: "deviceManagement"
                        visible: screen.shows("deviceManagement")
                        title: L10n.tr.deviceManagement
                        subtitle: L10n.tr.seeTheActiveDevicesLinkedTo
                        icon: "\ue326" // important devices
                        iconColor: Theme.blueAccent
                        onTap: actions.openScreen("DeviceManagementScreen", {})
                    }
                    SettingsRow {
                        objectName: "linkedAccounts"
                        visible: screen.shows("linkedAccounts")
                        title: L10n.tr.linkedAccounts
                        subtitle: L10n.tr.linkGoogleAndEmailPasswordSign
                        icon: "\ue157" // link
                        iconColor: Theme.blueAccent
                        onTap: actions.openScreen("LinkedAccountsScreen", {})
                    }
                    SettingsRow {
                        objectName: "deleteAccount"
                        visible: screen.shows("deleteAccount")
                        title: L10n.tr.deleteAccount
                        subtitle: L10n.tr.permanentlyDeleteYourAccountAndAll
                        icon: "\ue92b" // delete forever
                        iconColor: Theme.redAccent
                        onTap: deleteDialog.open()
                    }
                    SettingsRow {
                        objectName: "clearLocalData"
                        visible: screen.shows("clearLocalData")
                        title: L10n.tr.clearLocalDataOnThisDevice
                        icon: "\ue92b" // delete forever
                        iconColor: Theme.redAccent
                        onTap: clearDialog.open()
                    }
                }
            }
        }

        PlayerSettingsTab {
            id: playerTabPage
            visible: screen.currentTab === 1
            anchors.fill: parent
            onChoicesRequested: (heading, choices, swatches) => screen.openChoices(heading, choices, swatches)
        }
        AppearanceSettingsTab {
            id: appearanceTabPage
            visible: screen.currentTab === 2
            anchors.fill: parent
            onChoicesRequested: (heading, choices, swatches) => screen.openChoices(heading, choices, swatches)
            onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
            onHiddenCategoriesRequested: screen.withParentalPin(() => actions.openScreen("HiddenCategoriesScreen", {}))
        }
        ProfileSettingsTab {
            id: profileTabPage
            visible: screen.currentTab === 3
            anchors.fill: parent
            parental: parentalModel
            onChoicesRequested: (heading, choices, swatches) => screen.openChoices(heading, choices, swatches)
            onSwitchProfileRequested: parentalModel.switchProfile()
            onParentalSheetRequested: screen.withParentalPin(() => parentalSheet.open())
            onParentalPinChangeRequested: screen.changeParentalPin()
            onProfileEditRequested: screen.editCurrentProfile()
        }
        AdvancedSettingsTab {
            id: advancedTabPage
            visible: screen.currentTab === 4
            anchors.fill: parent
            advanced: advancedModel
            player: playerModel
            onChoicesRequested: (heading, choices, swatches) => screen.openChoices(heading, choices, swatches)
            onBackUpRequested: advancedModel.backUp()
            onRestoreRequested: advancedModel.restore()
            onNetworkToolsRequested: actions.openScreen("NetworkToolsScreen", {})
            onUpdateCheckRequested: AppContext.updatePrompter.checkManually(screen)
            onAttributionRequested: attribution.made().visible = true
        }

        // A control reached by Tab is scrolled into the shown tab's view.
        FocusReveal {
            flickable: [accountTab, playerTabPage, appearanceTabPage, profileTabPage, advancedTabPage][screen.currentTab]
        }
    }

    // The dialogs and sheets are made on their first opening: few showings of the screen open
    // any of them, and their controls are no part of its first frame.
    MadeOnOpening {
        id: choiceSheet
        objectName: "choiceSheet"
        OptionSheet {
            objectName: "choiceSheet"
        }
    }

    MadeOnOpening {
        id: parentalSheet
        objectName: "parentalSheet"
        ParentalSheet {
            parental: parentalModel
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
        id: profilePinDialog
        objectName: "profilePinDialog"
        ProfilePinDialog {
            onFinished: ok => {
                if (ok)
                    actions.openScreen("ProfileEditScreen", { profileId: parentalModel.currentProfileId })
            }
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
        tvMode: false
        onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
    }

    MadeOnOpening {
        id: intervalSheet
        objectName: "intervalSheet"
        OptionSheet {
            objectName: "intervalSheet"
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

    TextEdit { // the clipboard's door
        id: clipboard
        // The account's label comes from the backend: copied as the characters it holds, never
        // read as markup.
        textFormat: TextEdit.PlainText
        visible: false
    }

    MadeOnOpening {
        id: accountInfoDialog
        objectName: "accountInfoDialog"
        ProviderAccountDialog {
            objectName: "accountInfoDialog"
            account: providerAccount
        }
    }

    MadeOnOpening {
        id: removePlaylistDialog
        objectName: "removePlaylistDialog"
        ConfirmDialog {
            objectName: "removePlaylistDialog"
            heading: L10n.tr.deletePlaylist
            confirmLabel: L10n.tr.delete
            onConfirmed: providerAccount.removeActiveConfirmed()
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
