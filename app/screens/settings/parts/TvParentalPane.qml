import QtQuick
import Tivalo

// The TV parental-controls pane: the profile opened at start, the current profile's lock, the
// device's parental PIN and the way to the hidden categories. The PIN dialogs and the
// pickers are the screen's.
TvSettingsPane {
    id: pane
    objectName: "tvParentalPane"
    title: L10n.tr.parentalControls

    required property ParentalSettingsModel parental

    signal pickerRequested(string heading, ChoiceListModel choices, bool swatches)
    signal lockToggleRequested()
    signal parentalPinChangeRequested()
    signal hiddenCategoriesRequested()

    TvSettingsCard {
        TvSettingsRow {
            objectName: "tvAutoProfileOnLaunch"
            title: L10n.tr.autoProfileOnLaunch
            subtitle: L10n.tr.autoProfileSubtitle
            value: pane.parental.autoProfileLabel
            icon: "\ue8b8" // settings
            iconColor: Theme.greenAccent
            showTrailing: true
            onActivated: pane.pickerRequested(L10n.tr.autoProfileOnLaunch, pane.parental.autoProfileChoices, false)
        }
        TvSettingsRow {
            objectName: "tvLockCategories"
            title: L10n.tr.lockCategoriesPinRequired
            subtitle: pane.parental.parentalLocked ? L10n.tr.enabled : L10n.tr.disabled
            icon: "\ue8e8" // shield
            iconColor: Theme.redAccent
            showTrailing: true
            onActivated: pane.lockToggleRequested()
        }
        TvSettingsRow {
            objectName: "tvParentalLockPin"
            title: L10n.tr.parentalLockPin2
            subtitle: pane.parental.hasParentalPin ? L10n.tr.pinIsSetSelectToChange : L10n.tr.setA4DigitPin
            icon: "\ue897" // lock
            iconColor: "#ff9800"
            showTrailing: true
            onActivated: pane.parentalPinChangeRequested()
        }
        TvSettingsRow {
            objectName: "tvHideCategories"
            title: L10n.tr.hideCategories
            subtitle: L10n.tr.hideShowLiveTvMovieAnd
            icon: "\ue8f5" // visibility off
            iconColor: Theme.blueAccent
            showTrailing: true
            onActivated: pane.hiddenCategoriesRequested()
        }
    }
}
