#pragma once

// Registers the typefaces bundled into the application (Inter for text, Outfit for
// titles, Material Icons for the views' icons, Material Symbols Rounded for the avatars) with Qt's font database, once per process. Fonts are never
// fetched at run time. Returns false when one of them could not be read.
bool registerBrandFonts();
