#pragma once

// The look every QML engine of the process draws with: the bundled typefaces, the dark
// palette of the controls that draw themselves, and the Quick Controls style (Material,
// dark, with the theme's accent) in place of the one Qt would pick for the platform. The
// program, the preview tool, the view tests and the view benches call it once after the
// application object exists and before an engine loads its first QML file, so what is
// tested and shot is what users see. Returns false when a bundled typeface could not be read.
bool applyApplicationLook();
