import QtQuick
import QtQuick.Controls
import Tivalo

// The device-wide hidden categories: the group names of the live channels, the movies and
// the series, and stored names the catalogue no longer holds under Other. Every tick is
// stored at once; leaving after a change recomputes the catalogue.
Item {
    id: screen
    objectName: "hidden_categories_screen"

    property bool tvMode: AppContext.tvMode
    property HiddenCategoriesModel groups: HiddenCategoriesModel {}

    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()
    Component.onDestruction: screen.groups.close()

    Rectangle { anchors.fill: parent; color: Theme.page }

    BrowsePageBar {
        id: bar
        width: parent.width
        title: L10n.tr.hideCategories
        showSave: false
        tvMode: screen.tvMode
    }

    Text {
        textFormat: Text.PlainText
        visible: screen.groups.empty
        anchors.centerIn: parent
        text: L10n.tr.noCategoriesLoadedYet
        color: Qt.rgba(1, 1, 1, 0.6)
        font.family: Theme.bodyFont
        font.pixelSize: 16 * Theme.textScale
    }

    ListView {
        objectName: "hidden_list"
        visible: !screen.groups.empty
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        x: 12
        width: parent.width - 24
        clip: true
        model: screen.groups
        header: Text {
            textFormat: Text.PlainText
            width: ListView.view ? ListView.view.width : 0
            height: implicitHeight + 16
            text: L10n.tr.checkedCategoriesAreHiddenAcrossAll
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
            wrapMode: Text.Wrap
        }
        delegate: Column {
            id: entry
            required property int index
            required property string name
            required property bool hidden
            required property string section
            required property bool first
            width: ListView.view.width
            Row {
                visible: entry.first
                height: visible ? 40 : 0
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    anchors.bottom: parent.bottom
                    text: entry.section === "live" ? "\ue639" : entry.section === "movies" ? "\ue02c"
                        : entry.section === "series" ? "\ue333" : "\ue5d3"
                    color: Theme.redAccent
                    font.family: Theme.iconFont
                    Accessible.ignored: true
                    font.pixelSize: 18
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.bottom: parent.bottom
                    text: (entry.section === "live" ? L10n.tr.liveTv : entry.section === "movies" ? L10n.tr.movies
                         : entry.section === "series" ? L10n.tr.series : L10n.tr.other).toUpperCase()
                    color: Theme.redAccent
                    font.family: Theme.bodyFont
                    font.pixelSize: 13 * Theme.textScale
                    font.bold: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            CheckDelegate {
                width: entry.width
                height: 46
                text: entry.name
                checked: entry.hidden
                opacity: entry.hidden ? 0.6 : 1
                Accessible.name: entry.name
                onToggled: screen.groups.setHidden(entry.index, checked)
            }
        }
    }
}
