#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zelk::testing {

// The name of the calling thread; empty when it has none.
std::wstring current_thread_name();
// The threads of this process whose names begin with `prefix`, by their names (sorted).
std::vector<std::wstring> thread_names_starting_with(const std::wstring& prefix);
// Waits until every thread of this process whose name begins with `prefix` has ended,
// through the threads' own handles; false when one is still running after `timeout`.
bool wait_for_threads_to_end(const std::wstring& prefix, std::chrono::milliseconds timeout);

} // namespace zelk::testing
