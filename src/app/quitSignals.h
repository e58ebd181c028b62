#pragma once

#include <functional>

class QObject;

// The signals that ask a process to end (SIGTERM from a desktop logout, `systemctl --user stop`
// or `kill`; SIGINT from a terminal; SIGHUP when the terminal goes) end the program the ordinary
// way, through its event loop: the core is stopped, the settings written and owed removals
// written again, as at any quit.
namespace QuitSignals {

// From here until install() has set up their handling, those signals wait on this thread, the
// program's only one yet: one that comes meanwhile is acted on then, the ordinary way, instead
// of ending the program by its default action in the middle of a write. Called before the
// program's first write. Those its starter held back stay held.
void hold();

// From here on, each of those signals calls quit from the event loop, while context lives. The
// handler itself only writes a byte to a pipe the loop watches. A signal the process was started
// with ignored stays ignored, and a second SIGTERM or SIGINT ends the process at once, as it
// would without the handlers. False, with a warning, when the pipe or a handler could not be set
// up (the signal then ends the process as before). Either way what hold() held is let through.
bool install(QObject *context, std::function<void()> quit);

} // namespace QuitSignals
