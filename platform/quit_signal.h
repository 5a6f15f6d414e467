// The request to end the program that a signal makes (SIGTERM, SIGHUP,
// SIGINT), the self-pipe that wakes every wait when it comes, and the waits
// on a pipe or a child program that give way to it.
//
// The devices install the handlers and end the program at their next wait
// (InputClosed); a wait on a printer pipe or a child program also polls the
// self-pipe, so a command that never reads or never ends cannot hold the
// program past the signal. main() ends with ExitStatus(): 128 + the signal.
#pragma once

#include <sys/types.h>

namespace vwk::quit {

// Creates the self-pipe (once per process; later calls do nothing).
void Open();
// Async-signal-safe: records the signal (the first one counts) and wakes
// every wait.
void Note(int sig);
// Async-signal-safe: wakes the waits without a request (resize, resume).
void Wake();
// Read end of the self-pipe, for poll(); -1 before Open().
int WakeFd();
// Empties the self-pipe.
void Drain();
// The signal that asked the program to end; 0 when none came.
int Requested();
// 128 + the signal when one asked the program to end, else `status`.
int ExitStatus(int status);
// Handlers for SIGTERM, SIGHUP and SIGINT that only Note() the signal; a
// second one ends the program at once with the signal's default action.
// Remove() puts the default actions back.
void InstallHandlers();
void RemoveHandlers();

// Blocks until `fd` takes output or a quit request comes; false on the
// request. Wake-ups without a request are drained and waited through.
bool WaitWritable(int fd);

// Blocks for `seconds` or until a quit request comes; false on the request.
bool Sleep(double seconds);

// Waits for a child program to end and returns its status as a shell shows
// it (exit code, or 128 + the signal that ended it; -1 when it cannot be
// waited for). On a quit request the child gets the same signal, then
// SIGKILL when it has not ended within `graceSeconds`, and is reaped.
int WaitChild(pid_t pid, double graceSeconds);

}  // namespace vwk::quit
