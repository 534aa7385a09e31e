#pragma once

// Lives on the UI thread: every function runs the calling thread's messages.

#include <chrono>
#include <functional>

#include <windows.h>

namespace zelk::ui {

// Runs the calling thread's message loop until WM_QUIT and returns its exit code.
// Dialog keys (Tab, Enter, Escape, the default button) go to the Form that holds
// the focus.
int run_message_loop();

// Runs messages until `done` holds or `timeout` has passed; returns done(). For
// tests and for waits that must keep the thread's windows alive. Stops early at
// WM_QUIT, which it leaves in the queue for the outer loop.
bool pump_messages_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Runs the messages already queued, without waiting; stops at WM_QUIT and leaves it
// in the queue.
void pump_pending_messages();

// Translates and dispatches one message, giving the dialog keys to its Form first.
void dispatch_message(MSG& message);

} // namespace zelk::ui
