#pragma once

// Answers the shell's dialogs (its confirmations) that appear while a test drives a list.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelk::testing {

inline std::wstring class_of(HWND window) {
    wchar_t name[64]{};
    ::GetClassNameW(window, name, 64);
    return name;
}

// A visible dialog of this process that a thread other than the UI thread shows (the
// shell's), or null.
inline HWND shell_dialog(DWORD ui_thread) {
    struct Search {
        DWORD ui_thread;
        HWND found = nullptr;
    } search{ui_thread};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD process = 0;
            const DWORD thread = ::GetWindowThreadProcessId(window, &process);
            if (process != ::GetCurrentProcessId() || thread == s.ui_thread || !::IsWindowVisible(window) ||
                class_of(window) != L"#32770")
                return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Answers every shell dialog with `button` (IDYES or IDNO; OK where it has neither), after
// running `before` once for each.
class ShellDialogAnswerer {
public:
    ShellDialogAnswerer(DWORD ui_thread, int button, std::function<void()> before)
        : thread_([this, ui_thread, button, before = std::move(before)] {
              HWND last = nullptr;
              while (!stop_) {
                  HWND dialog = shell_dialog(ui_thread);
                  if (dialog && dialog != last) {
                      last = dialog;
                      wchar_t text[512]{};
                      ::GetWindowTextW(dialog, text, 512);
                      {
                          const std::lock_guard lock(mutex_);
                          titles_.push_back(text);
                      }
                      if (before)
                          before();
                      if (HWND answer = ::GetDlgItem(dialog, button))
                          ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                                         reinterpret_cast<LPARAM>(answer));
                      else
                          ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~ShellDialogAnswerer() {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::wstring> titles() const {
        const std::lock_guard lock(mutex_);
        return titles_;
    }

private:
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::wstring> titles_;
    std::thread thread_;
};

} // namespace zelk::testing
