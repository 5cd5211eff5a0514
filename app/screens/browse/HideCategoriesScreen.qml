import QtQuick
import QtQuick.Controls
import Tivalo

// Which categories of the movies or series tab are shown: one row per name with a switch
// (on: shown); SAVE stores the hidden ones for the profile and kind.
Item {
    id: screen
    objectName: "hide_categories_screen"

    property var categories: []
    // The tab that opened the page, when it did: its `orderedNames` replace `categories` as
    // the catalogue publishes while the page is open.
    property var categorySource: null
    property string type
    property bool tvMode: AppContext.tvMode
    property HideCategoriesModel hiding: HideCategoriesModel {
        categories: screen.categorySource ? screen.categorySource.orderedNames : screen.categories
        type: screen.type
    }

    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    Rectangle { anchors.fill: parent; color: Theme.page }

    BrowsePageBar {
        id: bar
        width: parent.width
        title: L10n.tr.showHideCategories
        tvMode: screen.tvMode
        onSaveClicked: screen.hiding.saveHidden()
    }

    Text {
        textFormat: Text.PlainText
        visible: screen.hiding.count === 0
        anchors.centerIn: parent
        text: L10n.tr.noCategoriesToShow
        color: Qt.rgba(1, 1, 1, 0.6)
        font.family: Theme.bodyFont
        font.pixelSize: 16 * Theme.textScale
    }

    ListView {
        objectName: "hide_list"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        x: 12
        width: parent.width - 24
        clip: true
        spacing: 6
        model: screen.hiding
        delegate: FocusableCard {
            id: rowCard
            required property int index
            required property string name
            required property bool hidden
            width: ListView.view.width
            height: 52
            borderRadius: 10
            tvMode: screen.tvMode
            Accessible.role: Accessible.CheckBox
            Accessible.checkable: true
            Accessible.checked: !hidden
            Accessible.name: name
            onTap: screen.hiding.toggle(index)
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: Qt.rgba(1, 1, 1, 0.06)
            }
            Row {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32; height: 32; radius: 8
                    color: Qt.rgba(1, 1, 1, rowCard.hidden ? 0.04 : 0.1)
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: rowCard.hidden ? "\ue8f5" : "\ue574" // visibility_off, category
                        color: Qt.rgba(1, 1, 1, rowCard.hidden ? 0.4 : 0.85)
                        font.family: Theme.iconFont
                        Accessible.ignored: true
                        font.pixelSize: 18
                    }
                }
                PlainLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    width: rowCard.width - 10 - 32 - 24 - 70
                    text: rowCard.name
                    color: Qt.rgba(1, 1, 1, rowCard.hidden ? 0.45 : 1)
                    font.family: Theme.bodyFont
                    font.pixelSize: 15 * Theme.textScale
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Switch {
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                checked: !rowCard.hidden
                focusPolicy: Qt.NoFocus
                Accessible.name: rowCard.name
                onToggled: screen.hiding.toggle(rowCard.index)
            }
        }
    }
}
