/*
 * Answers one text-search request for the COM object of hux_standin.cpp. run_query parses the
 * command and its bound names and values into a Request, reads the file through a one-entry cache,
 * decodes the bytes to UTF-16 text, searches it and renders the XML answer. Sample searches
 * compare a folded form of the text and map hit positions back through an origin table to cut the
 * context. Regex searches run line by line against a deadline. The only state shared between calls
 * is the cached file, guarded by cache_mutex; each stage's failing HRESULT ends the request.
 */
#include "search/hux_standin/standin_search.h"

#include <boost/regex.hpp>
#include <boost/regex/v5/w32_regex_traits.hpp>

#include <chrono>
#include <cwctype>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "search/utf16_bytes.h"

namespace zelk::standin {

namespace {

// Files are read up to 64 MiB (67,108,864 bytes); a longer file is searched only in that first
// part.
constexpr std::uint64_t max_read = 64ull << 20;
// The number of original characters kept on each side of a hit, counted before white space is
// collapsed.
constexpr std::size_t context_radius = 60;
// Only this many leading bytes are probed for a NUL when deciding whether a file is binary.
constexpr std::size_t binary_probe = 4096;
// In a binary file, printable runs shorter than this are dropped.
constexpr std::size_t min_printable_run = 4;

// An option keeps its name without the leading '-', a placeholder keeps its '?' so it matches the
// bound names as given, and a literal holds the text between its quotes.
struct Token {
    enum class Kind { option, placeholder, literal } kind;
    std::wstring name;    // option or placeholder name, literal text
    std::optional<std::wstring> value;   // -name=value
};

// Splits on white space. A quoted literal runs to the next double quote with no escapes, so it may
// hold spaces; an unclosed quote fails. Any other word must start with '-' or '?' and be longer
// than one character, or the whole command fails. Example: `-file ?file -regex "a b" -cp=x` gives
// option file, placeholder ?file, option regex, literal `a b`, and option cp with value x, the
// name ending at the first '='.
bool tokenize(const std::wstring& command, std::vector<Token>& tokens) {
    std::size_t i = 0;
    while (i < command.size()) {
        if (std::iswspace(command[i])) {
            ++i;
            continue;
        }
        if (command[i] == L'"') {
            const std::size_t close = command.find(L'"', i + 1);
            if (close == std::wstring::npos)
                return false;
            tokens.push_back({Token::Kind::literal, command.substr(i + 1, close - i - 1), std::nullopt});
            i = close + 1;
            continue;
        }
        std::size_t end = i;
        while (end < command.size() && !std::iswspace(command[end]))
            ++end;
        const std::wstring word = command.substr(i, end - i);
        i = end;
        if (word.size() > 1 && word[0] == L'-') {
            const std::size_t eq = word.find(L'=');
            Token t{Token::Kind::option, word.substr(1, eq == std::wstring::npos ? std::wstring::npos : eq - 1),
                    std::nullopt};
            if (eq != std::wstring::npos)
                t.value = word.substr(eq + 1);
            tokens.push_back(std::move(t));
        } else if (word.size() > 1 && word[0] == L'?') {
            tokens.push_back({Token::Kind::placeholder, word, std::nullopt});
        } else {
            return false;
        }
    }
    return true;
}

bool is_blank(wchar_t c) { return std::iswspace(c) != 0; }

// Lowercases with the invariant locale into a buffer the size of the input. A return of 0 from
// LCMapStringEx leaves an empty string.
std::wstring lower(const std::wstring& text) {
    if (text.empty())
        return text;
    std::wstring out(text.size(), L'\0');
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                                  out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// The text folded for sample matching, with the original index of every folded character.
struct Folded {
    std::wstring text;
    std::vector<std::size_t> origin;
};

// Builds the form used for sample matching. The text is lowercased, each white-space run becomes
// one space, and, with strip_accents, each non-ASCII character is replaced by its canonical
// decomposition without the combining marks U+0300–U+036F. origin records, for every output
// character, its index in the lowered text, and search_text applies those indices to the original.
// Example: "Ca\tfé" with accents stripped gives "ca fe" with origins 0,1,2,3,4. Surrogate halves
// are kept as they are, since a lone half cannot be normalized.
Folded fold(const std::wstring& original, bool strip_accents) {
    const std::wstring lowered = lower(original);
    Folded folded;
    folded.text.reserve(lowered.size());
    folded.origin.reserve(lowered.size());
    // Decompositions are cached per character, for this call only.
    std::unordered_map<wchar_t, std::wstring> decomposed;
    bool in_blank = false;
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        const wchar_t c = lowered[i];
        if (is_blank(c)) {
            if (!in_blank) {
                folded.text += L' ';
                folded.origin.push_back(i);
            }
            in_blank = true;
            continue;
        }
        in_blank = false;
        if (!strip_accents || c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) {
            folded.text += c;
            folded.origin.push_back(i);
            continue;
        }
        auto it = decomposed.find(c);
        if (it == decomposed.end()) {
            wchar_t buffer[16];
            // If NormalizeString fails, the character is kept unchanged. A character made only of
            // combining marks yields an empty base and leaves nothing in the folded text.
            const int n = ::NormalizeString(NormalizationD, &c, 1, buffer, 16);
            std::wstring base;
            for (int k = 0; k < n; ++k)
                if (buffer[k] < 0x300 || buffer[k] > 0x36F)
                    base += buffer[k];
            if (n <= 0)
                base = std::wstring(1, c);
            it = decomposed.emplace(c, base).first;
        }
        for (const wchar_t b : it->second) {
            folded.text += b;
            folded.origin.push_back(i);
        }
    }
    return folded;
}

// Each white-space run becomes one space, and leading and trailing blanks are dropped: "  a \n b "
// gives "a b".
std::wstring collapse_blanks(std::wstring_view text) {
    std::wstring out;
    bool in_blank = false;
    for (const wchar_t c : text) {
        if (is_blank(c)) {
            if (!in_blank && !out.empty())
                out += L' ';
            in_blank = true;
        } else {
            out += c;
            in_blank = false;
        }
    }
    while (!out.empty() && out.back() == L' ')
        out.pop_back();
    return out;
}

// Takes up to context_radius characters before start and after end, clamped to the text. Example:
// a hit at 100..105 in 1000 characters gives characters 40..165, then collapsed.
std::wstring context_of(const std::wstring& text, std::size_t start, std::size_t end) {
    const std::size_t from = start > context_radius ? start - context_radius : 0;
    const std::size_t to = std::min(text.size(), end + context_radius);
    return collapse_blanks(std::wstring_view(text).substr(from, to - from));
}

// Lengths above INT_MAX are refused because MultiByteToWideChar takes an int. With
// MB_ERR_INVALID_CHARS, any ill-formed sequence makes it return 0, which counts as invalid.
bool valid_utf8(const std::vector<std::uint8_t>& bytes, std::size_t from) {
    if (bytes.size() - from > 0x7FFFFFFF)
        return false;
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes.data() + from),
                                 static_cast<int>(bytes.size() - from), nullptr, 0) > 0;
}

// Works in two passes, measuring and then converting. Empty input, oversized input or input the
// code page cannot convert yields an empty string.
std::wstring decode_bytes(const std::uint8_t* data, std::size_t size, unsigned code_page) {
    if (size == 0 || size > 0x7FFFFFFF)
        return {};
    const char* bytes = reinterpret_cast<const char*>(data);
    const int n = ::MultiByteToWideChar(code_page, 0, bytes, static_cast<int>(size), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(code_page, 0, bytes, static_cast<int>(size), text.data(), n);
    return text;
}

// The three byte order marks are stripped before decoding. UTF-8 validity is tested only when some
// byte is at least 0x80, so pure ASCII text goes through the preferred code page.
std::wstring decode_text(const std::vector<std::uint8_t>& bytes, unsigned preferred_code_page) {
    const std::size_t n = bytes.size();
    const std::uint8_t* b = bytes.data();
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return decode_bytes(b + 3, n - 3, CP_UTF8);
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        return decode_utf16(b + 2, n - 2, false);
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        return decode_utf16(b + 2, n - 2, true);
    bool ascii = true;
    for (const std::uint8_t c : bytes)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii && valid_utf8(bytes, 0))
        return decode_bytes(b, n, CP_UTF8);
    return decode_bytes(b, n, preferred_code_page);
}

// Two passes, measure then convert; a failed measurement leaves an empty string.
std::string to_utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The last file read: all eight attempts on one file read it once. Shared under a lock,
// not per thread: a thread-local object with a destructor in a DLL that COM unloads while
// the thread lives made the thread's CoUninitialize hang, and with it the search's end.
struct CachedFile {
    std::wstring path;
    std::uint64_t size = 0;
    std::uint64_t write_time = 0;
    std::vector<std::uint8_t> bytes;
};
// Held only while comparing the key and copying bytes, not during the read itself. Two threads
// missing the cache at once both read the file, and the later store wins.
std::mutex cache_mutex;
CachedFile cached_file;

HRESULT read_file(const std::wstring& path, std::vector<std::uint8_t>& out) {
    // The key comes from the entry's attributes: looking at an open handle costs
    // milliseconds under Wine, and seven of eight requests need no reading.
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes))
        return HRESULT_FROM_WIN32(::GetLastError());
    // A directory is refused with ERROR_ACCESS_DENIED before any open is tried.
    if (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    const std::uint64_t size =
        (static_cast<std::uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
    const std::uint64_t write_time = (static_cast<std::uint64_t>(attributes.ftLastWriteTime.dwHighDateTime) << 32) |
                                     attributes.ftLastWriteTime.dwLowDateTime;
    {
        std::lock_guard lock(cache_mutex);
        // A hit needs path, size and last-write time all equal; the caller gets its own copy of
        // the cached bytes.
        if (cached_file.path == path && cached_file.size == size && cached_file.write_time == write_time) {
            out = cached_file.bytes;
            return S_OK;
        }
    }
    // The share flags let the file be read while other processes hold it open for writing or
    // deleting.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(::GetLastError());
    struct Closer {
        HANDLE h;
        ~Closer() { ::CloseHandle(h); }
    } closer{file};
    // Sized from the attributes and capped at max_read. A file that shrank since the attributes
    // were taken ends at the first zero-byte read, and the buffer is trimmed to what actually
    // arrived.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size, max_read)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        // Reads in chunks of at most 1 MiB, so each request fits ReadFile's DWORD length.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!::ReadFile(file, bytes.data() + done, chunk, &got, nullptr))
            return HRESULT_FROM_WIN32(::GetLastError());
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    {
        std::lock_guard lock(cache_mutex);
        cached_file = CachedFile{path, size, write_time, bytes};
    }
    out = std::move(bytes);
    return S_OK;
}

} // namespace

// Names must be unique and as many as the values. Every token must be an option; each flag is
// accepted, but only force_txt and strip_accents change the request. strip_accents is on unless
// its value is exactly "false". A valued option must carry no "=value" and takes the next token,
// either a literal or a bound placeholder. Exactly one -file and exactly one of -sample or -regex
// are required, both non-empty; a repeated -cp or -prefer_cp keeps the last. Example: `-file ?file
// -sample ?s` with names {"?file","?s"}.
HRESULT parse_request(const std::wstring& command, const std::vector<std::wstring>& names,
                      const std::vector<std::wstring>& values, Request& request) {
    if (names.size() != values.size())
        return E_INVALIDARG;
    std::map<std::wstring, std::wstring> bound;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!bound.emplace(names[i], values[i]).second)
            return E_INVALIDARG;
    std::vector<Token> tokens;
    if (!tokenize(command, tokens))
        return E_INVALIDARG;
    int files = 0, modes = 0;
    std::optional<std::wstring> cp, prefer_cp;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind != Token::Kind::option)
            return E_INVALIDARG;   // a value without its option
        static const wchar_t* const flags[] = {L"allow_exec", L"allow_audio",   L"allow_gfx", L"allow_video",
                                               L"wordforms",  L"strip_accents", L"distance",  L"force_txt"};
        bool is_flag = false;
        for (const wchar_t* f : flags)
            is_flag = is_flag || t.name == f;
        if (is_flag) {
            if (t.name == L"force_txt")
                request.force_txt = true;
            if (t.name == L"strip_accents")
                request.strip_accents = !t.value || *t.value != L"false";
            continue;
        }
        static const wchar_t* const with_value[] = {L"file", L"sample", L"regex", L"cp", L"prefer_cp"};
        bool takes_value = false;
        for (const wchar_t* w : with_value)
            takes_value = takes_value || t.name == w;
        if (!takes_value || t.value || i + 1 >= tokens.size())
            return E_INVALIDARG;
        const Token& v = tokens[++i];
        std::wstring value;
        if (v.kind == Token::Kind::literal) {
            value = v.name;
        } else if (v.kind == Token::Kind::placeholder) {
            const auto it = bound.find(v.name);
            if (it == bound.end())
                return E_INVALIDARG;
            value = it->second;
        } else {
            return E_INVALIDARG;
        }
        if (t.name == L"file") {
            ++files;
            request.file = value;
        } else if (t.name == L"sample" || t.name == L"regex") {
            ++modes;
            request.regex = t.name == L"regex";
            request.sample = value;
        } else if (t.name == L"cp") {
            cp = value;
        } else {
            prefer_cp = value;
        }
    }
    if (files != 1 || modes != 1 || request.file.empty() || request.sample.empty())
        return E_INVALIDARG;
    if (cp) {
        if (*cp != L"utf16-le")
            return E_INVALIDARG;
        request.utf16 = true;
    }
    if (prefer_cp) {
        // The value must be "windows-" followed by decimal digits; wcstoul stops at the first
        // non-digit. The code page must be non-zero and known to GetCPInfo. Example:
        // "windows-1252" gives 1252.
        if (prefer_cp->rfind(L"windows-", 0) != 0)
            return E_INVALIDARG;
        const unsigned code_page = static_cast<unsigned>(std::wcstoul(prefer_cp->c_str() + 8, nullptr, 10));
        CPINFO info;
        if (code_page == 0 || !::GetCPInfo(code_page, &info))
            return E_INVALIDARG;
        request.preferred_code_page = code_page;
    }
    return S_OK;
}

std::wstring decode_file(const std::vector<std::uint8_t>& bytes, const Request& request) {
    // When forced, only an FF FE mark is stripped, and everything else is read as UTF-16LE
    // whatever it holds.
    if (request.utf16) {
        const bool bom = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
        return decode_utf16(bytes.data() + (bom ? 2 : 0), bytes.size() - (bom ? 2 : 0), false);
    }
    const bool has_bom = (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                                                (bytes[0] == 0xFE && bytes[1] == 0xFF))) ||
                         (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF);
    bool binary = false;
    // A byte order mark or force_txt skips the NUL probe, so such files are never treated as
    // binary.
    if (!request.force_txt && !has_bom)
        for (std::size_t i = 0; i < bytes.size() && i < binary_probe; ++i)
            if (bytes[i] == 0) {
                binary = true;
                break;
            }
    if (!binary)
        return decode_text(bytes, request.preferred_code_page);
    // Only the printable runs of a binary file, one per line.
    std::vector<std::uint8_t> runs;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        // Bytes of 0x80 and above count as printable, so multi-byte UTF-8 sequences stay whole
        // within a run. The loop runs one past the end, so a final run is flushed too. Example:
        // "\0\0abc\0defgh" keeps only "defgh\n".
        const bool printable = i < bytes.size() && (bytes[i] >= 0x20 || bytes[i] == '\t');
        if (printable)
            continue;
        if (i - start >= min_printable_run) {
            runs.insert(runs.end(), bytes.begin() + start, bytes.begin() + i);
            runs.push_back('\n');
        }
        start = i + 1;
    }
    return decode_text(runs, request.preferred_code_page);
}

HRESULT search_text(const std::wstring& text, const Request& request, SearchResult& result, unsigned time_limit_ms) {
    result = {};
    // The needle is folded the same way and then trimmed, while the haystack is not trimmed. An
    // empty needle means 0 hits with S_OK. Hits are counted without overlap and capped at
    // 0xFFFFFFFF. Example: sample "A  B" in "xa\tb a b" folds to "a b" within "xa b a b", giving 2
    // hits and a context cut from the first.
    if (!request.regex) {
        const Folded haystack = fold(text, request.strip_accents);
        const std::wstring needle = fold(request.sample, request.strip_accents).text;
        const std::wstring trimmed = collapse_blanks(needle);
        if (trimmed.empty())
            return S_OK;
        std::size_t at = haystack.text.find(trimmed);
        if (at == std::wstring::npos)
            return S_OK;
        const std::size_t first = haystack.origin[at];
        // The context ends just past the original character that produced the needle's last folded
        // character, even when that character decomposed into several.
        const std::size_t last = haystack.origin[at + trimmed.size() - 1] + 1;
        result.context = context_of(text, first, last);
        for (; at != std::wstring::npos && result.hits < 0xFFFFFFFF; at = haystack.text.find(trimmed, at + trimmed.size()))
            ++result.hits;
        return S_OK;
    }
    using Regex = boost::basic_regex<wchar_t, boost::w32_regex_traits<wchar_t>>;
    Regex regex;
    try {
        // w32_regex_traits classifies characters through Windows locale functions. A bad
        // expression gives E_INVALIDARG before any searching starts.
        regex.assign(request.sample, boost::regex_constants::perl | boost::regex_constants::icase);
    } catch (const std::exception&) {
        return E_INVALIDARG;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_ms);
    try {
        // Line by line, so the time bound is looked at between lines.
        std::size_t line_start = 0;
        // Lines split only at '\n', so no match spans lines and a '\r' stays at the end of its
        // line. The loop also runs for empty text and for the empty tail after a final newline.
        // The deadline is checked only after each whole line.
        while (line_start <= text.size()) {
            std::size_t line_end = text.find(L'\n', line_start);
            if (line_end == std::wstring::npos)
                line_end = text.size();
            using Iterator = boost::regex_iterator<std::wstring::const_iterator, wchar_t,
                                                   boost::w32_regex_traits<wchar_t>>;
            for (Iterator it(text.begin() + line_start, text.begin() + line_end, regex), none; it != none; ++it) {
                const std::size_t first = static_cast<std::size_t>((*it)[0].first - text.begin());
                const std::size_t last = static_cast<std::size_t>((*it)[0].second - text.begin());
                // The context comes from the first match found, in order of lines.
                if (result.hits == 0)
                    result.context = context_of(text, first, last);
                if (result.hits < 0xFFFFFFFF)
                    ++result.hits;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return E_FAIL;
            line_start = line_end + 1;
        }
    } catch (const std::exception&) {
        // Includes exceptions thrown while matching, such as boost's own limit on match
        // complexity.
        return E_FAIL;   // a search that runs away
    }
    return S_OK;
}

// Lone surrogates are replaced while paired ones pass intact, so to_utf8 always receives
// well-formed UTF-16. Example: the context "a<b" is written as "a&lt;b".
std::string make_answer(const SearchResult& result) {
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"utf-8\"?><HUX_RESULT><ST_HITS>" +
                       std::to_wstring(result.hits) + L"</ST_HITS>";
    if (result.hits > 0) {
        xml += L"<HIT_PLAIN_CONTEXT>";
        for (std::size_t i = 0; i < result.context.size(); ++i) {
            const wchar_t c = result.context[i];
            if (c == L'&')
                xml += L"&amp;";
            else if (c == L'<')
                xml += L"&lt;";
            else if (c == L'>')
                xml += L"&gt;";
            else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < result.context.size() &&
                     result.context[i + 1] >= 0xDC00 && result.context[i + 1] <= 0xDFFF) {
                xml += c;
                xml += result.context[++i];
            } else if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || (c >= 0xD800 && c <= 0xDFFF) ||
                       c == 0xFFFE || c == 0xFFFF)
                xml += L'\xFFFD';
            else
                xml += c;
        }
        xml += L"</HIT_PLAIN_CONTEXT>";
    }
    xml += L"</HUX_RESULT>";
    return to_utf8(xml);
}

HRESULT run_query(const std::wstring& command, const std::vector<std::wstring>& names,
                  const std::vector<std::wstring>& values, std::string& answer) {
    Request request;
    HRESULT hr = parse_request(command, names, values, request);
    if (FAILED(hr))
        return hr;
    std::vector<std::uint8_t> bytes;
    // Each stage's failing HRESULT is returned unchanged and answer is left untouched. The search
    // runs with the header's default time limit.
    hr = read_file(request.file, bytes);
    if (FAILED(hr))
        return hr;
    SearchResult result;
    hr = search_text(decode_file(bytes, request), request, result);
    if (FAILED(hr))
        return hr;
    answer = make_answer(result);
    return S_OK;
}

} // namespace zelk::standin
