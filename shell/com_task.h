#pragma once

// Any thread may start tasks and wait for them.

#include <chrono>
#include <functional>

namespace zelk {

// Runs `task` once on a new thread of its own in a single-threaded COM apartment and
// returns at once; nothing is reported back. An exception escaping the task goes to
// the "Thread" report. The task must not wait for the thread that started it.
void run_COM_task(std::function<void()> task);

// Blocks until every task started by run_COM_task has finished: the program calls it
// before it ends, so that a copy or move is never cut off half done. A task that
// calls it waits for itself for ever.
void wait_for_COM_tasks();
// The same with a bound; false when tasks were still running at the end of it.
bool wait_for_COM_tasks(std::chrono::milliseconds timeout);
// The same while dispatching the calling thread's messages, for the UI thread: a task
// may need it (a call into the clipboard's data object, a message to a window).
// Posted quit messages are kept for the caller's loop.
bool wait_for_COM_tasks_dispatching(std::chrono::milliseconds timeout);

} // namespace zelk
