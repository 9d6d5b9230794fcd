// The fatal-signal report: the signal number and a backtrace on standard
// error, then exit status 1. Only async-signal-safe calls run in the handler.
#pragma once

void vxlserver_trap_signals();
void vxlserver_signal_handler(int signo);
void vxlserver_signal_emptyhandler(int signo);
