#pragma once

// Registers the typefaces bundled into the application (Inter for text, Outfit for
// titles, Material Icons for the views' icons, Material Symbols Rounded for the avatars) with Qt's font database, once per process. Fonts are never
// fetched at run time. The body face becomes the application's default font, so text
// that names no family is drawn in it. Returns false when one of them could not be read.
bool registerBrandFonts();
