import QtQuick
import Tivalo

// The movies tab's category pages over the catalogue of the preview playlist (tivalo_preview
// --playlist URL --shots DIR), in the frame the program draws them in (in TV mode, on the TV
// canvas). Once the Movies tab holds its categories, the category order covers it ("sort"),
// its first row is moved down ("sort-moved"), then the show/hide page opens with its second
// row switched off ("hide"), and the run ends. The pictures go to the --shots folder.
AppFrame {
    id: frame
    tvMode: AppContext.tvMode

    property int step: -1

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    MainDashboard {
        id: dashboard
        anchors.fill: parent
    }

    Loader {
        id: page
        anchors.fill: parent
        property var names: []
        sourceComponent: frame.step >= 4 ? hidePage : frame.step >= 0 ? orderPage : null
    }
    Component {
        id: orderPage
        ReorderCategoriesScreen {
            categories: page.names
            type: "movies"
        }
    }
    Component {
        id: hidePage
        HideCategoriesScreen {
            categories: page.names
            type: "movies"
        }
    }

    // One step a second once the tab has its categories; each picture a second after the
    // change it shows.
    Timer {
        interval: 1000
        repeat: true
        running: true
        onTriggered: {
            if (frame.step < 0) {
                dashboard.selectTab("Filmler")
                const tab = frame.find(dashboard, "movies_screen")
                if (!tab || tab.media.categoryNames.length === 0)
                    return
                page.names = tab.media.categoryNames
            }
            ++frame.step
            if (frame.step === 2) {
                previewCamera.shoot("sort")
                page.item.order.moveDown(0)
            } else if (frame.step === 3) {
                previewCamera.shoot("sort-moved")
            } else if (frame.step === 5) {
                page.item.hiding.toggle(1)
            } else if (frame.step === 6) {
                previewCamera.shoot("hide")
                previewCamera.quit()
            }
        }
    }
}
