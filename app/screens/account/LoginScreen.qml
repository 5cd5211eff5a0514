import QtQuick
import Tivalo

// The desktop sign-in screen: e-mail and password, Google in the browser, a password-reset
// mail, the guest road, the registration screen and the interface language. It never
// navigates after a sign-in: the signed-in event returns the app to the auth gate.
BrandLoadingBackdrop {
    id: screen
    // A desktop window under 760 px high (1280×720 and below) draws the form tighter.
    readonly property bool compact: !AppContext.tvMode && height < 760
    objectName: "loginScreen"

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
        onFocusEmailRequested: email.forceActiveFocus(Qt.OtherFocusReason)
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 64)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: screen.tv ? scroller.width - 160 : Math.min(scroller.width - 48, 400)
            x: (scroller.width - width) / 2
            y: Math.max(32, (scroller.height - implicitHeight) / 2)
            spacing: screen.compact ? 10 : 18

            Column {
                width: parent.width
                spacing: 6

                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: screen.tv ? 64 : 48
                    height: width
                    source: "qrc:/assets/icon/foreground.png"
                    sourceSize.width: 128
                    sourceSize.height: 128
                    fillMode: Image.PreserveAspectFit
                    Accessible.ignored: true
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Tivalo"
                    color: "white"
                    font.family: Theme.titleFont
                    font.pixelSize: 30 * Theme.textScale
                    font.bold: true
                    font.letterSpacing: 2
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: L10n.tr.continueTheEntertainment
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 15 * Theme.textScale
                }
            }

            AuthGlassPanel {
                compact: screen.compact
                width: parent.width

                PlainLabel {
                    width: parent.width
                    text: L10n.tr.signIn
                    color: "white"
                    font.family: Theme.titleFont
                    font.pixelSize: 22 * Theme.textScale
                    font.bold: true
                    Accessible.role: Accessible.Heading
                }

                AuthTextField {
                    id: email
                    objectName: "loginEmail"
                    width: parent.width
                    // The desktop opens with the keyboard in the first field, as the
                    // registration does; on a TV the first focus is the Google button.
                    focus: !screen.tv
                    placeholderText: L10n.tr.emailAddress
                    icon: "\ue158" // mail
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    nextField: password
                }

                AuthTextField {
                    id: password
                    objectName: "loginPassword"
                    width: parent.width
                    placeholderText: L10n.tr.password
                    icon: "\ue897" // lock
                    isPassword: true
                    onSubmitted: auth.signIn(email.text, password.text)
                }

                Item {
                    width: parent.width
                    height: forgot.implicitHeight

                    FocusableCard {
                        id: forgot
                        objectName: "forgotPassword"
                        anchors.right: parent.right
                        implicitWidth: forgotText.implicitWidth + 12
                        implicitHeight: forgotText.implicitHeight + 8
                        borderRadius: 6
                        hoverHighlight: true
                        Accessible.name: L10n.tr.forgotPassword
                        onTap: auth.forgotPassword(email.text)

                        Text {
                            id: forgotText
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: L10n.tr.forgotPassword
                            color: Qt.rgba(1, 1, 1, 0.75)
                            font.family: Theme.bodyFont
                            font.pixelSize: 13 * Theme.textScale
                        }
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
                    spacing: screen.compact ? 10 : 14

                    AuthPrimaryButton {
                        objectName: "signInButton"
                        width: parent.width
                        label: L10n.tr.signIn
                        onTap: auth.signIn(email.text, password.text)
                    }

                    Row {
                        width: parent.width
                        spacing: 10
                        Rectangle {
                            width: (parent.width - orText.width - 20) / 2
                            height: 1
                            anchors.verticalCenter: parent.verticalCenter
                            color: Qt.rgba(1, 1, 1, 0.2)
                        }
                        Text {
                            id: orText
                            textFormat: Text.PlainText
                            text: L10n.tr.orContinueWith
                            color: Qt.rgba(1, 1, 1, 0.6)
                            font.family: Theme.bodyFont
                            font.pixelSize: 13 * Theme.textScale
                        }
                        Rectangle {
                            width: (parent.width - orText.width - 20) / 2
                            height: 1
                            anchors.verticalCenter: parent.verticalCenter
                            color: Qt.rgba(1, 1, 1, 0.2)
                        }
                    }

                    SocialIconButton {
                        objectName: "googleButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: screen.tv ? 58 : 46
                        autofocus: screen.tv
                        label: L10n.tr.signInWithGoogle
                        onTap: auth.signInWithGoogle()

                        GoogleMark {
                            anchors.centerIn: parent
                            size: screen.tv ? 24 : 20
                        }
                    }

                    FocusableCard {
                        objectName: "continueAsGuest"
                        anchors.horizontalCenter: parent.horizontalCenter
                        implicitWidth: guestText.implicitWidth + 16
                        implicitHeight: guestText.implicitHeight + 10
                        borderRadius: 6
                        hoverHighlight: true
                        Accessible.name: L10n.tr.continueAsGuest
                        onTap: auth.continueAsGuest()

                        Text {
                            id: guestText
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

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6

                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.tr.donTHaveAnAccount
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                }
                FocusableCard {
                    objectName: "signUpLink"
                    implicitWidth: signUpText.implicitWidth + 12
                    implicitHeight: signUpText.implicitHeight + 8
                    borderRadius: 6
                    hoverHighlight: true
                    Accessible.name: L10n.tr.signUp
                    onTap: AppContext.navigator.push(Qt.resolvedUrl("RegisterScreen.qml"))

                    Text {
                        id: signUpText
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: L10n.tr.signUp
                        color: Theme.redAccent
                        font.family: Theme.bodyFont
                        font.pixelSize: 14 * Theme.textScale
                        font.bold: true
                    }
                }
            }

            Flow {
                width: parent.width
                spacing: 8

                Text {
                    textFormat: Text.PlainText
                    text: "\ue894" // language
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.family: Theme.iconFont
                    font.pixelSize: 18
                    Accessible.ignored: true
                }

                Repeater {
                    model: [
                        { label: "Sistem / System", code: "" },
                        { label: "Türkçe", code: "tr" },
                        { label: "English", code: "en" },
                        { label: "Español", code: "es" },
                        { label: "العربية", code: "ar" },
                        { label: "Deutsch", code: "de" },
                        { label: "Français", code: "fr" },
                        { label: "Português", code: "pt" },
                        { label: "Русский", code: "ru" },
                        { label: "Italiano", code: "it" },
                        { label: "Polski", code: "pl" }
                    ]

                    FocusableCard {
                        required property var modelData
                        implicitWidth: languageText.implicitWidth + 10
                        implicitHeight: languageText.implicitHeight + 6
                        borderRadius: 6
                        hoverHighlight: true
                        Accessible.name: modelData.label
                        onTap: auth.chooseLanguage(modelData.code)

                        Text {
                            id: languageText
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: modelData.label
                            color: auth.chosenLanguage === modelData.code ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.55)
                            font.family: Theme.bodyFont
                            font.pixelSize: 12 * Theme.textScale
                        }
                    }
                }
            }
        }
    }
}
