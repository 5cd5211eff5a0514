import QtQuick
import Tivalo

// The main dashboard of a guest whose playlist the context loads (tivalo_preview --playlist).
MainDashboard {}
