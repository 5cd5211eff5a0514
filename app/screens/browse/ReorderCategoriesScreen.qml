import QtQuick
import Tivalo

// The category order of one kind ("live", "movies", "series"): `categories` in their current
// order, saved per profile on SAVE.
ReorderPage {
    id: screen
    objectName: "reorder_categories_screen"

    property var categories: []
    property string type

    title: L10n.tr.categoryOrder
    hint: L10n.tr.pressAndHoldACategoryFor
    emptyText: L10n.tr.noCategoriesToOrder
    order: ReorderModel { categories: screen.categories; type: screen.type }
}
