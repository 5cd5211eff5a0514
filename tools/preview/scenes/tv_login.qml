import QtQuick
import Tivalo

// The TV sign-in screen on the TV canvas. Its pairing pane shows what the account service
// given with --backend answers: no service at all shows the network failure; a service that
// never answers the registration keeps the code being made; one that registers the code and
// is never claimed shows the QR code; a claim whose redeeming never answers shows it being
// redeemed; the walk's fake backend (a claim at the second poll) ends signed in.
AppFrame {
    tvMode: AppContext.tvMode
    TvLoginScreen {
        anchors.fill: parent
    }
}
