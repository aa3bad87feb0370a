#pragma once
// X errors that the SDL event loop provokes on its own and that must not end the program.
//
// While it waits for events SDL names a window of the program to wake it, and an event queued meanwhile
// sends that window a message through a second connection to the X server. When the window is destroyed
// on the main connection just then (a menu closed by a key), a loaded X server may read the destruction
// first: the message then fails with BadWindow, and Xlib's default handler ends the program. That one
// error is harmless (the wake-up had no one left to wake) and is let pass; every other error goes on to
// the handler that was installed before.
namespace kx::platform {

// Puts the filter in front of the current X error handler; calling it again keeps one filter in front.
// The SDL back end calls it before SDL starts, so that SDL, which hands errors on to the handler it
// found and puts that one back before it closes its connections, keeps the filter to the end.
void FilterStaleWakeupErrors();

}  // namespace kx::platform
