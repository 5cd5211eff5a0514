#pragma once

// The text scale factors the layouts are made for: larger system text is applied as 1.3,
// smaller as 1.0, and a non-finite factor as 1.0.
double clampTextScale(double platformFactor);

// What the desktop asks for on top of the screen's device scaling: the primary screen's
// logical dots per inch against the 96 of an unscaled desktop. 1.0 without a screen.
double platformTextScale();
