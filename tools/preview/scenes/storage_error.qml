import QtQuick
import Tivalo

// The bare page of stores that cannot be opened, with the folder and the kind of failure.
StartupErrorPage {
    message: "Your data could not be opened safely. No files were deleted. Unlock your device and restart the app. Contact support if the problem persists."
    details: "Data folder: /home/ada/.local/share/tivalo/tivalo\nProblem: the data folder, a data file or the device key is missing."
}
