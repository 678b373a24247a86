// The end of a program as a session ends it: its modal loops ended and its main windows closed as
// by their close buttons. SIGTERM and SIGINT (a Linux session's logout, shutdown or kill, and
// Ctrl+C) end a program with windows this way, so that it saves what it must and returns from
// its message loop with its own exit code; the timed end and the SDL presenter's close ask the
// same. Not part of Windows.
#pragma once

namespace platform::screen {

// Ends every open message box and file dialog (each with its cancel answer), then posts WM_CLOSE
// to every top-level window that no other window owns, shown or hidden (a main window may be
// hidden behind a splash still, or in favour of a full-screen window). Any thread. False when
// there was no such window.
bool CloseApplication();

// From the first call on (made when the first top-level window is created), SIGTERM and SIGINT
// close the application: a handler writes the signal to a pipe, and a thread of the layer that
// waits on it calls CloseApplication, never the handler. A signal that finds no window to close
// before any was closed does what it did before (the default action ends the process). Once a
// signal has closed the application, a further SIGTERM or SIGINT ends the process at once with
// exit status 128 + the signal number, running no exit handlers, so that a program whose
// user-interface thread is stuck can still be ended. A signal that the process ignored or handled
// itself at that first call is left alone.
void WatchSessionEnd();

}  // namespace platform::screen
