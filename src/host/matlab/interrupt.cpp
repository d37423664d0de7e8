// SPDX-License-Identifier: GPL-3.0-or-later
// MATLAB: utIsInterruptPending, from MATLAB's libut, tells compiled code that
// Ctrl-C was pressed. It is undocumented (though long known) and declared in
// no public header, so it is declared here; link with -lut. Untested: there
// is no MATLAB on the machines this project is built and tested on.
#include "host/interrupt.h"

extern "C" bool utIsInterruptPending(void);

bool host_interrupt_pending() { return utIsInterruptPending(); }
