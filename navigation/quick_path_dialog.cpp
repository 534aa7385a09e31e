/*
 * Keeps the quick path histories in one process-wide map from key to paths, guarded by one mutex,
 * and builds the dialog from a label, a combo box and two buttons. The constructor fills the combo
 * box from the key's history, hooks text changes to a check that enables the accept button only
 * for a valid trimmed path, then sets the initial text, which runs that check once. Accepting
 * checks again, stores the path, puts it at the front of the history and closes with ok; cancel
 * closes without touching the history.
 */
#include "navigation/quick_path_dialog.h"

#include <map>
#include <mutex>

#include "core/string_helper.h"
#include "core/ui_strings.h"

namespace zelk {
namespace {

std::mutex history_mutex;
// A function-local static, built on first use; every access goes through history_mutex.
std::map<std::wstring, std::vector<AbsolutePath>>& histories() {
    static std::map<std::wstring, std::vector<AbsolutePath>> map;
    return map;
}

// Strips white space from both ends: "  C:\x  " gives "C:\x".
std::wstring trimmed(std::wstring text) {
    while (!text.empty() && iswspace(text.back()))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && iswspace(text[start]))
        ++start;
    return text.substr(start);
}

} // namespace

std::vector<AbsolutePath> QuickPathHistory::get(const std::wstring& key) {
    std::lock_guard lock(history_mutex);
    const auto found = histories().find(key);
    // A copy is returned, so the caller keeps nothing that points into the shared map.
    return found == histories().end() ? std::vector<AbsolutePath>{} : found->second;
}

void QuickPathHistory::add(const std::wstring& key, const AbsolutePath& path) {
    std::lock_guard lock(history_mutex);
    auto& entries = histories()[key];
    // Any equal entry is removed before the insert at the front, so each path appears once.
    // Example: [B, A, C] plus A gives [A, B, C]; a 21st entry drops the oldest.
    std::erase_if(entries, [&](const AbsolutePath& entry) { return entry == path; });
    entries.insert(entries.begin(), path);
    if (entries.size() > max_entries)
        entries.erase(entries.begin() + max_entries, entries.end());
}

void QuickPathHistory::clear() {
    std::lock_guard lock(history_mutex);
    histories().clear();
}

QuickPathDialog::QuickPathDialog(const std::optional<AbsolutePath>& initial_directory, const std::wstring& caption,
                                 const std::wstring& accept_text, std::wstring history_key,
                                 const UIStrings& strings, HWND owner)
    : ui::Form(UIStrings::make_title(caption), SIZE{460, 90}, owner),
      history_key_(std::move(history_key)),
      label_(*this, caption, RECT{10, 10, 450, 26}),
      path_box_(*this, RECT{10, 28, 450, 52}),
      accept_(*this, accept_text, RECT{270, 60, 355, 84}),
      cancel_(*this, strings.cancel(), RECT{365, 60, 450, 84}) {
    std::vector<std::wstring> offered;
    for (const auto& path : QuickPathHistory::get(history_key_))
        offered.push_back(path.get_path());
    path_box_.set_items(offered);
    // Hooked before set_text, which raises on_text_changed, so the accept button's state fits the
    // initial text.
    path_box_.on_text_changed = [this] { text_changed(); };
    path_box_.set_text(initial_directory ? initial_directory->get_path() : std::wstring());
    accept_.on_click = [this] { accept(); };
    cancel_.on_click = [this] { set_dialog_result(ui::DialogResult::cancel); };
    set_default_button(&accept_);
    set_cancel_button(&cancel_);
    ::SetFocus(path_box_.handle());
}

QuickPathDialog::~QuickPathDialog() = default;

// Reads the enabled state that text_changed last set rather than checking the text again.
bool QuickPathDialog::can_accept() const { return ::IsWindowEnabled(accept_.handle()) != FALSE; }

void QuickPathDialog::text_changed() {
    ::EnableWindow(accept_.handle(), AbsolutePath::is_valid(trimmed(path_box_.text())));
}

void QuickPathDialog::accept() {
    const auto text = trimmed(path_box_.text());
    // Checked again so an invalid text is never stored, whatever triggered the click.
    if (!AbsolutePath::is_valid(text))
        return;
    path_ = AbsolutePath(text);
    QuickPathHistory::add(history_key_, *path_);
    set_dialog_result(ui::DialogResult::ok);
}

} // namespace zelk
