import QtQuick
import Tivalo

// The item order of one category (`items`, a catalogue list), stored under `orderKey` when
// given ("__favorites__"), else under `category`.
ReorderPage {
    id: screen
    objectName: "reorder_channels_screen"

    property string category
    property catalogRef items
    property string orderKey

    title: L10n.tr.order(category)
    order: ReorderModel { category: screen.category; items: screen.items; orderKey: screen.orderKey }
}
