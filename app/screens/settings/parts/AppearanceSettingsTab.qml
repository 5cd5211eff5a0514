import QtQuick
import Tivalo

// The desktop's appearance tab: the interface language, the default sort orders of movies
// and series, and the way to the hidden categories (behind the parental PIN when one is
// set). The sheets and the PIN question are the screen's.
SettingsTabPage {
    id: tab
    objectName: "appearanceTab"

    signal choicesRequested(string heading, ChoiceListModel choices, bool swatches)
    signal hiddenCategoriesRequested()
    signal toastRequested(string kind, string title, string message)

    AppearanceSettingsModel {
        id: appearance
        onToastRequested: (kind, title, message) => tab.toastRequested(kind, title, message)
    }

    SettingsCard {
        width: parent.width

        SettingsRow {
            objectName: "appLanguage"
            title: appearance.languageTitle
            subtitle: appearance.languageLabel
            icon: "\ue894" // language
            iconColor: Theme.blueAccent
            onTap: tab.choicesRequested(appearance.languageTitle, appearance.languageChoices, false)
        }
        SettingsRow {
            objectName: "defaultMovieSorting"
            title: L10n.tr.defaultMovieSorting
            subtitle: appearance.movieSortLabel
            icon: "\ue164" // sort
            iconColor: Theme.greenAccent
            onTap: tab.choicesRequested(L10n.tr.defaultMovieSorting, appearance.movieSortChoices, false)
        }
        SettingsRow {
            objectName: "defaultSeriesSorting"
            title: L10n.tr.defaultSeriesSorting
            subtitle: appearance.seriesSortLabel
            icon: "\ue164" // sort
            iconColor: Theme.greenAccent
            onTap: tab.choicesRequested(L10n.tr.defaultSeriesSorting, appearance.seriesSortChoices, false)
        }
        SettingsRow {
            objectName: "hideCategories"
            title: L10n.tr.hideCategories
            subtitle: L10n.tr.hideShowLiveTvMovieAnd
            icon: "\ue8f5" // visibility off
            iconColor: "#ff9800"
            onTap: tab.hiddenCategoriesRequested()
        }
    }
}
