/*
 * Windows helpers for files and paths: colours by attribute, directory tests and creation, sizes
 * on disk, path parsing, volume-name text forms, error-code classes, share and file-system
 * queries, and writing a new file. Calls that look up an existing entry go through exact_path, so
 * a name ending in a dot or blank is not mapped onto its twin. create_file_with_binary_data writes
 * through write_all, which on each call uses the writer installed by replace_file_writer, or
 * WriteFile when none is installed.
 */
#include "filesystem/file_helper.h"

#include <windows.h>
#include <lm.h>
#include <shlwapi.h>
#include <versionhelpers.h>

#include <array>

#include "core/auto_file_handle.h"
#include "core/contract.h"
#include "core/program_path.h"
#include "core/replaceable_handler.h"
#include "core/shell_exception.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/unique_handle.h"
#include "filesystem/exact_path.h"

namespace zelk {

namespace {

constexpr DWORD attribute_hidden = 0x2;
constexpr DWORD attribute_system = 0x4;
constexpr DWORD attribute_directory = 0x10;
constexpr DWORD attribute_reparse_point = 0x400;
constexpr DWORD attribute_compressed = 0x800;
constexpr DWORD attribute_encrypted = 0x4000;

// NetShareEnum's result buffer.
using NetBuffer = UniqueHandle<LPBYTE, &::NetApiBufferFree>;

bool is_hex_digit(wchar_t ch) {
    return (ch >= L'0' && ch <= L'9') || (ch >= L'a' && ch <= L'f') || (ch >= L'A' && ch <= L'F');
}

// "<prefix>Volume{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\"
bool is_unique_volume_name(std::wstring_view text, std::wstring_view prefix) {
    const std::wstring_view opening = L"Volume{";
    const std::wstring_view closing = L"}\\";
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    if (text.substr(0, opening.size()) != opening)
        return false;
    text.remove_prefix(opening.size());
    constexpr std::array<std::size_t, 5> groups{8, 4, 4, 4, 12};
    for (std::size_t group = 0; group < groups.size(); ++group) {
        if (group > 0) {
            if (text.empty() || text.front() != L'-')
                return false;
            text.remove_prefix(1);
        }
        if (text.size() < groups[group])
            return false;
        for (std::size_t i = 0; i < groups[group]; ++i)
            if (!is_hex_digit(text[i]))
                return false;
        text.remove_prefix(groups[group]);
    }
    return text == closing;
}

// The two prefixes differ only in their second character, which
// volume_name_from_single_slash_format overwrites to turn one form into the other.
constexpr std::wstring_view single_slash_prefix = L"\\??\\";
constexpr std::wstring_view two_slashes_prefix = L"\\\\?\\";

} // namespace

Color default_file_color() {
    return ::GetSysColor(COLOR_WINDOWTEXT);
}

// Hidden wins over encrypted, and encrypted over compressed: a hidden encrypted file is drawn in
// the grey text colour.
Color file_color(FileAttributes attributes) {
    if (attributes.has(attribute_hidden))
        return ::GetSysColor(COLOR_GRAYTEXT);
    if (attributes.has(attribute_encrypted))
        return RGB(0, 128, 0);
    if (attributes.has(attribute_compressed))
        return RGB(0, 0, 255);
    return default_file_color();
}

bool is_directory(const AbsolutePath& path) {
    const DWORD attributes = ::GetFileAttributesW(exact_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & attribute_directory) != 0;
}

// For "C:\a\b" the chain is [C:\a\b, C:\a], walked in reverse, so C:\a is made before C:\a\b; a
// root path gives an empty chain and only the final check.
bool try_make_directory(const AbsolutePath& path, std::wstring& error_text) {
    // Each ancestor from the root down, then the path itself.
    std::vector<AbsolutePath> chain;
    for (AbsolutePath step = path; !step.is_root(); step = step.get_directory())
        chain.push_back(step);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (is_directory(*it))
            continue;
        if (!::CreateDirectoryW(it->get_path().c_str(), nullptr)) {
            const DWORD error = ::GetLastError();
            // Made by someone else in between: just as good.
            if (error == ERROR_ALREADY_EXISTS && is_directory(*it))
                continue;
            error_text = system_error_text(error);
            return false;
        }
    }
    // Each step may have succeeded and the path still not be a directory, so the result rests on
    // this final test.
    if (!is_directory(path)) {
        error_text = system_error_text(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

AbsolutePath application_directory() {
    const std::wstring path = program_path();
    ZELK_CHECK(AbsolutePath::is_valid(path));
    return AbsolutePath(path).get_directory();
}

// Systems before Vista and roots give false without a lookup; a failed lookup (SystemError) also
// counts as no junction.
bool is_directory_vista_system_junction(const AbsolutePath& path) {
    if (!::IsWindowsVistaOrGreater() || path.is_root())
        return false;
    try {
        return find_file_data(path).attributes.has(attribute_reparse_point | attribute_hidden | attribute_system |
                                                   attribute_directory);
    } catch (const SystemError&) {
        return false;
    }
}

std::uint64_t compressed_file_size(const AbsolutePath& path, std::uint64_t fallback) {
    // A true size may have 0xFFFFFFFF as its low half: only the last error tells a failure.
    ::SetLastError(ERROR_SUCCESS);
    DWORD high = 0;
    // By the exact name: the plain one of "x." or "x " looks up its twin "x".
    const DWORD low = ::GetCompressedFileSizeW(exact_path(path).c_str(), &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != ERROR_SUCCESS)
        return fallback;
    // The halves join as high << 32 | low: high 1 and low 0x10 give 0x100000010.
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// With size 5000 and cluster 4096: (4999 / 4096 + 1) * 4096 = 8192; size 4096 stays 4096. Zero
// stays 0, and a cluster that fails the positive check leaves the size unrounded.
std::int64_t file_size_rounded_to_cluster(std::int64_t size, std::int64_t cluster) {
    ZELK_PRECONDITION(size >= 0);
    if (!ZELK_PRECONDITION(cluster > 0))
        return size;
    if (size == 0)
        return 0;
    const std::int64_t result = ((size - 1) / cluster + 1) * cluster;
    ZELK_POSTCONDITION(result >= size && result - size < cluster && result % cluster == 0);
    return result;
}

// The root of the path's volume is queried; 8 sectors of 512 bytes give 4096, and a failed query
// throws the last error.
std::int64_t cluster_size(const AbsolutePath& path) {
    ZELK_PRECONDITION(path.is_disk_path());
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD total_clusters = 0;
    if (!::GetDiskFreeSpaceW(path.get_root().get_path().c_str(), &sectors_per_cluster, &bytes_per_sector,
                             &free_clusters, &total_clusters))
        throw_last_error();
    ZELK_CHECK(sectors_per_cluster >= 1);
    ZELK_CHECK(bytes_per_sector >= 1);
    const std::int64_t result = static_cast<std::int64_t>(sectors_per_cluster) * bytes_per_sector;
    ZELK_POSTCONDITION(result > 0);
    return result;
}

// Network paths keep the size they are given; on a disk, the compressed size (the given size when
// that lookup fails) is rounded up to whole clusters.
std::uint64_t on_disk_file_size(const AbsolutePath& path, std::uint64_t size, std::int64_t cluster) {
    if (path.is_network_path())
        return size;
    return static_cast<std::uint64_t>(
        file_size_rounded_to_cluster(static_cast<std::int64_t>(compressed_file_size(path, size)), cluster));
}

bool is_directory_separator(wchar_t ch) {
    return ch == L'\\';
}

// PathCanonicalizeW resolves "." and ".." segments; when it fails, or the text would not fit its
// buffer, the text is returned unchanged.
std::wstring canonicalize_path(const std::wstring& text) {
    // The platform writes at most MAX_PATH characters; longer input would not fit.
    if (text.size() >= MAX_PATH)
        return text;
    wchar_t buffer[MAX_PATH] = {};
    if (!::PathCanonicalizeW(buffer, text.c_str()))
        return text;
    return buffer;
}

// Each round tries the text as an absolute path, then as a server name, and drops one trailing
// backslash before the next round. When no backslash is left to drop, the last candidate is
// canonicalized and tried once more, as an absolute path only.
std::optional<AbsoluteServerPath> parse_absolute_path(const std::wstring& text) {
    std::wstring candidate = text;
    for (;;) {
        if (AbsolutePath::is_valid(candidate))
            return AbsoluteServerPath(AbsolutePath(candidate));
        if (ServerName::is_valid(candidate))
            return AbsoluteServerPath(ServerName(candidate));
        if (candidate.empty() || candidate.back() != L'\\')
            break;
        candidate.pop_back();
    }
    const std::wstring canonical = canonicalize_path(candidate);
    if (AbsolutePath::is_valid(canonical))
        return AbsoluteServerPath(AbsolutePath(canonical));
    return std::nullopt;
}

std::wstring create_native_file_name(const AbsolutePath& path) {
    const std::wstring text = path.get_path();
    if (path.is_network_path())
        return L"\\??\\UNC\\" + text.substr(2);
    return L"\\??\\" + text;
}

std::wstring trim_leading_single_slash_format(const std::wstring& text) {
    if (std::wstring_view(text).substr(0, single_slash_prefix.size()) == single_slash_prefix)
        return text.substr(single_slash_prefix.size());
    return text;
}

bool is_unique_volume_name_single_slash_format(std::wstring_view text) {
    return is_unique_volume_name(text, single_slash_prefix);
}

bool is_unique_volume_name_two_slashes_format(std::wstring_view text) {
    return is_unique_volume_name(text, two_slashes_prefix);
}

std::wstring volume_name_from_single_slash_format(const std::wstring& text) {
    if (!ZELK_PRECONDITION(is_unique_volume_name_single_slash_format(text)))
        return text;
    std::wstring result = text;
    result[1] = L'\\';
    ZELK_POSTCONDITION(is_unique_volume_name_two_slashes_format(result));
    return result;
}

// None when kernel32 or the function cannot be found, or when the call fails (a buffer of 2000
// characters included). The function fills a list of NUL-separated paths, and only the first, up
// to its NUL, is returned.
std::optional<std::wstring> get_volume_path_name_for_volume_name(const std::wstring& name) {
    ZELK_PRECONDITION(is_unique_volume_name_two_slashes_format(name));
    // Looked up at run time: older systems do not have it.
    using Function = BOOL(WINAPI*)(LPCWSTR, LPWCH, DWORD, PDWORD);
    const UniqueModule kernel(::LoadLibraryW(L"kernel32.dll"));
    if (!kernel)
        return std::nullopt;
    const auto function = reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(kernel.get(), "GetVolumePathNamesForVolumeNameW")));
    if (function == nullptr)
        return std::nullopt;
    constexpr DWORD buffer_length = 2000;
    std::wstring buffer(buffer_length, L'*');
    DWORD returned = 0;
    if (!function(name.c_str(), buffer.data(), buffer_length, &returned))
        return std::nullopt;
    const std::size_t end = buffer.find(L'\0');
    return end == std::wstring::npos ? buffer : buffer.substr(0, end);
}

bool is_device_failure(unsigned long error) {
    switch (error) {
    case ERROR_NOT_READY:
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_UNRECOGNIZED_VOLUME:
    case ERROR_NOT_DOS_DISK:
    case ERROR_IO_DEVICE:
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
        return true;
    default:
        return false;
    }
}

// Missing paths and network errors are added to every device failure.
bool is_unreachable_drive(unsigned long error) {
    switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NETNAME_DELETED:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_NOT_CONNECTED:
    case ERROR_CONNECTION_UNAVAIL:
    case ERROR_DEVICE_NOT_AVAILABLE:
        return true;
    default:
        return is_device_failure(error);
    }
}

// The drive is built from the first character: "D:\x" queries "D:\". Unreachable-drive errors give
// false, and other errors throw.
bool is_ntfs(const AbsolutePath& path) {
    ZELK_PRECONDITION(path.is_disk_path());
    const std::wstring drive = path.get_path().substr(0, 1) + L":\\";
    wchar_t file_system[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationW(drive.c_str(), nullptr, 0, nullptr, nullptr, nullptr, file_system,
                                 MAX_PATH + 1)) {
        const DWORD error = ::GetLastError();
        if (is_unreachable_drive(error))
            return false;
        throw_system_error(error);
    }
    return std::wstring(file_system) == L"NTFS";
}

// Enumerates the local machine's shares at level 2 and compares each share path with the whole
// path text, without regard to case; any failed status is thrown.
bool is_folder_shared(const AbsolutePath& path) {
    ZELK_PRECONDITION(path.is_disk_path());
    NetBuffer buffer;
    DWORD read = 0;
    DWORD total = 0;
    const NET_API_STATUS status = ::NetShareEnum(nullptr, 2, buffer.put(), MAX_PREFERRED_LENGTH, &read, &total, nullptr);
    if (status != NERR_Success)
        throw_system_error(status);
    const auto* shares = reinterpret_cast<const SHARE_INFO_2*>(buffer.get());
    const std::wstring text = path.get_path();
    for (DWORD i = 0; i < read; ++i)
        if (shares[i].shi2_path != nullptr && lowercase_equal(shares[i].shi2_path, text))
            return true;
    return false;
}

// Each path must be a non-root entry directly in `directory`, or a ShellException is thrown; names
// keep the order of the paths.
std::vector<FileName> extract_file_names(const std::vector<AbsolutePath>& paths, const AbsolutePath& directory) {
    std::vector<FileName> names;
    for (const auto& path : paths) {
        if (!ZELK_PRECONDITION(!path.is_root()) || !(path.get_directory() == directory))
            throw ShellException(ShellException::files_not_in_one_directory);
        names.push_back(path.get_file_name());
    }
    ZELK_POSTCONDITION(names.size() == paths.size());
    return names;
}

namespace {

// A function-local static, so one replacement applies to every write in the process.
ReplaceableHandler<FileWriter>& file_writer() {
    static ReplaceableHandler<FileWriter> handler;
    return handler;
}

// A write that returns success with fewer bytes written counts as a failure and sets the disk-full
// error, so the caller's GetLastError has a reason to report.
bool write_all(HANDLE file, const std::vector<std::uint8_t>& bytes) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(bytes.size());
    const FileWriter replaced = file_writer().get();
    const BOOL done = replaced ? replaced(file, bytes.data(), size, &written)
                               : ::WriteFile(file, bytes.data(), size, &written, nullptr);
    if (done && written != size)
        ::SetLastError(ERROR_HANDLE_DISK_FULL);
    return done && written == size;
}

} // namespace

FileWriter replace_file_writer(FileWriter writer) {
    return file_writer().replace(std::move(writer));
}

// CREATE_NEW fails when the name already exists, and share mode 0 keeps others out while the file
// is written. Empty data leaves an empty file in place.
void create_file_with_binary_data(const AbsolutePath& path, const std::vector<std::uint8_t>& bytes) {
    if (!ZELK_PRECONDITION(bytes.size() <= MAXDWORD))
        throw_system_error(ERROR_INVALID_PARAMETER);
    const std::wstring name = exact_path(path);
    DWORD error = ERROR_SUCCESS;
    {
        const AutoFileHandle file(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file == INVALID_HANDLE_VALUE)
            throw_last_error();
        if (bytes.empty() || write_all(file, bytes))
            return;
        // The error is taken inside the block, before the handle closes and DeleteFileW runs, so
        // neither can replace it.
        error = ::GetLastError();
    }
    // Else a retry would find the name taken by a cut-short file.
    ::DeleteFileW(name.c_str());
    throw_system_error(error);
}

} // namespace zelk
