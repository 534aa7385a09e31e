#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelk::standin {

// One parsed request of the stand-in full-text component.
struct Request {
    std::wstring file;
    std::wstring sample;
    bool regex = false;
    bool force_txt = false;
    bool strip_accents = false;
    bool utf16 = false;            // -cp "utf16-le"
    unsigned preferred_code_page = 1251;
};

// Reads the command's tokens (-switch[=value], ?placeholder bound through the names and
// values, "literal") into a request. E_INVALIDARG for anything it does not know; the
// sample is only ever a bound value, never command text.
HRESULT parse_request(const std::wstring& command, const std::vector<std::wstring>& names,
                      const std::vector<std::wstring>& values, Request& request);

// The file's text: UTF-16LE when forced, else a byte order mark, else strict UTF-8 when
// non-ASCII bytes are present, else the preferred code page. Without force_txt a file
// with a NUL in its first 4 KiB is read only in its printable runs.
std::wstring decode_file(const std::vector<std::uint8_t>& bytes, const Request& request);

struct SearchResult {
    std::uint32_t hits = 0;
    std::wstring context;
};

// Sample mode: case, accents and runs of white space do not matter. Regex mode: a Perl
// expression, case-insensitive. E_INVALIDARG for a bad expression, E_FAIL when the
// search runs away or takes longer than the time bound.
HRESULT search_text(const std::wstring& text, const Request& request, SearchResult& result,
                    unsigned time_limit_ms = 2000);

// "<HUX_RESULT><ST_HITS>n</ST_HITS>[<HIT_PLAIN_CONTEXT>...</HIT_PLAIN_CONTEXT>]</HUX_RESULT>"
// in UTF-8 with a declaration; &, < and > escaped, characters XML forbids as U+FFFD.
std::string make_answer(const SearchResult& result);

// A whole request: parse, read (through a cache of the last file), decode, search, answer.
HRESULT run_query(const std::wstring& command, const std::vector<std::wstring>& names,
                  const std::vector<std::wstring>& values, std::string& answer);

} // namespace zelk::standin
