/*
 * Lists the file types that the registry offers for creating a new file, and creates files of
 * those types. get_new_file_types walks the extension keys under the given classes root, finds
 * each one's ShellNew key (under its program id first), and turns the first usable value among
 * NullFile, Data, FileName and Command into a creation function. A template named by FileName is
 * looked up in the folder lookups in order, and a command is split into program and arguments,
 * resolved to a full path and started with the new file's path substituted. Registry strings are
 * read with size retries and expanded when their type says so.
 */
#include "shell/create_new_file.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstdint>

#include "core/contract.h"
#include "core/file_name.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/unique_handle.h"
#include "filesystem/file_helper.h"
#include "shell/file_icon.h"

namespace zelk {
namespace {

using UniqueRegKey = UniqueHandle<HKEY, &::RegCloseKey>;
using CreateFunction = std::function<void(const AbsolutePath&)>;

// Returns an empty key on any failure, and callers test the result before using it.
UniqueRegKey open_key(HKEY parent, const std::wstring& name) {
    UniqueRegKey key;
    if (::RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return {};
    return key;
}

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// Any failure to read counts as no value.
std::optional<RegistryValue> read_value(HKEY key, const wchar_t* name) {
    RegistryValue value;
    DWORD size = 0;
    // This first call has no buffer: it only fetches the type and the size in bytes.
    LSTATUS status = ::RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
    // ERROR_MORE_DATA means the value grew between calls and size holds the new length, so the
    // buffer is resized and the read retried; the loop stops after five reads.
    for (int attempt = 0; status == ERROR_SUCCESS || status == ERROR_MORE_DATA; ++attempt) {
        value.data.resize(size);
        status = ::RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size);
        if (status == ERROR_SUCCESS) {
            // size now holds the bytes actually written, which may be fewer than the buffer.
            value.data.resize(size);
            return value;
        }
        if (status != ERROR_MORE_DATA || attempt == 4)
            break;
    }
    return std::nullopt;
}

bool value_exists(HKEY key, const wchar_t* name) {
    // Null type, data and size pointers only test that the value can be read; its content is
    // ignored.
    return ::RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// String values as the registry reader gives them: expandable ones expanded.
std::optional<std::wstring> string_value(const RegistryValue& value) {
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
        return std::nullopt;
    // The bytes are read as UTF-16 and an odd last byte is dropped: 7 bytes give 3 characters.
    std::wstring text(reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / sizeof(wchar_t));
    // A registry string need not end exactly at its size, so it is cut at the first NUL, whether
    // that is the terminator or one inside the text.
    if (const auto end = text.find(L'\0'); end != std::wstring::npos)
        text.resize(end);
    if (value.type == REG_EXPAND_SZ) {
        // This first call returns the needed size in characters, terminator included; 0 means the
        // expansion failed.
        const DWORD needed = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
        if (needed == 0)
            return std::nullopt;
        std::wstring expanded(needed, L'\0');
        if (::ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed) == 0)
            return std::nullopt;
        // Drops the terminator written by the second call and anything after it.
        expanded.resize(expanded.find(L'\0'));
        text = std::move(expanded);
    }
    return text;
}

std::optional<std::wstring> read_string(HKEY key, const wchar_t* name) {
    const auto value = read_value(key, name);
    return value ? string_value(*value) : std::nullopt;
}

bool is_existing_file(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A directory of that name does not count as an existing file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The type's "ShellNew" key: under the extension's program identifier first, else
// directly under the extension.
UniqueRegKey find_sub_shell_new_key(HKEY extension_key) {
    // A null name reads the key's default value, which here names the program identifier; an empty
    // value is skipped.
    if (const auto program_id = read_string(extension_key, nullptr); program_id && !program_id->empty()) {
        if (auto key = open_key(extension_key, *program_id + L"\\ShellNew"))
            return key;
    }
    return open_key(extension_key, L"ShellNew");
}

std::optional<AbsolutePath> path_combine_if_exists(const std::optional<std::wstring>& folder, const FileName& name) {
    // An unset lookup result, or one that is not a valid absolute path, gives no candidate.
    if (!folder || !AbsolutePath::is_valid(*folder))
        return std::nullopt;
    const AbsolutePath candidate = AbsolutePath(*folder).combine(name);
    if (!is_existing_file(candidate.get_path()))
        return std::nullopt;
    return candidate;
}

void create_from_template(const AbsolutePath& path, const FileName& template_name,
                          const std::vector<NewFileSources::FolderLookup>& folders) {
    std::optional<AbsolutePath> found;
    // Folders are tried in order and the first one holding the template wins; an empty lookup is
    // skipped.
    for (const auto& folder : folders) {
        if (folder)
            found = path_combine_if_exists(folder(), template_name);
        if (found)
            break;
    }
    // When no folder holds the template, the failure is reported as file not found.
    if (!found)
        throw_system_error(ERROR_FILE_NOT_FOUND);
    // With bFailIfExists TRUE an existing file at path is never overwritten; the copy fails
    // instead.
    if (!::CopyFileW(found->get_path().c_str(), path.get_path().c_str(), TRUE))
        throw_last_error();
}

// The values are tried in a fixed order and the first usable one decides: NullFile, then Data,
// then FileName, then Command.
std::optional<CreateFunction> find_file_create_method(HKEY shell_new, const NewFileSources& sources) {
    // NullFile counts by its existence alone, whatever its type or data.
    if (value_exists(shell_new, L"NullFile"))
        return [](const AbsolutePath& path) { create_file_with_binary_data(path, {}); };
    if (const auto data = read_value(shell_new, L"Data")) {
        // Binary data is written byte for byte.
        if (data->type == REG_BINARY)
            return [bytes = data->data](const AbsolutePath& path) { create_file_with_binary_data(path, bytes); };
        if (const auto text = string_value(*data)) {
            // String data goes through wstring_to_string, and the file gets those bytes with no
            // terminator.
            const std::string narrow = wstring_to_string(*text);
            return [bytes = std::vector<std::uint8_t>(narrow.begin(), narrow.end())](const AbsolutePath& path) {
                create_file_with_binary_data(path, bytes);
            };
        }
    }
    // A FileName that is not a valid file name falls through to Command.
    if (const auto name = read_string(shell_new, L"FileName"); name && FileName::is_valid(*name)) {
        // The folder lookups are copied into the function and run only when a file is created, not
        // while types are listed.
        return [template_name = FileName(*name), folders = sources.template_folders](const AbsolutePath& path) {
            create_from_template(path, template_name, folders);
        };
    }
    if (const auto command = read_string(shell_new, L"Command"); command && !command->empty()) {
        // When the lowercased command contains this text, create_via_external_app makes an empty
        // file before starting the command.
        const bool create_first = lower_string(*command).find(L"appwiz.cpl,newlinkhere") != std::wstring::npos;
        return [command = *command, create_first](const AbsolutePath& path) {
            create_via_external_app(path, command, create_first);
        };
    }
    return std::nullopt;
}

std::wstring get_file_type_description(const std::wstring& extension) {
    // Longer text is not passed to the shell, and the description is then empty.
    if (extension.size() > MAX_PATH)
        return {};
    SHFILEINFOW info{};
    // SHGFI_USEFILEATTRIBUTES lets the shell answer from the extension alone, without a file on
    // disk.
    if (!::SHGetFileInfoW(extension.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                          SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES))
        return {};
    return info.szTypeName;
}

std::vector<std::wstring> subkey_names(HKEY root) {
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // length goes in as the buffer size and comes back as the name's length without its
        // terminator.
        DWORD length = static_cast<DWORD>(std::size(name));
        const LSTATUS status = ::RegEnumKeyExW(root, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return names;
        // Any other error drops the names read so far and returns an empty list.
        if (status != ERROR_SUCCESS)
            return {};
        names.emplace_back(name, length);
    }
}

std::optional<std::wstring> shell_folder(int csidl, const wchar_t* below = nullptr) {
    wchar_t buffer[MAX_PATH] = {};
    // SHGFP_TYPE_CURRENT asks for the folder's present location; buffer holds MAX_PATH characters.
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return std::nullopt;
    std::wstring folder = buffer;
    if (below)
        folder = join_path(folder, below);
    return folder;
}

std::optional<std::wstring> find_template_file_in_current_user_templates() { return shell_folder(CSIDL_TEMPLATES); }

std::optional<std::wstring> find_template_file_in_common_templates() {
    // The common templates folder comes from the machine-wide Shell Folders key rather than from a
    // CSIDL.
    const auto key = open_key(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    if (!key)
        return std::nullopt;
    return read_string(key.get(), L"Common Templates");
}

std::optional<std::wstring> find_template_file_in_shellnew() { return shell_folder(CSIDL_WINDOWS, L"ShellNew"); }

// Where the program's name ends in a command value: the quoted first word, or the
// longest prefix ending before a blank that names an existing file, or the first word.
struct ProgramPart {
    std::wstring program; // as written, without quotes
    std::wstring rest;    // everything after it
};

ProgramPart split_program(const std::wstring& command) {
    // Leading blanks and tabs are skipped, and an all-blank command gives an empty program.
    const auto start = command.find_first_not_of(L" \t");
    if (start == std::wstring::npos)
        return {};
    if (command[start] == L'"') {
        const auto close = command.find(L'"', start + 1);
        if (close == std::wstring::npos)
            return {command.substr(start + 1), {}};
        return {command.substr(start + 1, close - start - 1), command.substr(close + 1)};
    }
    // Longest first: "C:\Program Files\x\y.exe %1" is not "C:\Program".
    for (auto end = command.size(); end > start;) {
        const std::wstring prefix = command.substr(start, end - start);
        // A prefix counts when it is a valid absolute path naming a file, either as written or
        // with .exe added.
        if (AbsolutePath::is_valid(prefix) && (is_existing_file(prefix) || is_existing_file(prefix + L".exe")))
            return {prefix, command.substr(end)};
        const auto blank = command.find_last_of(L" \t", end - 1);
        // No blank is left at or after start, so every prefix has been tried.
        if (blank == std::wstring::npos || blank < start)
            break;
        // For "C:\Program Files\x\y.exe %1" the whole text fails first, then "C:\Program
        // Files\x\y.exe" is tried with the rest " %1"; runs of blanks are skipped so each prefix
        // ends on a non-blank character.
        end = command.find_last_not_of(L" \t", blank) + 1;
    }
    // Fallback when no prefix names a file: the text up to the first blank or tab.
    const auto end = command.find_first_of(L" \t", start);
    if (end == std::wstring::npos)
        return {command.substr(start), {}};
    return {command.substr(start, end - start), command.substr(end)};
}

// The program's full path, or empty when it cannot be found.
std::wstring resolve_program(const std::wstring& program) {
    if (program.empty())
        return {};
    // An absolute name is checked on disk as written and with .exe added; it is never searched
    // for.
    if (AbsolutePath::is_valid(program)) {
        if (is_existing_file(program))
            return program;
        if (is_existing_file(program + L".exe"))
            return program + L".exe";
        return {};
    }
    wchar_t found[MAX_PATH] = {};
    // A null search path uses the system's search order, and .exe is appended only when the name
    // has no extension; a length of MAX_PATH or more means the buffer was too small.
    const DWORD length = ::SearchPathW(nullptr, program.c_str(), L".exe", MAX_PATH, found, nullptr);
    if (length == 0 || length >= MAX_PATH || !is_existing_file(found))
        return {};
    return found;
}

// "%1" and "%L" become the path (quoted unless the value already has it between
// quotes), "%2!d!" becomes "1"; in one pass, so a path holding "%L" stays as it is.
std::wstring substitute(const std::wstring& text, const std::wstring& path) {
    std::wstring result;
    bool in_quotes = false;
    for (std::size_t i = 0; i < text.size();) {
        // compare clamps the count at the end of the text, so a lone '%' at the end matches
        // nothing and is copied.
        if (text.compare(i, 2, L"%1") == 0 || text.compare(i, 2, L"%L") == 0) {
            // in_quotes follows the quotes copied so far: with the path C:\a b.txt, "%1" becomes
            // "C:\a b.txt", while a bare %1 gets the path quoted.
            result += in_quotes ? path : quote(path);
            i += 2;
        } else if (text.compare(i, 5, L"%2!d!") == 0) {
            // The placeholder is always replaced by the constant 1.
            result += L"1";
            i += 5;
        } else {
            if (text[i] == L'"')
                in_quotes = !in_quotes;
            result += text[i++];
        }
    }
    return result;
}

} // namespace

std::vector<NewFileSources::FolderLookup> NewFileSources::default_template_folders() {
    // The lookup order is the user's templates, then the common templates, then ShellNew under the
    // Windows folder.
    return {find_template_file_in_current_user_templates, find_template_file_in_common_templates,
            find_template_file_in_shellnew};
}

ExternalCommand external_command(const std::wstring& command, const std::wstring& path) {
    const ProgramPart part = split_program(command);
    ExternalCommand result;
    result.application = resolve_program(part.program);
    // No program was found, so the whole value, substituted, becomes the command line and
    // CreateProcessW gets no application name.
    if (result.application.empty()) {
        // Left to the system as the value says.
        result.command_line = substitute(command, path);
        return result;
    }
    // The command line starts with the program as written, quoted, not with the resolved path, and
    // rest keeps its leading blank: " %1" becomes "prog" "C:\x.txt".
    result.command_line = quote(part.program) + substitute(part.rest, path);
    return result;
}

void create_via_external_app(const AbsolutePath& path, const std::wstring& command, bool create_first) {
    if (!ZELK_PRECONDITION(!command.empty()))
        return;
    // The file exists before the command starts.
    if (create_first)
        create_file_with_binary_data(path, {});
    ExternalCommand start = external_command(command, path.get_path());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // data() gives CreateProcessW the writable buffer it may modify; no handles are inherited, and
    // the environment and current directory are the caller's.
    if (!::CreateProcessW(start.application.empty() ? nullptr : start.application.c_str(),
                          start.command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        const DWORD error = ::GetLastError();
        // Else a retry would find the name taken.
        if (create_first)
            ::DeleteFileW(path.get_path().c_str());
        throw_system_error(error);
    }
    // The new process is not waited for; the handles are wrapped so they are closed when the
    // function returns.
    UniqueKernelHandle process_handle(process.hProcess);
    UniqueKernelHandle thread_handle(process.hThread);
}

std::vector<FileTypeCreateInfo> get_new_file_types(const NewFileSources& sources) {
    std::vector<FileTypeCreateInfo> types;
    // subkey_names gives an empty list on an enumeration error, and then no types are offered at
    // all.
    for (const std::wstring& name : subkey_names(sources.classes_root)) {
        try {
            // Only names made of a dot and at least one more character are extensions; "." alone
            // and other classes are skipped.
            if (name.size() <= 1 || name.front() != L'.')
                continue;
            const auto extension_key = open_key(sources.classes_root, name);
            if (!extension_key)
                continue;
            const auto shell_new = find_sub_shell_new_key(extension_key.get());
            if (!shell_new)
                continue;
            auto create = find_file_create_method(shell_new.get(), sources);
            if (!create)
                continue;
            // The description is empty when the shell gives none; the icon is asked for at size
            // 32.
            types.push_back({name, get_file_type_description(name), extension_icon(name, 32), std::move(*create)});
        } catch (...) {
            // Whatever else fails ends the walk with what was found.
            break;
        }
    }
    return types;
}

} // namespace zelk
