// SPDX-License-Identifier: GPL-3.0-or-later
// The host's answer to "has the user asked the running call to stop?"
// (Ctrl-C). Each host layer implements it; the front ends hand it to the
// engine as its interrupt hook. Called on the host's main thread only. Once
// it has answered true the interrupt belongs to the call, which ends through
// the error channel.
#pragma once

bool host_interrupt_pending();
