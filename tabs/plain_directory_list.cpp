/*
 * Implements a synchronous ITabList. The constructor checks that the directory can be listed,
 * builds a list view and fills it from directory_contents, with directories first and each group
 * sorted by case-insensitive name. Activating a row or pressing Backspace leads to
 * change_directory. When the list is fixed, that asks the host for a new tab; otherwise it refills
 * the list in place and calls host_.update() so the page refreshes its title. Shell icons are
 * fetched once per extension and cached in icons_ as image-list indices, with -1 kept for an icon
 * that could not be made.
 */
#include "tabs/plain_directory_list.h"

#include <shellapi.h>

#include <algorithm>

#include "core/contract.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/ui_strings.h"
#include "filelist/columns_manager.h"
#include "filelist/local_date_time.h"
#include "filesystem/find_file_data.h"
#include "shell/shell_icon_extraction.h"
#include "shell/unique_handles.h"
#include "toolkit/win32_list_view.h"

namespace zelk {

namespace {

// This key cannot clash with an extension key, which always starts with '.', or with the empty key
// used for files without an extension.
constexpr const wchar_t* directory_icon_key = L"\\";

// Throws SystemError unless the path names a readable directory.
void ensure_readable_directory(const AbsolutePath& directory) {
    // Root paths get only "*" appended; other paths get a separator and "*".
    const std::wstring pattern = directory.is_root() ? directory.get_path() + L"*" : directory.get_path() + L"\\*";
    WIN32_FIND_DATAW data{};
    // Only whether a listing can be opened is tested. The handle is closed straight away.
    HANDLE find = ::FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // An empty root answers "no more files"; every directory else lists "." at least.
        if (error == ERROR_FILE_NOT_FOUND && directory.is_root())
            return;
        throw_system_error(error);
    }
    ::FindClose(find);
}

FileParameters parameters_of(const FindFileData& entry, const PresentationParameters& view) {
    FileParameters parameters;
    // Times are converted only when the view has a time column.
    if (contains_time(view))
        parameters.time = FileParameters::Time{try_local_time_from_file_time(entry.last_write_time),
                                               try_local_time_from_file_time(entry.last_access_time),
                                               try_local_time_from_file_time(entry.creation_time)};
    // Directories get no size, so fill leaves their size cells empty. Both size fields take the
    // find entry's size, and the finished state means nothing is left to compute.
    if (contains_size(view) && !entry.attributes.is_directory()) {
        FileParameters::Size size;
        size.size = size.size_on_disk = entry.size;
        size.state = SIZE_LOADING_FINISHED;
        parameters.size = size;
    }
    return parameters;
}

ui::ColumnAlignment alignment_of(const BaseColumnInfo& column) {
    switch (column.get_alignment()) {
    case ColumnAlignment::right:
        return ui::ColumnAlignment::right;
    case ColumnAlignment::center:
        return ui::ColumnAlignment::center;
    // Any other alignment is shown left-aligned.
    default:
        return ui::ColumnAlignment::left;
    }
}

} // namespace

PlainDirectoryList::PlainDirectoryList(ui::Window& parent, const RECT& bounds, const TabListArguments& arguments,
                                       ITabListHost& host, const ColumnsManager& columns,
                                       const UIStrings& strings)
    : host_(host), columns_(columns), strings_(strings), path_(arguments.path), view_(arguments.view), values_(arguments.values),
      fixed_(arguments.fixed), monitoring_(arguments.monitoring) {
    ZELK_PRECONDITION(view_ != nullptr);
    // This runs before any control exists. An unreadable directory therefore throws SystemError
    // out of the constructor, no page is made, and TabManager shows the message as the "New tab"
    // warning.
    ensure_readable_directory(path_);
    control_ = std::make_unique<ui::ListView>(parent, bounds);
    // The callbacks capture this. That is safe because control_ is owned by this list and is
    // destroyed with it.
    control_->on_item_activate = [this](int row) { activate(row); };
    control_->on_key_down = [this](WORD key) {
        if (key == VK_BACK)
            browse_to_parent();
    };
    // file_to_select puts the cursor on that entry when the entry lies directly in path_.
    fill(path_, arguments.file_to_select);
}

PlainDirectoryList::~PlainDirectoryList() = default;

TabListFactory PlainDirectoryList::factory(const ColumnsManager& columns, const UIStrings& strings) {
    // columns and strings are captured by reference, which is why they must outlive every list the
    // factory makes.
    return [&columns, &strings](ui::Window& parent, const RECT& bounds, const TabListArguments& arguments,
                      ITabListHost& host) -> std::unique_ptr<ITabList> {
        return std::make_unique<PlainDirectoryList>(parent, bounds, arguments, host, columns, strings);
    };
}

HWND PlainDirectoryList::handle() const { return control_ ? control_->handle() : nullptr; }

// Only sets the flag. change_directory does nothing afterwards, but the control stays until the
// list is destroyed.
void PlainDirectoryList::close() { closed_ = true; }

void PlainDirectoryList::change_directory(const AbsolutePath& path) {
    if (closed_)
        return;
    if (fixed_) {
        std::optional<AbsolutePath> select;
        // A fixed list never moves; the directory opens in a new, unfixed tab instead. When the
        // target is this directory's parent, as with Backspace, the new tab's cursor lands on the
        // directory just left.
        if (path_.is_parent(path))
            select = path_;
        host_.create_tab(view_, values_, path, false, select);
        return;
    }
    try {
        // The check comes before path_ changes, so a failed change keeps the current listing and
        // path.
        ensure_readable_directory(path);
    } catch (const SystemError& e) {
        host_.show_warning_tooltip(strings_.browse_to_directory(), e.message());
        return;
    }
    const AbsolutePath old = path_;
    path_ = path;
    // Coming up from a subdirectory keeps the cursor on it.
    fill(path_, old.is_parent(path_) ? std::optional<AbsolutePath>(old) : std::nullopt);
    host_.update();
}

void PlainDirectoryList::browse_to_parent() {
    // At a root, nothing happens.
    if (!path_.is_root())
        change_directory(path_.get_directory());
}

void PlainDirectoryList::activate(int row) {
    const std::wstring name = control_->row_text(row);
    // The ".." row goes to the parent instead of being combined with path_.
    if (name == L"..") {
        browse_to_parent();
        return;
    }
    if (!FileName::is_valid(name))
        return;
    const AbsolutePath target = path_.combine(FileName(name));
    // Attributes are read afresh. An entry that is gone or is no longer a directory is ignored,
    // and files are never opened.
    const DWORD attributes = ::GetFileAttributesW(target.get_path().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        change_directory(target);
}

int PlainDirectoryList::icon_of(const std::wstring& name, bool directory) {
    std::wstring key = directory_icon_key;
    if (!directory) {
        const auto dot = name.find_last_of(L'.');
        // The key comes from the last dot. "Report.TXT" and "a.b.txt" share ".txt", and "README"
        // uses the empty key.
        key = dot == std::wstring::npos ? std::wstring() : lower_string(name.substr(dot));
    }
    if (const auto found = icons_.find(key); found != icons_.end())
        return found->second;
    int index = -1;
    SHFILEINFOW info{};
    // With SHGFI_USEFILEATTRIBUTES the shell answers from the name and attributes alone, so
    // "file.txt" stands for every .txt file without that file having to exist.
    const std::wstring probe = directory ? L"folder" : L"file" + key;
    if (::SHGetFileInfoW(probe.c_str(), directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL, &info,
                         sizeof info, SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES) &&
        info.hIcon) {
        // The shell's icon is destroyed when this block ends, whether or not the bitmap conversion
        // succeeds.
        UniqueIcon icon(info.hIcon);
        try {
            const SharedBitmap bitmap = icon_to_bitmap(icon.get());
            if (bitmap)
                index = control_->image_list(ui::ImageListKind::small).add(bitmap.get());
        } catch (const std::exception&) {
            // Shown without an icon.
        }
    }
    // Failures are cached as -1 as well, so the shell is not asked again for that key.
    icons_.emplace(key, index);
    return index;
}

void PlainDirectoryList::fill(const AbsolutePath& directory, const std::optional<AbsolutePath>& file_to_select) {
    // The whole directory is read on the UI thread before any row changes.
    std::vector<FindFileData> entries = directory_contents(directory).entries();
    if (!values_.show_hidden_files)
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const FindFileData& e) { return e.attributes.has(FILE_ATTRIBUTE_HIDDEN); }),
                      entries.end());
    // Given "b.txt", directory "Zeta" and directory "alpha", the order is alpha, Zeta, b.txt.
    std::sort(entries.begin(), entries.end(), [](const FindFileData& a, const FindFileData& b) {
        if (a.attributes.is_directory() != b.attributes.is_directory())
            return a.attributes.is_directory();
        return lowercase_less(a.name.get_name(), b.name.get_name());
    });

    struct Shown {
        ColumnPtr column;
        bool size;
    };
    std::vector<Shown> shown;
    for (ColumnId id : values_.columns) {
        const auto column = static_cast<ColumnsManager::Column>(id);
        // Column ids that the ColumnsManager does not accept are dropped and get no cell.
        if (columns_.is_valid(column))
            shown.push_back({columns_.get_column(column), ColumnsManager::is_size_column(column)});
    }

    ui::ListView& list = *control_;
    // Paired with end_update at the end of the method.
    list.begin_update();
    list.remove_all_rows();
    // Columns are recreated only when their number differs from the name column plus the shown
    // ones.
    if (list.column_count() != static_cast<int>(shown.size()) + 1) {
        list.remove_all_columns();
        list.add_column({L"Name", 250});
        for (const Shown& c : shown)
            list.add_column({c.column->get_list_title(), 130, -1, alignment_of(*c.column)});
    }
    // ".." always takes row 0 below a root and uses the directory icon.
    if (!directory.is_root())
        list.insert_row(list.row_count(), ui::ListRow{L"..", icon_of(L"..", true)});
    std::optional<int> selected;
    for (const FindFileData& entry : entries) {
        ui::ListRow row;
        row.text = entry.name.get_name();
        row.image = icon_of(row.text, entry.attributes.is_directory());
        const FileParameters parameters = parameters_of(entry, values_);
        // Directory sizes are not summed here: their size cells stay empty.
        for (const Shown& c : shown)
            row.subitems.push_back(c.size && !parameters.size ? std::wstring() : c.column->to_string(parameters));
        // The row index is taken before the insert, so it is the new row's index. When ".." is
        // present, the first entry is row 1.
        if (file_to_select && !file_to_select->is_root() && file_to_select->get_directory() == directory &&
            lowercase_equal(file_to_select->get_file_name().get_name(), row.text))
            selected = list.row_count();
        list.insert_row(list.row_count(), row);
    }
    if (selected) {
        list.set_selected(*selected, true);
        list.set_focused(*selected);
        list.ensure_visible(*selected);
    } else if (list.row_count() > 0) {
        list.set_focused(0);
    }
    list.end_update();
}

} // namespace zelk
