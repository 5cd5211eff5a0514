import QtQuick
import Tivalo

// The desktop's profile tab: switching profile, the profile opened at start, the current
// profile's parental lock, the device's parental PIN and the profile's own lock. The PIN
// dialogs, the sheets and the parental sheet are the screen's.
SettingsTabPage {
    id: tab
    objectName: "profileTab"

    required property ParentalSettingsModel parental

    signal choicesRequested(string heading, ChoiceListModel choices, bool swatches)
    signal switchProfileRequested()
    signal parentalSheetRequested()
    signal parentalPinChangeRequested()
    signal profileEditRequested()

    SettingsCard {
        width: parent.width

        SettingsRow {
            objectName: "switchProfile"
            title: L10n.tr.switchProfile
            subtitle: tab.parental.currentProfileText
            icon: "\ue7ef" // group
            iconColor: Theme.blueAccent
            onTap: tab.switchProfileRequested()
        }
        SettingsRow {
            objectName: "autoProfileOnLaunch"
            title: L10n.tr.autoProfileOnLaunch
            subtitle: L10n.tr.autoProfileSubtitle + "\n" + tab.parental.autoProfileLabel
            icon: "\ue8b8" // settings (start-up)
            iconColor: Theme.greenAccent
            onTap: tab.choicesRequested(L10n.tr.autoProfileOnLaunch, tab.parental.autoProfileChoices, false)
        }
        SettingsRow {
            objectName: "parentalControlsPin"
            title: L10n.tr.parentalControlsPin
            subtitle: tab.parental.parentalLocked ? L10n.tr.enabled : L10n.tr.disabled
            icon: "\ue8e8" // shield
            iconColor: Theme.redAccent
            enabled: tab.parental.hasProfile
            onTap: tab.parentalSheetRequested()
        }
        SettingsRow {
            objectName: "parentalLockPin"
            title: L10n.tr.parentalLockPin2
            subtitle: tab.parental.hasParentalPin ? L10n.tr.pinIsSetTapToChange : L10n.tr.setA4DigitPin
            icon: "\ue897" // lock
            iconColor: "#ff9800"
            onTap: tab.parentalPinChangeRequested()
        }
        SettingsRow {
            objectName: "profileLock"
            title: L10n.tr.profileLock
            subtitle: tab.parental.profileLocked ? L10n.tr.enabled : L10n.tr.disabled
            icon: "\ue899" // lock open
            iconColor: Theme.blueAccent
            // Without a current profile the row does not react.
            interactive: tab.parental.hasProfile
            showChevron: true
            onTap: tab.profileEditRequested()
        }
    }
}
