import QtQuick
import Tivalo

// The TV appearance-and-language pane: the interface language and the default sort orders.
TvSettingsPane {
    id: pane
    objectName: "tvAppearancePane"
    title: L10n.tr.appearanceLanguage

    signal pickerRequested(string heading, ChoiceListModel choices, bool swatches)
    signal toastRequested(string kind, string title, string message)

    AppearanceSettingsModel {
        id: appearance
        onToastRequested: (kind, title, message) => pane.toastRequested(kind, title, message)
    }

    TvSettingsCard {
        TvSettingsRow {
            objectName: "tvAppLanguage"
            title: appearance.languageTitle
            value: appearance.languageLabel
            icon: "\ue894" // language
            iconColor: Theme.blueAccent
            showTrailing: true
            onActivated: pane.pickerRequested(appearance.languageTitle, appearance.languageChoices, false)
        }
        TvSettingsRow {
            objectName: "tvDefaultMovieSorting"
            title: L10n.tr.defaultMovieSorting
            value: appearance.movieSortLabel
            icon: "\ue02c" // movie
            iconColor: Theme.greenAccent
            showTrailing: true
            onActivated: pane.pickerRequested(L10n.tr.defaultMovieSorting, appearance.movieSortChoices, false)
        }
        TvSettingsRow {
            objectName: "tvDefaultSeriesSorting"
            title: L10n.tr.defaultSeriesSorting
            value: appearance.seriesSortLabel
            icon: "\ue333" // tv
            iconColor: Theme.greenAccent
            showTrailing: true
            onActivated: pane.pickerRequested(L10n.tr.defaultSeriesSorting, appearance.seriesSortChoices, false)
        }
    }
}
