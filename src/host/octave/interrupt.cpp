// SPDX-License-Identifier: GPL-3.0-or-later
// Octave's signal handler only notes a signal (octave_signal_caught) and
// leaves it to the interpreter; handling a pending SIGINT raises
// octave::interrupt_exception. The call handles it here, takes the interrupt
// for itself and clears Octave's interrupt state as the interpreter does
// after an interrupt, so that the call's error is the only thing the session
// sees and the next command runs normally.
#include "host/interrupt.h"

#include <octave/octave-config.h>
#include <octave/quit.h>

bool host_interrupt_pending() {
  if (octave_signal_caught == 0 && octave_interrupt_state <= 0) return false;
  bool interrupted = octave_interrupt_state > 0;
  if (octave_signal_caught != 0) {
    octave_signal_caught = 0;
    try {
      octave_handle_signal();
    } catch (...) {  // octave::interrupt_exception, or any other way out Octave chose
      interrupted = true;
    }
  }
  if (interrupted) octave_interrupt_state = 0;
  return interrupted;
}
