#include "shell/clipboard_files.h"

#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "core/contract.h"
#include "core/shell_exception.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "filesystem/exact_path.h"
#include "filesystem/find_file_data.h"
#include "shell/com_task.h"
#include "shell/context_menu.h"
#include "shell/file_operations.h"
#include "shell/shell_id_list.h"
#include "toolkit/data_object.h"

namespace zelk {

namespace {

bool valid_files(std::uint8_t effect, std::size_t count) {
    return ZELK_PRECONDITION(effect == 1 || effect == 2) && ZELK_PRECONDITION(count > 0);
}

// A name that the plain text would change goes in its "\\?\" form, which readers take
// exactly (get_files_from_data_object too).
std::vector<std::wstring> path_texts(const std::vector<AbsolutePath>& files) {
    std::vector<std::wstring> texts;
    texts.reserve(files.size());
    for (const AbsolutePath& file : files)
        texts.push_back(plain_form_changes_name(file) ? verbatim_path(file) : file.get_path());
    return texts;
}

// The shell parses plain paths of at most 260 characters, and parses a name ending in a
// dot or blank as the one without: such files get no "Shell IDList Array" (which would
// name other files, or none), only the exact texts.
bool shell_can_name(const std::vector<AbsolutePath>& files) {
    for (const AbsolutePath& file : files)
        if (needs_verbatim_form(file))
            return false;
    return true;
}

ui::DataFormat drop_effect_format(std::uint8_t effect) {
    return {ui::clipboard_format(L"Preferred DropEffect"), {effect, 0, 0, 0}};
}

// The formats every file data object has, after the ones given.
ComPtr<IDataObject> file_data_object(std::vector<ui::DataFormat> formats, std::uint8_t effect,
                                     const std::vector<AbsolutePath>& files) {
    formats.push_back(ui::file_drop_format(path_texts(files)));
    formats.push_back(drop_effect_format(effect));
    formats.push_back(ui::unicode_text_format(quote_files(files)));
    auto object = ui::make_data_object(std::move(formats));
    ZELK_POSTCONDITION(object);
    return object;
}

void put_on_clipboard(const ComPtr<IDataObject>& object) {
    if (!object)
        return;
    try {
        ui::set_clipboard(*object.get());
    } catch (const ui::ClipboardError&) {
        throw ShellException(ShellException::clipboard_failed);
    }
}

ComPtr<IDataObject> clipboard_object() {
    try {
        return ui::get_clipboard();
    } catch (const ui::ClipboardError&) {
        throw ShellException(ShellException::clipboard_failed);
    }
}

// Formats whose presence hands a simple paste to the shell: file contents without
// files, or files.
bool clipboard_holds_shell_files() {
    try {
        return ui::clipboard_has_any_format({ui::clipboard_format(L"FileGroupDescriptorW"),
                                             ui::clipboard_format(L"FileGroupDescriptor"),
                                             ui::clipboard_format(L"FileContents"), CF_HDROP});
    } catch (const ui::ClipboardError&) {
        throw ShellException(ShellException::clipboard_failed);
    }
}

// The texts of a file drop that are valid absolute paths, in order.
std::vector<AbsolutePath> files_of_texts(const std::vector<std::wstring>& texts) {
    std::vector<AbsolutePath> files;
    files.reserve(texts.size());
    for (const std::wstring& text : texts)
        if (auto path = path_from_exact_text(text))
            files.push_back(std::move(*path));
    return files;
}

// What the clipboard holds for a paste, read once when the user pastes: a later cut or
// copy changes nothing of a paste already started. The file-drop block is copied on the
// UI thread; its thousands of paths are made on the paste's thread.
struct ClipboardFiles {
    // None when the clipboard holds no file drop.
    std::shared_ptr<const ui::HeldFormat> drop_block;
    // 1 (copy, also when the clipboard names none) or 2 (move).
    std::uint8_t effect = 1;

    std::vector<AbsolutePath> files() const {
        return drop_block ? files_of_texts(ui::parse_file_drop(drop_block->bytes())) : std::vector<AbsolutePath>{};
    }
};

ClipboardFiles clipboard_files() {
    const auto object = clipboard_object();
    ClipboardFiles taken{ui::hold_format(*object.get(), CF_HDROP), get_preferred_drop_effect(object.get())};
    if (taken.effect == 0)
        taken.effect = 1;
    return taken;
}

// The stems of the names a paste of `files` would make ("a" of "a.txt", also in
// "a - Copy.txt"), lower case; none (every entry counts) for a root, and for many files,
// where matching each entry against each stem would cost more than the paste.
std::vector<std::wstring> pasted_stems(const std::vector<AbsolutePath>& files) {
    std::vector<std::wstring> stems;
    if (files.size() > 64)
        return stems;
    for (const AbsolutePath& file : files) {
        // A root's entries have any names.
        if (file.is_root())
            return {};
        const std::wstring name = file.get_file_name().get_name();
        const auto dot = name.rfind(L'.');
        stems.push_back(lower_string(dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot)));
    }
    return stems;
}

// Shows a failure of a task on the UI thread.
void report_failure(const PasteReply& reply, std::exception_ptr failure) {
    if (reply.post && reply.report)
        reply.post([report = reply.report, failure] { report(failure); });
}

// The entries of a directory as far as a paste changes them: those named after what is
// pasted (all when that is unknown), so another program's changes to other entries do
// not count.
using DirectoryState = std::vector<std::tuple<std::wstring, std::uint64_t, std::uint64_t>>;
DirectoryState directory_state(const AbsolutePath& directory, const std::vector<std::wstring>& stems) {
    DirectoryState state;
    const DirectoryContents contents = directory_contents(directory);
    for (const FindFileData& entry : contents.entries()) {
        const std::wstring name = lower_string(entry.name.get_name());
        if (stems.empty() || std::any_of(stems.begin(), stems.end(), [&](const std::wstring& stem) {
                return name.find(stem) != std::wstring::npos;
            }))
            state.emplace_back(entry.name.get_name(), entry.size, entry.last_write_time);
    }
    std::sort(state.begin(), state.end());
    return state;
}

// The shell's "paste" verb on a thread of its own. Only a verb that failed without
// changing the directory hands over to the program's own paste of the files taken when
// the user pasted, on the same thread: after a part was pasted, a second paste would
// copy those files again.
void shell_paste(const AbsolutePath& directory, ClipboardFiles taken, const PasteReply& reply) {
    run_COM_task([directory, reply, taken = std::move(taken)] {
        const std::vector<AbsolutePath> files = taken.files();
        const std::vector<std::wstring> stems = pasted_stems(files);
        const DirectoryState before = directory_state(directory, stems);
        try {
            invoke_directory_paste(directory);
        } catch (const ShellException&) {
            if (directory_state(directory, stems) != before) {
                report_failure(reply, std::current_exception());
                return;
            }
            if (files.empty()) {
                report_failure(reply, std::make_exception_ptr(ShellException(ShellException::no_files_in_clipboard)));
                return;
            }
            paste_files_on_this_thread(directory, files, taken.effect, false, reply);
        }
    });
}

} // namespace

void paste_files_from_clipboard(const AbsolutePath& directory, bool autorename, const PasteReply& reply) {
    ClipboardFiles taken = clipboard_files();
    if (!autorename && clipboard_holds_shell_files()) {
        shell_paste(directory, std::move(taken), reply);
        return;
    }
    if (!taken.drop_block)
        throw ShellException(ShellException::no_files_in_clipboard);
    run_COM_task([directory, autorename, reply, taken = std::move(taken)] {
        const std::vector<AbsolutePath> files = taken.files();
        if (files.empty()) {
            report_failure(reply, std::make_exception_ptr(ShellException(ShellException::no_files_in_clipboard)));
            return;
        }
        paste_files_on_this_thread(directory, files, taken.effect, autorename, reply);
    });
}

ComPtr<IDataObject> files_to_data_object(std::uint8_t effect, const std::vector<AbsolutePath>& files) {
    if (!valid_files(effect, files.size()))
        return {};
    std::vector<ui::DataFormat> formats;
    if (shell_can_name(files))
        formats.push_back({ui::clipboard_format(L"Shell IDList Array"), create_cida(files)});
    return file_data_object(std::move(formats), effect, files);
}

ComPtr<IDataObject> different_files_to_data_object(std::uint8_t effect, const std::vector<AbsolutePath>& files) {
    if (!valid_files(effect, files.size()))
        return {};
    return file_data_object({}, effect, files);
}

void copy_files_to_clipboard(const std::vector<AbsolutePath>& files, std::uint8_t effect) {
    put_on_clipboard(files_to_data_object(effect, files));
}

void copy_different_files_to_clipboard(const std::vector<AbsolutePath>& files, std::uint8_t effect) {
    put_on_clipboard(different_files_to_data_object(effect, files));
}

std::wstring quote_files(const std::vector<AbsolutePath>& files) {
    if (!ZELK_PRECONDITION(!files.empty()))
        return {};
    return quote_string_files(path_texts(files));
}

std::wstring quote_string_files(const std::vector<std::wstring>& files) {
    if (!ZELK_PRECONDITION(!files.empty()))
        return {};
    std::wstring text;
    for (const std::wstring& file : files) {
        if (!text.empty())
            text += L' ';
        text += quote(file);
    }
    return text;
}

std::vector<AbsolutePath> get_files_from_data_object(IDataObject* object) {
    if (!object)
        return {};
    return files_of_texts(ui::get_file_drop(*object));
}

std::shared_ptr<const ui::HeldFormat> get_file_drop_block(IDataObject* object) {
    if (!object)
        return nullptr;
    return ui::hold_format(*object, CF_HDROP);
}

std::vector<AbsolutePath> files_outside(std::vector<AbsolutePath> files, const AbsolutePath& target) {
    // The shell refuses to copy a folder into itself, and a file onto itself.
    std::erase_if(files, [&](const AbsolutePath& file) { return !file.is_root() && file.get_directory() == target; });
    return files;
}

std::vector<AbsolutePath> files_dropped_into(std::span<const std::uint8_t> block, const AbsolutePath& target) {
    return files_outside(files_of_texts(ui::parse_file_drop(block)), target);
}

void paste_file_drop_threaded(const AbsolutePath& target, std::shared_ptr<const ui::HeldFormat> block,
                              std::uint8_t effect, const PasteReply& reply) {
    if (!block)
        return;
    run_COM_task([target, block = std::move(block), effect, reply]() mutable {
        const std::vector<AbsolutePath> files = files_dropped_into(block->bytes(), target);
        // The drag's data goes now, not after a long paste.
        block.reset();
        if (!files.empty())
            paste_files_on_this_thread(target, files, effect, false, reply);
    });
}

std::uint8_t get_preferred_drop_effect(IDataObject* object) {
    if (!object)
        return 0;
    const auto bytes = ui::get_format_bytes(*object, ui::clipboard_format(L"Preferred DropEffect"));
    if (!bytes || bytes->empty())
        return 0;
    const std::uint8_t first = bytes->front();
    if (first & DROPEFFECT_COPY)
        return 1;
    if (first & DROPEFFECT_MOVE)
        return 2;
    return 0;
}

} // namespace zelk
