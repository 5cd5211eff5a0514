#pragma once

// Milliseconds since this process started, by the kernel's start time of the process
// (/proc/self/stat, in clock ticks since boot) against the boot-time clock; -1 when the
// start time cannot be read. The ticks are 10 ms on most kernels: so is the figure's grain.
double millisecondsSinceProcessStart();
