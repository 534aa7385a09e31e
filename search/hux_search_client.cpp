/*
 * Calls the external full-text search component. The constructor obtains the IHuxSearch interface.
 * find(path, text) tries up to eight combinations of code page, sample or regex, and forced text
 * mode. Each attempt goes through the five-argument find, which builds the command and the BSTR
 * parameter arrays, calls query, copies the returned byte array and reads the hit count and
 * context from its XML. An attempt that throws is counted, and the last failure is raised only
 * when all eight attempts threw.
 */
#include "search/hux_search_client.h"

#include <oleauto.h>

#include <memory>
#include <vector>

#include "core/system_error.h"
#include "search/boolean_parser.h"
#include "search/dimensional_size.h"
#include "search/text_search_error.h"
#include "search/xml_reader.h"

namespace zelk {

namespace {

struct BstrFree {
    void operator()(BSTR s) const noexcept { ::SysFreeString(s); }
};
using UniqueBstr = std::unique_ptr<OLECHAR, BstrFree>;

struct SafeArrayFree {
    void operator()(SAFEARRAY* a) const noexcept { ::SafeArrayDestroy(a); }
};
using UniqueSafeArray = std::unique_ptr<SAFEARRAY, SafeArrayFree>;

UniqueBstr make_bstr(const std::wstring& text) {
    BSTR s = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!s)
        throw std::bad_alloc();
    return UniqueBstr(s);
}

UniqueSafeArray make_string_array(const std::vector<std::wstring>& texts) {
    UniqueSafeArray array(::SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size())));
    if (!array)
        throw std::bad_alloc();
    for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
        const UniqueBstr text = make_bstr(texts[i]);
        // The array keeps its own copy.
        const HRESULT hr = ::SafeArrayPutElement(array.get(), &i, text.get());
        if (FAILED(hr))
            throw TextSearchError(system_error_text(static_cast<unsigned long>(hr)));
    }
    return array;
}

[[noreturn]] void fail_request(const std::wstring& why) { throw TextSearchError(why); }

std::vector<std::uint8_t> copy_answer(SAFEARRAY* raw) {
    UniqueSafeArray answer(raw);
    // These start values describe an empty range, so no bytes are copied unless the bounds are
    // read.
    LONG lower = 0, upper = -1;
    if (::SafeArrayGetDim(raw) != 1 || ::SafeArrayGetElemsize(raw) != 1 ||
        FAILED(::SafeArrayGetLBound(raw, 1, &lower)) || FAILED(::SafeArrayGetUBound(raw, 1, &upper)))
        fail_request(L"The answer is not a byte array");
    std::vector<std::uint8_t> bytes;
    if (upper >= lower) {
        void* data = nullptr;
        if (FAILED(::SafeArrayAccessData(raw, &data)))
            fail_request(L"The answer cannot be read");
        const auto* first = static_cast<const std::uint8_t*>(data);
        // The element count is upper - lower + 1; bounds 0..9 give 10 bytes.
        bytes.assign(first, first + (upper - lower + 1));
        ::SafeArrayUnaccessData(raw);
    }
    // The array is released from its guard and destroyed here so the result can be checked without
    // a second destroy. The lower bound is judged only after the array is freed.
    const HRESULT destroyed = ::SafeArrayDestroy(answer.release());
    if (FAILED(destroyed))
        fail_request(system_error_text(static_cast<unsigned long>(destroyed)));
    if (lower != 0)
        fail_request(L"The answer's lower bound is not 0");
    return bytes;
}

} // namespace

// A supplied create function replaces CoCreateInstance. A success code that leaves the pointer
// null still throws.
HuxSearchClient::HuxSearchClient(const std::atomic<bool>* outer_stop, const Create& create) : outer_stop_(outer_stop) {
    const HRESULT hr = create ? create(search_.put())
                              : ::CoCreateInstance(clsid_hux_search, nullptr, hux_search_context,
                                                   __uuidof(IHuxSearch), search_.put_void());
    if (FAILED(hr))
        throw SystemError(static_cast<unsigned long>(hr));
    if (!search_)
        throw SystemError(static_cast<unsigned long>(E_POINTER));
}

std::wstring HuxSearchClient::command(bool unicode, bool regex, bool force_txt) {
    std::wstring options =
        L"-allow_exec=true -allow_audio=true -allow_gfx=true -allow_video=true -wordforms -distance=s "
        L"-strip_accents=true";
    if (force_txt)
        options += L" -force_txt";
    const std::wstring code_page = unicode ? L"-cp \"utf16-le\"" : L"-prefer_cp \"windows-1251\"";
    // With all flags false this yields "-file ?file <options> -sample ?sample -prefer_cp
    // \"windows-1251\"". The two placeholders must match the names array built in find.
    return L"-file ?file " + options + L" -" + (regex ? L"regex" : L"sample") + L" ?sample " + code_page;
}

std::optional<std::wstring> HuxSearchClient::read_answer(const std::uint8_t* data, std::size_t size) {
    XmlDocument document;
    try {
        document = XmlDocument::load(data, size);
    } catch (const XmlError& e) {
        fail_request(L"The answer is not an XML document: " + from_utf8(e.what()));
    }
    const auto hits = document.elements(L"ST_HITS");
    if (hits.size() != 1)
        fail_request(L"The answer does not hold exactly one ST_HITS");
    const auto count = parse_uint64(BooleanParser::trim(hits.front()->text));
    // A missing, zero or larger-than-32-bit count means no hit and returns nothing. Only a
    // malformed answer throws.
    if (!count || *count == 0 || *count > 0xFFFFFFFFu)
        return std::nullopt;
    const auto contexts = document.elements(L"HIT_PLAIN_CONTEXT");
    if (contexts.size() != 1)
        fail_request(L"The answer does not hold exactly one HIT_PLAIN_CONTEXT");
    return std::wstring(BooleanParser::trim(contexts.front()->text));
}

std::optional<std::wstring> HuxSearchClient::find(const AbsolutePath& path, const std::wstring& text, bool unicode,
                                                  bool regex, bool force_txt) {
    const UniqueBstr command_text = make_bstr(command(unicode, regex, force_txt));
    const UniqueSafeArray names = make_string_array({L"?file", L"?sample"});
    const UniqueSafeArray values = make_string_array({path.get_path(), text});
    SAFEARRAY* answer = nullptr;
    const HRESULT hr = search_->query(command_text.get(), names.get(), values.get(), &answer);
    if (FAILED(hr)) {
        // Any array handed back along with a failure code is destroyed before throwing.
        if (answer)
            ::SafeArrayDestroy(answer);
        fail_request(system_error_text(static_cast<unsigned long>(hr)));
    }
    if (!answer)
        fail_request(L"No answer");
    const std::vector<std::uint8_t> bytes = copy_answer(answer);
    return read_answer(bytes.data(), bytes.size());
}

std::optional<std::wstring> HuxSearchClient::find(const AbsolutePath& path, const std::wstring& text) {
    stop_ = false;
    std::optional<std::wstring> result;
    int raised = 0;
    std::wstring last_failure;
    for (const bool force_txt : {false, true})
        for (const bool regex : {false, true})
            for (const bool unicode : {false, true}) {
                // After a result or a stop, the remaining iterations do nothing. unicode varies
                // fastest, then regex, then force_txt.
                if (result || stopped())
                    continue;
                try {
                    result = find(path, text, unicode, regex, force_txt);
                } catch (const TextSearchError& e) {
                    ++raised;
                    last_failure = e.message();
                } catch (const SystemError& e) {
                    ++raised;
                    last_failure = e.message();
                } catch (const std::exception& e) {
                    ++raised;
                    last_failure = from_utf8(e.what());
                }
            }
    // Eight is 2 × 2 × 2 attempts. If any attempt returned without a hit or was skipped by a stop,
    // nothing is returned instead of an error.
    if (!result && raised == 8)
        throw TextSearchError(last_failure, true);
    return result;
}

} // namespace zelk
