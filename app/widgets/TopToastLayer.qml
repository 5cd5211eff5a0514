import QtQuick
import Tivalo

// The layer toasts are shown on: its content fills it, and the current toast, when it
// belongs to this layer, lies on top across the full width, 16 pixels from the sides
// and 8 from the top.
ToastHost {
    id: toastLayer

    default property alias content: slot.data

    Item {
        id: slot
        anchors.fill: parent
    }

    // A new serial is a new toast: the old view goes and the new one slides in.
    Repeater {
        model: toastLayer.showing ? [ToastService.serial] : []

        TopToast {
            x: 16
            y: 8
            z: 1
            width: toastLayer.width - 32
            title: ToastService.title
            message: ToastService.message
            accentColor: ToastService.accent
            icon: ToastService.icon
            onClose: ToastService.close()
        }
    }
}
