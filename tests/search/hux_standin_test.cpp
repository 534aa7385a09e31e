/*
 * Tests the standin component at two levels. The functions in the standin namespace are called
 * directly: parse_request turns a command and its bound names and values into a Request,
 * decode_file turns the file's bytes into text, search_text counts hits and takes a context, and
 * make_answer writes the XML that HuxSearchClient::read_answer reads back. The built DLL is tested
 * through COM: RegisteredStandIn registers it for one scope while a default-constructed
 * HuxSearchClient searches real files, and creating a client after the scope ends must fail as not
 * registered. A disabled test runs a whole SearchController search with no registration of its
 * own.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/auto_co_initialize.h"
#include "core/system_error.h"
#include "core/ui_strings.h"
#include "search/hux_search_client.h"
#include "search/hux_standin/standin_search.h"
#include "search/search_controller.h"
#include "search/text_search_error.h"
#include "tests/filesystem/temp_directory.h"

namespace zelk {
namespace {

using standin::Request;

// Embedded NULs survive only when the std::string was built with an explicit length, as in the
// binary cases.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Without the mark, the bytes can be read as UTF-16 only when the request forces it, which the
// decoding and component tests rely on.
std::vector<std::uint8_t> utf16le(const std::wstring& text, bool bom) {
    std::vector<std::uint8_t> bytes;
    if (bom)
        bytes = {0xFF, 0xFE};
    for (const wchar_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

const std::wstring options =
    L"-allow_exec=true -allow_audio=true -allow_gfx=true -allow_video=true -wordforms -distance=s -strip_accents=true";

// names and values are bound as the client binds them, and the ?sample value is itself written
// like command syntax.
TEST(StandIn, ReadsOnlyTheCommandsItKnows) {
    const std::vector<std::wstring> names = {L"?file", L"?sample"};
    const std::vector<std::wstring> values = {L"c:\\f.txt", L"\" -regex ?file"};
    struct Case {
        std::wstring command;
        HRESULT result;
    };
    // Only the client's own command forms and a quoted literal sample are accepted. An unknown
    // switch, an unbound name, a repeated -file, a missing sample, both -sample and -regex, a
    // stray value, an unknown code page, an unclosed quote and a bare word are each refused with
    // E_INVALIDARG.
    const Case cases[] = {
        {HuxSearchClient::command(false, false, false), S_OK},
        {HuxSearchClient::command(true, true, true), S_OK},
        {L"-file ?file -sample \"literal\"", S_OK},
        {L"-file ?file -sample ?sample -unknown", E_INVALIDARG},
        {L"-file ?file -sample ?missing", E_INVALIDARG},
        {L"-file ?file -file ?file -sample ?sample", E_INVALIDARG},
        {L"-file ?file", E_INVALIDARG},
        {L"-file ?file -sample ?sample -regex ?sample", E_INVALIDARG},
        {L"-file ?file -sample ?sample ?sample", E_INVALIDARG},
        {L"-file ?file -sample ?sample -cp \"utf-7\"", E_INVALIDARG},
        {L"-file ?file -sample \"open", E_INVALIDARG},
        {L"-file ?file -sample word", E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.command));
        Request request;
        EXPECT_EQ(standin::parse_request(c.command, names, values, request), c.result);
    }
    // The request built from all three flags is checked field by field.
    Request request;
    ASSERT_EQ(standin::parse_request(HuxSearchClient::command(true, true, true), names, values, request), S_OK);
    // The sample stays a value, whatever it holds.
    EXPECT_EQ(request.sample, L"\" -regex ?file");
    EXPECT_EQ(request.file, L"c:\\f.txt");
    // strip_accents comes from the -strip_accents=true option that every client command carries,
    // not from the three flags.
    EXPECT_TRUE(request.regex && request.force_txt && request.utf16 && request.strip_accents);
    // A valid command is still refused when a name is bound twice or when the names and values
    // differ in count.
    EXPECT_EQ(standin::parse_request(L"-file ?file -sample ?sample", {L"?file", L"?file"}, {L"a", L"b"}, request),
              E_INVALIDARG);
    EXPECT_EQ(standin::parse_request(L"-file ?file -sample ?sample", {L"?file"}, {L"a", L"b"}, request),
              E_INVALIDARG);
}

// Order of decoding: a byte order mark first, then strict UTF-8, then the preferred code page.
// Bytes with many NULs are read as binary, and only printable runs are kept, each ending in a
// newline: in "ab\0needle\0xy\0more text" the two-character runs "ab" and "xy" are dropped. UTF-16
// text without a mark puts a NUL after every character, so each run is one character long and the
// result is empty.
TEST(StandIn, DecodesByMarkThenStrictUtf8ThenThePreferredCodePage) {
    Request preferred;
    Request forced_utf16;
    forced_utf16.utf16 = true;
    Request text_forced;
    text_forced.force_txt = true;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // A reference to one of the three requests above, which outlive the table.
        const Request& request;
        std::wstring text;
    };
    const Case cases[] = {
        {"code page 1251", bytes_of("\xCF\xF0\xE8\xE2\xE5\xF2"), preferred, L"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"UTF-8 without a mark", bytes_of("\xD0\x9F\xD1\x80\xD0\xB8"), preferred, L"\u041F\u0440\u0438"},
        {"UTF-8 mark", bytes_of("\xEF\xBB\xBF" "abc"), preferred, L"abc"},
        {"UTF-16 mark", utf16le(L"\u00E9t\u00E9", true), preferred, L"\u00E9t\u00E9"},
        {"UTF-16 without a mark reads as a binary file", utf16le(L"needle text", false), preferred, L""},
        {"UTF-16 without a mark, forced", utf16le(L"needle text", false), forced_utf16, L"needle text"},
        {"binary: printable runs only", bytes_of(std::string("ab\0needle\0xy\0more text", 22)), preferred,
         L"needle\nmore text\n"},
        {"binary read as text when forced", bytes_of(std::string("ab\0cd", 5)), text_forced,
         std::wstring(L"ab\0cd", 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(standin::decode_file(c.bytes, c.request), c.text);
    }
}

// Case, accents and runs of blanks are ignored when matching. The context keeps the text's own
// case and accents but shows the double blank as one. Around a hit it is cut to 60 characters on
// each side, so 100 a's, X and 100 b's give 60 a's, X and 60 b's. A text without a hit gives an
// empty context.
TEST(StandIn, MatchesSamplesWithoutCaseAccentsOrBlankRuns) {
    Request sample;
    sample.strip_accents = true;
    struct Case {
        std::wstring text;
        std::wstring sample;
        std::uint32_t hits;
        std::wstring context;
    };
    const Case cases[] = {
        {L"Le CAF\u00C9  cr\u00E8me", L"cafe creme", 1, L"Le CAF\u00C9 cr\u00E8me"},
        {L"one two one", L"ONE", 2, L"one two one"},
        {L"nothing here", L"needle", 0, L""},
        {std::wstring(100, L'a') + L"X" + std::wstring(100, L'b'), L"x", 1,
         std::wstring(60, L'a') + L"X" + std::wstring(60, L'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sample));
        sample.sample = c.sample;
        standin::SearchResult result;
        ASSERT_EQ(standin::search_text(c.text, sample, result), S_OK);
        EXPECT_EQ(result.hits, c.hits);
        EXPECT_EQ(result.context, c.context);
    }
}

// A regex is matched without regard to case, so n[e]+dle\d finds NEEDLE7 and needle8, and the
// newline between them becomes a blank in the context. An expression that does not compile gives
// E_INVALIDARG. (a|aa)*c can split 255 a's in a very large number of ways and never finds a c;
// search_text gives up on it with E_FAIL.
TEST(StandIn, RegexModeRefusesBadExpressionsAndBoundsRunaways) {
    Request regex;
    regex.regex = true;
    standin::SearchResult result;
    regex.sample = L"n[e]+dle\\d";
    ASSERT_EQ(standin::search_text(L"a NEEDLE7 b\nneedle8", regex, result), S_OK);
    EXPECT_EQ(result.hits, 2u);
    EXPECT_EQ(result.context, L"a NEEDLE7 b needle8");
    regex.sample = L"[z";
    EXPECT_EQ(standin::search_text(L"z", regex, result), E_INVALIDARG);
    regex.sample = L"(a|aa)*c";
    EXPECT_EQ(standin::search_text(std::wstring(255, L'a'), regex, result), E_FAIL);
}

// With 0 hits no context element is written, whatever the context holds. Markup characters are
// escaped, and the control character and the lone surrogate each become the same three-byte UTF-8
// sequence.
TEST(StandIn, AnswersEscapeMarkupAndReplaceForbiddenCharacters) {
    EXPECT_EQ(standin::make_answer({0, L"ignored"}),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><HUX_RESULT><ST_HITS>0</ST_HITS></HUX_RESULT>");
    EXPECT_EQ(standin::make_answer({2, L"<a & b>\x01\xD800"}),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><HUX_RESULT><ST_HITS>2</ST_HITS><HIT_PLAIN_CONTEXT>"
              "&lt;a &amp; b&gt;\xEF\xBF\xBD\xEF\xBF\xBD</HIT_PLAIN_CONTEXT></HUX_RESULT>");
    // What the stand-in answers, the client reads back.
    const std::string xml = standin::make_answer({1, L"x <y> & \u00E9"});
    // read_answer takes a pointer and a length, so the answer string is passed as its bytes.
    EXPECT_EQ(HuxSearchClient::read_answer(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()),
              L"x <y> & \u00E9");
}

// Keeps the running executable's path up to and including its last backslash, so appending a file
// name names a file beside it.
std::wstring module_directory() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text = path;
    return text.substr(0, text.rfind(L'\\') + 1);
}

// Registers the stand-in DLL beside the test for the test's lifetime.
class RegisteredStandIn {
public:
    // Registration is tried only when the DLL loaded, and registered_ is set only by S_OK, so the
    // destructor unregisters only what this object registered.
    RegisteredStandIn() : module_(::LoadLibraryW((module_directory() + L"hux_standin.dll").c_str())) {
        if (module_)
            registered_ = call("DllRegisterServer") == S_OK;
    }
    // Unregistering comes before FreeLibrary because call needs the module loaded to find the
    // export.
    ~RegisteredStandIn() {
        if (registered_)
            call("DllUnregisterServer");
        if (module_)
            ::FreeLibrary(module_);
    }
    bool ok() const { return registered_; }
    // Calls a no-argument export by name, giving E_NOTIMPL when the DLL does not export it.
    HRESULT call(const char* name) {
        using Entry = HRESULT(STDAPICALLTYPE*)();
        const auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
        return entry ? entry() : E_NOTIMPL;
    }

private:
    HMODULE module_;
    bool registered_ = false;
};

// COM must be initialised before the client creates the component, and the temporary files outlive
// the registered scope.
TEST(StandInComponent, ServesTheClientThroughComAndGoesAwayWhenUnregistered) {
    AutoCoInitialize com;
    testing::TempDirectory temp;
    {
        RegisteredStandIn standin;
        ASSERT_TRUE(standin.ok());
        temp.make_file(L"cp1251.txt", "\xC8\xE3\xEB\xE0 needle \xE8 \xED\xE8\xF2\xEA\xE8");
        temp.make_file(L"utf8.txt", "\xD0\xB8\xD0\xB3\xD0\xBB\xD0\xB0 & <needle>");
        const auto u16 = utf16le(L"wide needle here", false);
        temp.make_file(L"utf16.txt", std::string(u16.begin(), u16.end()));
        temp.make_file(L"none.txt", "haystack only");

        // Default construction creates the registered component through COM, so it must happen
        // inside this scope.
        HuxSearchClient client;
        // NEEDLE matching needle shows that the component ignores case; the file's other bytes
        // come back as text decoded from the preferred code page.
        EXPECT_EQ(client.find(temp.path(L"cp1251.txt"), L"NEEDLE"), L"\u0418\u0433\u043B\u0430 needle \u0438 \u043D\u0438\u0442\u043A\u0438");
        // The & and < > come back as plain characters, so the component escaped them and the
        // client unescaped them.
        EXPECT_EQ(client.find(temp.path(L"utf8.txt"), L"needle"), L"\u0438\u0433\u043B\u0430 & <needle>");
        // With the three flags false the UTF-16 file without a mark gives nothing; with the
        // defaults below the same file is found.
        EXPECT_EQ(client.find(temp.path(L"utf16.txt"), L"needle", false, false, false), std::nullopt);
        EXPECT_EQ(client.find(temp.path(L"utf16.txt"), L"needle"), L"wide needle here");
        EXPECT_EQ(client.find(temp.path(L"none.txt"), L"needle"), std::nullopt);
        // "haystack" matches only as a regular expression, so the client must reach its -regex
        // requests.
        EXPECT_EQ(client.find(temp.path(L"none.txt"), L"h[a-z]+k"), L"haystack only");
        // A missing file makes every request fail, and only then does find raise.
        EXPECT_THROW(client.find(temp.path(L"missing.txt"), L"needle"), TextSearchError);
    }
    // The inner scope has unregistered and freed the DLL, so creating a client now fails with the
    // class-not-registered code.
    try {
        HuxSearchClient client;
        FAIL() << "created after unregistering";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.error_code(), 0x80040154u);
    }
}

// Run by scripts/check-start-text-search.sh in a fresh prefix after scripts/start.sh has
// run once: nothing here registers the component, the start command did.
TEST(StandInComponent, DISABLED_FindsAWordOnceTheStartCommandRan) {
    // Searches recursively for "brown" with the real platform except for the icon function, and
    // expects the one matching file with its whole line as the context.
    testing::TempDirectory temp;
    temp.make_file(L"fox.txt", "the quick brown fox");
    temp.make_file(L"dog.txt", "the lazy dog");
    std::mutex mutex;
    std::condition_variable done;
    bool completed = false;
    std::vector<std::wstring> failures;
    SearchPlatform platform = SearchPlatform::real();
    platform.icon = nullptr;
    SearchController controller(
        [&](std::exception_ptr) {
            std::lock_guard lock(mutex);
            completed = true;
            done.notify_all();
        },
        [] {},
        [&](const SystemError& e) {
            std::lock_guard lock(mutex);
            failures.push_back(e.message());
        },
        [&](std::exception_ptr, const AbsolutePath& path) {
            std::lock_guard lock(mutex);
            failures.push_back(path.get_path());
        },
        nullptr, platform);
    static const UIStrings strings;
    controller.start_search({temp.path()}, true, L"brown", SearchFilter(strings, L"", L""), false);
    {
        std::unique_lock lock(mutex);
        // The predicate guards against spurious wakes, and the test fails if no completion arrives
        // within 120 seconds.
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(120), [&] { return completed; }));
    }
    EXPECT_EQ(failures, std::vector<std::wstring>{});
    const auto hits = controller.retrieve_files();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, temp.path(L"fox.txt"));
    EXPECT_EQ(hits[0].context, L"the quick brown fox");
}

} // namespace
} // namespace zelk
