import QtQuick
import Tivalo

// The bare page of a start that failed before the stores (window, data folder, account
// service), in Turkish.
StartupErrorPage {
    message: "Tivalo başlatılamadı. Hiçbir dosya değiştirilmedi. Uygulamayı yeniden başlatın. Sorun sürerse destekle iletişime geçin."
}
