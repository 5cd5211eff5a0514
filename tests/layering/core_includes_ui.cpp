// Compiled with the core library's include path by a test that expects it to fail: the
// core cannot reach the UI layer's headers.
#include "widgets/theme.h"
