import QtQuick
import Tivalo

// The root view of a guest: the launch intro, then the auth gate's profile picker.
TivaloApp {}
