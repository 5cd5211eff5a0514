import QtQuick
import Tivalo

// The text field of the TV settings panes. Not gated: arrow up and down leave the field
// for the previous or next entry, while left and right move the caret. Gated (in TV mode):
// the remote stops on the gate and the select key enters the field; submitting returns to
// the gate and reports `submitted` only when there is no `nextField`.
TvTextGate {
    id: gate

    property bool gated: false
    // Forces the remote-control behaviour of a gated field (views shown outside the
    // program's TV mode); otherwise a gated field follows the program's mode.
    property bool remote: false
    property alias text: input.text
    property alias hint: input.placeholderText
    property alias icon: input.icon
    property alias obscure: input.isPassword
    property alias nextField: input.nextField
    readonly property alias input: input
    signal submitted(string text)

    width: parent ? parent.width : implicitWidth
    // The gate reads the program's mode when it is built; a field without a gate, or one
    // told to act for a remote, overrides it.
    Component.onCompleted: {
        if (!gate.gated)
            gate.tvMode = false
        else if (gate.remote)
            gate.tvMode = true
    }
    Accessible.name: input.placeholderText

    AuthTextField {
        id: input
        inGate: gate.tvMode
        // Gated, the gate takes the focus back after the key that submitted the field.
        onSubmitted: gate.submitted(input.text)
    }
}
