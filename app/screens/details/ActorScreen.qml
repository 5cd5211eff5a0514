import QtQuick
import QtQuick.Controls
import Tivalo

// A person's page, opened from a cast card (`personId`, `name`): the photo, name,
// department, birth data and biography, then the person's movies and series the library
// holds; each opens its detail page. A spinner while it loads; an error view with a retry
// when the person cannot be loaded. The same page on the desktop and in TV mode.
FocusScope {
    id: screen
    objectName: "actor_screen"

    property real personId: 0
    property string name
    property bool tvMode: AppContext.tvMode
    property ActorModel actor: ActorModel {
        personId: screen.personId
        name: screen.name
    }

    DirectionalFocus.enabled: true
    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()
    Component.onDestruction: screen.actor.close()

    Connections {
        target: screen.actor
        function onOpenRequested(page, properties) { AppContext.navigator.push(page, properties) }
    }

    // The loading starts once the first frame is up.
    Timer {
        interval: 0
        running: true
        onTriggered: screen.actor.start()
    }

    Rectangle { anchors.fill: parent; color: Theme.page }

    // The top bar: back and the name the cast card gave.
    Item {
        id: topBar
        width: parent.width
        height: 56
        z: 2
        Rectangle { anchors.fill: parent; color: Theme.page }
        FocusableCard {
            id: back
            objectName: "actor_back"
            x: 8
            y: 8
            width: 40
            height: 40
            borderRadius: 20
            hoverHighlight: false
            tvMode: screen.tvMode
            Accessible.name: L10n.tr.goBack
            onTap: AppContext.navigator.pop()
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "\ue5c4"
                color: "white"
                font.family: Theme.iconFont
                font.pixelSize: 22
                Accessible.ignored: true
            }
        }
        Text {
            objectName: "actor_title"
            textFormat: Text.PlainText
            anchors.left: back.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: back.verticalCenter
            text: screen.name
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 18 * Theme.textScale
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    BusyIndicator {
        objectName: "actor_loading"
        anchors.centerIn: parent
        visible: screen.actor.isLoading
        running: visible
    }

    // The error view; its retry takes the focus when it shows.
    Column {
        objectName: "actor_error"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: screen.actor.hasError
        spacing: 16
        onVisibleChanged: {
            if (visible)
                retryButton.forceActiveFocus(Qt.TabFocusReason)
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\ue510" // person_off
            color: Qt.rgba(1, 1, 1, 0.24)
            font.family: Theme.iconFont
            font.pixelSize: 56
            Accessible.ignored: true
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.tr.couldNotLoadActorInfo
            color: Qt.rgba(1, 1, 1, 0.54)
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
        }
        FocusableCard {
            id: retryButton
            objectName: "actor_retry"
            anchors.horizontalCenter: parent.horizontalCenter
            width: retryLabel.implicitWidth + 40
            height: 40
            borderRadius: 20
            tvMode: screen.tvMode
            tvRedTint: true
            hoverHighlight: false
            Accessible.name: L10n.tr.retry
            onTap: screen.actor.retry()
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: Theme.redAccent
            }
            Text {
                id: retryLabel
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: L10n.tr.retry
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 14 * Theme.textScale
                font.bold: true
            }
        }
    }

    Flickable {
        id: content
        objectName: "actor_content"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: screen.actor.hasContent
        contentWidth: width
        // Always scrollable, also when everything fits.
        contentHeight: Math.max(body.height, height + 1)
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true

        Column {
            id: body
            width: content.width

            ActorHeader {
                x: 20
                width: body.width - 40
                actor: screen.actor
            }
            ActorBiography {
                x: 20
                width: body.width - 40
                actor: screen.actor
                tvMode: screen.tvMode
            }
            ActorCreditGrid {
                width: body.width
                objectName: "actor_movies"
                heading: L10n.tr.movies.toUpperCase()
                credits: screen.actor.movies
                tvMode: screen.tvMode
                onOpened: (row) => screen.actor.openMovie(row)
            }
            ActorCreditGrid {
                width: body.width
                objectName: "actor_series"
                heading: L10n.tr.series.toUpperCase()
                credits: screen.actor.series
                tvMode: screen.tvMode
                onOpened: (row) => screen.actor.openSeries(row)
            }
            Item { width: 1; height: 32 }
        }
    }
}
