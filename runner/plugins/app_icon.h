#pragma once

class QIcon;

// The program's icon, the brand mark on its red tile, at the hicolor theme's sizes (16 to
// 512 pixels) from the program's resources; the desktop file names the same icon.
QIcon applicationIcon();
