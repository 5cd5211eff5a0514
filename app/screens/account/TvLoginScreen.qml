import QtQuick
import Tivalo

// The TV sign-in screen: on the left, pairing with a signed-in phone by QR code; on the
// right, a compact sign-in form for the remote. Like the desktop screen it never navigates
// after a sign-in: the signed-in event returns the app to the auth gate.
BrandLoadingBackdrop {
    id: screen
    objectName: "tvLoginScreen"

    readonly property bool tv: AppContext.tvMode

    function toast(kind, title, message) {
        if (kind === "error")
            ToastService.showError(screen, title, message)
        else
            ToastService.showSuccess(screen, title, message)
    }

    SignInModel {
        id: auth
        onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
        onFocusEmailRequested: emailGate.forceActiveFocus(Qt.OtherFocusReason)
    }

    TvPairingModel {
        id: pairing
    }

    Row {
        anchors.fill: parent

        // The pairing pane: two fifths of the width.
        FocusScope {
            id: pairingPane
            width: parent.width * 2 / 5
            height: parent.height
            activeFocusOnTab: false

            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                spacing: 18

                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: L10n.tr.quickSignInWithYourPhone
                    color: "white"
                    font.family: Theme.titleFont
                    font.pixelSize: 22 * Theme.textScale
                    font.bold: true
                    Accessible.role: Accessible.Heading
                }

                Rectangle {
                    objectName: "pairingSquare"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 220
                    height: 220
                    radius: 18
                    // White only behind the code, which needs it; the loader, drawn in white,
                    // and the state icons stand on the dark card.
                    color: pairing.stateName === "waiting" ? "white" : Qt.rgba(1, 1, 1, 0.06)
                    border.width: pairing.stateName === "waiting" ? 0 : 1
                    border.color: Qt.rgba(1, 1, 1, 0.12)

                    QrCodeItem {
                        objectName: "pairingQr"
                        anchors.centerIn: parent
                        width: 188
                        height: 188
                        visible: pairing.stateName === "waiting"
                        text: pairing.code
                        Accessible.name: L10n.tr.quickSignInWithYourPhone
                    }
                    TivaloLoader {
                        anchors.centerIn: parent
                        size: 56
                        visible: pairing.stateName === "generating" || pairing.stateName === "redeeming"
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        visible: pairing.stateName === "success" || pairing.stateName === "error"
                        text: pairing.stateName === "success" ? "\ue86c" : "\ue000" // check_circle, error
                        color: pairing.stateName === "success" ? Theme.greenAccent : Theme.redAccent
                        font.family: Theme.iconFont
                        font.pixelSize: 96
                        Accessible.ignored: true
                    }
                }

                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: L10n.tr.openTivaloSettingsConnectTvApp
                    color: Qt.rgba(1, 1, 1, 0.75)
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                }

                Column {
                    visible: pairing.stateName === "error"
                    width: parent.width
                    spacing: 10

                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: L10n.tr.pairingFailed2
                        color: Theme.redAccent
                        font.family: Theme.bodyFont
                        font.pixelSize: 15 * Theme.textScale
                        font.bold: true
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: text.length > 0
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        text: pairing.errorDetail
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.family: Theme.bodyFont
                        font.pixelSize: 12 * Theme.textScale
                    }
                    FocusableCard {
                        objectName: "generateNewCode"
                        anchors.horizontalCenter: parent.horizontalCenter
                        implicitWidth: newCodeText.implicitWidth + 32
                        implicitHeight: 44
                        borderRadius: 12
                        hoverHighlight: true
                        autofocus: pairing.stateName === "error"
                        Accessible.name: L10n.tr.generateNewCode
                        onTap: pairing.startPairingCycle()

                        Rectangle {
                            anchors.fill: parent
                            radius: 12
                            color: "transparent"
                            border.width: 1
                            border.color: Qt.rgba(1, 1, 1, 0.5)
                        }
                        Text {
                            id: newCodeText
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: L10n.tr.generateNewCode
                            color: "white"
                            font.family: Theme.bodyFont
                            font.pixelSize: 14 * Theme.textScale
                        }
                    }
                }
            }
        }

        Rectangle {
            width: 1
            height: parent.height * 0.7
            anchors.verticalCenter: parent.verticalCenter
            color: Qt.rgba(1, 1, 1, 0.15)
        }

        // The form pane: three fifths of the width.
        FocusScope {
            id: formPane
            width: parent.width * 3 / 5 - 1
            height: parent.height
            focus: true

            Rectangle {
                id: card
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 440)
                height: Math.max(parent.height - 32, form.implicitHeight + 48) > parent.height ? parent.height - 32
                                                                                                : form.implicitHeight + 48
                radius: 24
                color: Qt.rgba(0, 0, 0, 0.45)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.1)

                Column {
                    id: form
                    anchors.centerIn: parent
                    width: parent.width - 48
                    spacing: 14

                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: L10n.tr.signIn
                        color: "white"
                        font.family: Theme.titleFont
                        font.pixelSize: 22 * Theme.textScale
                        font.bold: true
                        Accessible.role: Accessible.Heading
                    }

                    TvTextGate {
                        id: emailGate
                        objectName: "tvEmailGate"
                        width: parent.width
                        autofocus: true
                        focus: true
                        AuthTextField {
                            id: email
                            objectName: "tvEmail"
                            placeholderText: L10n.tr.emailAddress
                            icon: "\ue158" // mail
                            inGate: screen.tv
                            nextField: password
                        }
                    }
                    TvTextGate {
                        id: passwordGate
                        objectName: "tvPasswordGate"
                        width: parent.width
                        AuthTextField {
                            id: password
                            objectName: "tvPassword"
                            placeholderText: L10n.tr.password
                            icon: "\ue897" // lock
                            isPassword: true
                            inGate: screen.tv
                            onSubmitted: auth.signIn(email.text, password.text)
                        }
                    }

                    TivaloLoader {
                        visible: auth.busy
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: 40
                    }

                    Column {
                        visible: !auth.busy
                        width: parent.width
                        spacing: 12

                        AuthPrimaryButton {
                            objectName: "tvSignInButton"
                            width: parent.width
                            implicitHeight: 48
                            label: L10n.tr.signIn
                            onTap: auth.signIn(email.text, password.text)
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: L10n.tr.orContinueWith
                            color: Qt.rgba(1, 1, 1, 0.6)
                            font.family: Theme.bodyFont
                            font.pixelSize: 13 * Theme.textScale
                        }
                        FocusableCard {
                            objectName: "tvGoogleButton"
                            width: parent.width
                            implicitHeight: 48
                            borderRadius: 14
                            hoverHighlight: true
                            Accessible.name: L10n.tr.signInWithGoogle
                            onTap: auth.signInWithGoogle()

                            Rectangle {
                                anchors.fill: parent
                                radius: 14
                                color: "transparent"
                                border.width: 1
                                border.color: Qt.rgba(1, 1, 1, 0.35)
                            }
                            Row {
                                anchors.centerIn: parent
                                spacing: 10
                                GoogleMark {
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 22
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: L10n.tr.signInWithGoogle
                                    color: "white"
                                    font.family: Theme.bodyFont
                                    font.pixelSize: 15 * Theme.textScale
                                }
                            }
                        }
                        FocusableCard {
                            objectName: "tvContinueAsGuest"
                            anchors.horizontalCenter: parent.horizontalCenter
                            implicitWidth: tvGuestText.implicitWidth + 16
                            implicitHeight: tvGuestText.implicitHeight + 10
                            borderRadius: 6
                            hoverHighlight: true
                            Accessible.name: L10n.tr.continueAsGuest
                            onTap: auth.continueAsGuest()

                            Text {
                                id: tvGuestText
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: L10n.tr.continueAsGuest
                                color: Qt.rgba(1, 1, 1, 0.8)
                                font.family: Theme.bodyFont
                                font.pixelSize: 14 * Theme.textScale
                                font.underline: true
                            }
                        }
                    }
                }
            }
        }
    }
}
