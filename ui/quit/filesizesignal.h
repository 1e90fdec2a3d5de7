// A write past the file-size limit (a shell's "ulimit -f", a batch system's job limit) fails with
// EFBIG, "File too large", as a write to a full disk fails: every writer says so and keeps what
// it had. The signal the kernel sends with it would end the program on the spot instead. Both
// programs use it.
#pragma once

// Main thread, first thing: SIGXFSZ is ignored from now on.
void IgnoreFileSizeSignal();
