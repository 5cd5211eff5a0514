import QtQuick
import Tivalo

// The category order of one kind ("live", "movies", "series"): `categories` in their current
// order (or its opener's, as they change), saved per profile on SAVE.
ReorderPage {
    id: screen
    objectName: "reorder_categories_screen"

    property var categories: []
    // The tab that opened the page, when it did: its `orderedNames` replace `categories` as
    // the catalogue publishes while the page is open.
    property var categorySource: null
    property string type

    title: L10n.tr.categoryOrder
    hint: L10n.tr.pressAndHoldACategoryFor
    emptyText: L10n.tr.noCategoriesToOrder
    order: ReorderModel {
        categories: screen.categorySource ? screen.categorySource.orderedNames : screen.categories
        type: screen.type
    }
}
