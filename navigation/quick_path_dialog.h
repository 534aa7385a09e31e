#pragma once

// Lives on the UI thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "navigation/dialog_controls.h"
#include "toolkit/button.h"
#include "toolkit/form.h"

namespace zelk {

class UIStrings;

// The directories chosen in quick path dialogs, per history key, most recent first,
// for the life of the program.
class QuickPathHistory {
public:
    static constexpr size_t max_entries = 20;
    static std::vector<AbsolutePath> get(const std::wstring& key);
    // Moves the path to the front (compared case-insensitively).
    static void add(const std::wstring& key, const AbsolutePath& path);
    static void clear();
};

// A modal dialog in which the user types a target directory or picks one from the
// history stored under its key. The accept button is enabled while the text is an
// absolute path; accepting records the path in the history.
class QuickPathDialog final : public ui::Form {
public:
    QuickPathDialog(const std::optional<AbsolutePath>& initial_directory, const std::wstring& caption,
                    const std::wstring& accept_text, std::wstring history_key, const UIStrings& strings,
                    HWND owner = nullptr);
    ~QuickPathDialog() override;

    // The chosen directory once the dialog was closed with its accept button.
    std::optional<AbsolutePath> get_path() const { return path_; }

    // The controls, for tests.
    ui::ComboBox& path_box() { return path_box_; }
    ui::Button& accept_button() { return accept_; }
    ui::Button& cancel_button() { return cancel_; }
    bool can_accept() const;

private:
    void text_changed();
    void accept();

    std::wstring history_key_;
    std::optional<AbsolutePath> path_;
    ui::Label label_;
    ui::ComboBox path_box_;
    ui::Button accept_;
    ui::Button cancel_;
};

} // namespace zelk
