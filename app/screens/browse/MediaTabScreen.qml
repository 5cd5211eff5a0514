import QtQuick
import QtQuick.Controls
import Tivalo

// The movies or series tab (`kind`): the hero box, the genre chips, the category controls,
// then the own list, the recently added titles and one row per visible category, each row
// built when it scrolls into view.
Item {
    id: tab

    property string kind: "movies"
    property bool tvMode: AppContext.tvMode
    property MediaTabModel media: MediaTabModel { kind: tab.kind }

    Binding { target: tab.media; property: "windowWidth"; value: tab.width }
    Binding { target: tab.media; property: "tvMode"; value: tab.tvMode }
    Binding { target: tab.media; property: "controlsShown"; value: tab.visible }

    ListView {
        id: sections
        objectName: tab.kind + "_sections"
        anchors.fill: parent
        model: tab.media
        clip: true
        cacheBuffer: 600
        // Rows leaving the list are kept and given to the rows coming in: a title row keeps
        // its cards and rebinds them, rather than the list making and dropping a row's
        // objects as it scrolls.
        reuseItems: true
        currentIndex: -1
        highlightFollowsCurrentItem: false
        boundsBehavior: Flickable.DragAndOvershootBounds

        delegate: Loader {
            id: slot
            required property int index
            required property string sectionKind
            readonly property int sectionIndex: index
            width: sections.width
            // A definite height for the list's layout, never zero: the list places and
            // estimates its rows by their heights.
            height: item ? Math.max(1, (item as Item).height) : 1
            sourceComponent: slot.sectionKind === "hero" ? heroBox
                           : slot.sectionKind === "genres" ? genreChips
                           : slot.sectionKind === "controls" ? controlsRow
                           : slot.sectionKind === "continue" ? nothing
                           : slot.sectionKind === "end" ? endStrip
                           : titleRow
        }
    }

    // The hero slider's place until it is built: an empty box of the same height.
    Component {
        id: heroBox
        Item { width: sections.width; height: 100 }
    }
    Component {
        id: nothing
        Item { width: sections.width; height: 1 }
    }
    Component {
        id: endStrip
        Item { width: sections.width; height: 60 }
    }
    Component {
        id: genreChips
        TvFocusCenter {
            width: sections.width
            height: 52
            ListView {
                objectName: tab.kind + "_genres"
                x: 16
                width: parent.width - 32
                height: 52
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: tab.media.genres
                delegate: GenreFilterChip {
                    required property var modelData
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    tvMode: tab.tvMode
                    label: modelData.name
                    onTap: tab.media.openGenre(modelData.id)
                }
            }
        }
    }
    Component {
        id: controlsRow
        TvFocusCenter {
            width: sections.width
            height: 64
            CategoryControlsRow {
                x: 16
                y: 8
                width: parent.width - 32
                tvMode: tab.tvMode
                onSort: tab.media.openSort()
                onShowHide: tab.media.openShowHide()
            }
        }
    }
    Component {
        id: titleRow
        TvFocusCenter {
            id: rowCenter
            width: sections.width
            height: row.implicitHeight
            TitleRow {
                id: row
                width: parent.width
                cards: tab.media.rowAt(rowCenter.parent ? rowCenter.parent.sectionIndex : -1)
                fixedLayout: tab.media.fixedLayout
                stripHeight: tab.media.stripHeight
                cardWidth: tab.media.cardWidth
                tvMode: tab.tvMode
            }
        }
    }

    // The genre look-up runs behind a modal spinner that takes all input until it ends.
    Popup {
        objectName: "genre_loading"
        visible: tab.media.busy
        modal: true
        Overlay.modal: Rectangle { color: Theme.scrim }
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: Overlay.overlay
        background: Item {}
        BusyIndicator { running: true }
    }

    PinDialog {
        id: pinDialog
        onFinished: ok => tab.media.answerPin(ok)
    }
    Connections {
        target: tab.media
        function onPinRequested() { pinDialog.open() }
    }

    // The cards' action sheet: rename, or add to a custom group.
    ItemActionSheets {
        actions: tab.media.actions
        tvMode: tab.tvMode
    }
}
