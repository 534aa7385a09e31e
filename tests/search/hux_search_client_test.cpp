/*
 * Tests HuxSearchClient against a scripted fake of the IHuxSearch COM interface, and tests
 * XmlDocument on its own. The fake records the command, the name array and the value array of each
 * query call. It answers each call from the next Attempt in its script, and with E_FAIL once the
 * script runs out, so a test can see how many of the client's requests were sent and in what
 * order. An Attempt can shape the answer as XML bytes, a failing HRESULT, a missing array, a
 * nonzero lower bound, or a callback that runs in the middle of a request. The XML tests run
 * through program_stack::run, so deep nesting meets the program's own stack limit.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/system_error.h"
#include "search/hux_search_client.h"
#include "search/text_search_error.h"
#include "search/xml_reader.h"
#include "tests/search/program_stack.h"

namespace zelk {
namespace {

// One scripted answer per request.
struct Attempt {
    // Copied byte for byte into the VT_UI1 array that query returns; the UTF-16 case shows it need
    // not be UTF-8.
    std::string answer;   // the XML bytes
    HRESULT result = S_OK;
    // When true, query returns `result` without setting *out, so with S_OK the client sees success
    // but gets no array.
    bool null_array = false;
    // Lower bound of the array's only dimension; a case with 1 shows the client treats such an
    // array as a failed request and sends the next one.
    LONG lower_bound = 0;
    // Runs after the call is recorded and before the answer is built, so it can stop the search
    // while a request is in flight.
    std::function<void()> during;   // runs inside the request
};

// For example, answer("2", "x") ends in
// <ST_HITS>2</ST_HITS><HIT_PLAIN_CONTEXT>x</HIT_PLAIN_CONTEXT></HUX_RESULT>, and answer("0") has
// no context element at all.
std::string answer(const std::string& hits, const std::string& context = {}) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><HUX_RESULT><ST_HITS>" + hits + "</ST_HITS>";
    if (!context.empty())
        xml += "<HIT_PLAIN_CONTEXT>" + context + "</HIT_PLAIN_CONTEXT>";
    return xml + "</HUX_RESULT>";
}

// Aggregate initialisation leaves the answer empty and the other fields at their defaults, so
// query returns E_FAIL before it creates any array.
Attempt fails() { return Attempt{{}, E_FAIL}; }

// Each wchar_t becomes its low byte and then its next byte after the FF FE mark: L"ab" gives FF FE
// 61 00 62 00.
std::string utf16le_with_bom(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (const wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// The component's vtable with scripted answers; records what it was sent.
class FakeHuxSearch final : public IHuxSearch {
public:
    // One Attempt per query call, taken in order.
    std::vector<Attempt> script;
    // The next three vectors get one entry per query call, with the names and values copied out of
    // the SAFEARRAYs.
    std::vector<std::wstring> commands;
    std::vector<std::vector<std::wstring>> names;
    std::vector<std::vector<std::wstring>> values;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The fake belongs to the test, so these only count references and Release never deletes
    // anything.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // The IDispatch methods are not scripted and return E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // The call is recorded before an attempt is chosen, so the size of commands also indexes the
    // script: the third call uses script[2], and a ninth call with an eight-entry script uses
    // fails().
    HRESULT STDMETHODCALLTYPE query(BSTR command, SAFEARRAY* n, SAFEARRAY* v, SAFEARRAY** out) override {
        commands.emplace_back(command);
        names.push_back(strings(n));
        values.push_back(strings(v));
        // commands already holds this call, hence the index size - 1. The Attempt is copied, so a
        // `during` callback that changes script cannot disturb it.
        const Attempt a = commands.size() <= script.size() ? script[commands.size() - 1] : fails();
        if (a.during)
            a.during();
        // A failing result, or null_array, returns before *out is touched.
        if (FAILED(a.result) || a.null_array)
            return a.result;
        // SAFEARRAYBOUND is {element count, lower bound}: the answer's length with the scripted
        // lower bound.
        SAFEARRAYBOUND bound{static_cast<ULONG>(a.answer.size()), a.lower_bound};
        SAFEARRAY* bytes = ::SafeArrayCreate(VT_UI1, 1, &bound);
        void* data = nullptr;
        ::SafeArrayAccessData(bytes, &data);
        std::copy(a.answer.begin(), a.answer.end(), static_cast<char*>(data));
        ::SafeArrayUnaccessData(bytes);
        *out = bytes;
        return S_OK;
    }

    // Starts at 1 for the reference the test itself holds.
    ULONG references = 1;

private:
    // Reads BSTR elements 0 through the upper bound of dimension 1. upper starts at -1, so if the
    // bound cannot be read the loop does not run and the result is empty. Each element is copied
    // into the vector, then the BSTR that SafeArrayGetElement returned is freed.
    static std::vector<std::wstring> strings(SAFEARRAY* array) {
        std::vector<std::wstring> out;
        LONG upper = -1;
        ::SafeArrayGetUBound(array, 1, &upper);
        for (LONG i = 0; i <= upper; ++i) {
            BSTR s = nullptr;
            ::SafeArrayGetElement(array, &i, &s);
            out.emplace_back(s);
            ::SysFreeString(s);
        }
        return out;
    }
};

// `inner` inside `depth` nested elements.
std::string nested(std::size_t depth, const std::string& inner) {
    // For example, nested(2, "x") gives "<n><n>x</n></n>".
    std::string xml;
    for (std::size_t i = 0; i < depth; ++i)
        xml += "<n>";
    xml += inner;
    for (std::size_t i = 0; i < depth; ++i)
        xml += "</n>";
    return xml;
}

// A hit answer whose count sits below `depth` other elements.
std::string nested_answer(std::size_t depth) {
    // With 100,000 wrappers this is deeper than XmlDocument::max_depth allows, so the client must
    // refuse the answer rather than find the hit inside it.
    return nested(depth, "<ST_HITS>1</ST_HITS><HIT_PLAIN_CONTEXT>deep</HIT_PLAIN_CONTEXT>");
}

class HuxClient : public testing::Test {
protected:
    // outer_stop is handed to the client unchanged; null leaves stop_search as the only way to
    // stop.
    HuxSearchClient make(const std::atomic<bool>* outer_stop = nullptr) {
        // The factory adds a reference before handing out the fixture's fake, so the client holds
        // a counted reference to it.
        return HuxSearchClient(outer_stop, [this](IHuxSearch** out) {
            fake.AddRef();
            *out = &fake;
            return S_OK;
        });
    }
    // The quote and the blank in the sample show that it travels only as the value bound to
    // ?sample and is never spliced into the command.
    std::optional<std::wstring> find(HuxSearchClient& client) { return client.find(path, L"needle \"x\""); }

    FakeHuxSearch fake;
    const AbsolutePath path{L"c:\\dir\\file.txt"};
};

// Only the first request answers, with 0 hits; the other seven fail. Because one request
// succeeded, find returns nothing and raises nothing, so all eight commands are recorded.
TEST_F(HuxClient, TriesEightRequestsInOrderWithTheSampleOnlyAsAValue) {
    auto client = make();
    fake.script = {Attempt{answer("0")}};
    EXPECT_EQ(find(client), std::nullopt);   // 0 hits, then seven failures: nothing, nothing raised
    ASSERT_EQ(fake.commands.size(), 8u);
    const std::wstring options =
        L"-allow_exec=true -allow_audio=true -allow_gfx=true -allow_video=true -wordforms -distance=s "
        L"-strip_accents=true";
    // The order is -force_txt outermost, then -sample before -regex, then the preferred code page
    // before forced UTF-16: commands 0 to 3 lack -force_txt and commands 4 to 7 have it.
    EXPECT_EQ(fake.commands[0], L"-file ?file " + options + L" -sample ?sample -prefer_cp \"windows-1251\"");
    EXPECT_EQ(fake.commands[1], L"-file ?file " + options + L" -sample ?sample -cp \"utf16-le\"");
    EXPECT_EQ(fake.commands[2], L"-file ?file " + options + L" -regex ?sample -prefer_cp \"windows-1251\"");
    EXPECT_EQ(fake.commands[3], L"-file ?file " + options + L" -regex ?sample -cp \"utf16-le\"");
    EXPECT_EQ(fake.commands[4], L"-file ?file " + options + L" -force_txt -sample ?sample -prefer_cp \"windows-1251\"");
    EXPECT_EQ(fake.commands[7], L"-file ?file " + options + L" -force_txt -regex ?sample -cp \"utf16-le\"");
    // Every request binds the same two names. Their values are the path and the sample, the
    // sample's quote left as it is.
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(fake.names[i], (std::vector<std::wstring>{L"?file", L"?sample"}));
        EXPECT_EQ(fake.values[i], (std::vector<std::wstring>{L"c:\\dir\\file.txt", L"needle \"x\""}));
    }
}

TEST_F(HuxClient, FirstContextEndsTheAttempts) {
    struct Case {
        const char* name;
        std::vector<Attempt> script;
        std::optional<std::wstring> result;
        std::size_t requests;
    };
    // Each script covers only the first requests, and later ones fail. An answer the client cannot
    // use (two counts, hits without a context, a lower bound of 1, no array, nesting past the
    // depth limit, or bytes that are not XML) ends that request as a failure, and the next request
    // is sent. With the first two requests unusable and six more failing, the non-numeric counts
    // still give nothing without raising, so at least one of them is not counted as a failed
    // request.
    const Case cases[] = {
        {"0 hits then seven failures", {Attempt{answer("0")}}, std::nullopt, 8},
        {"hits only for UTF-16", {Attempt{answer("0")}, Attempt{answer("2", "  in utf16  ")}}, L"in utf16", 2},
        {"hits only as a regex", {Attempt{answer("0")}, Attempt{answer("0")}, Attempt{answer("1", "re")}}, L"re", 3},
        {"a count that is not a number", {Attempt{answer("abc", "x")}, Attempt{answer("", "x")}}, std::nullopt, 8},
        {"two hit counts raise, the next goes on",
         {Attempt{"<r><ST_HITS>1</ST_HITS><ST_HITS>1</ST_HITS><HIT_PLAIN_CONTEXT>c</HIT_PLAIN_CONTEXT></r>"},
          Attempt{answer("1", "second")}},
         L"second", 2},
        {"hits without a context raise", {Attempt{answer("3")}, Attempt{answer("1", "ok")}}, L"ok", 2},
        {"lower bound 1 raises", {Attempt{answer("1", "a"), S_OK, false, 1}, Attempt{answer("1", "b")}}, L"b", 2},
        {"no array raises", {Attempt{{}, S_OK, true}, Attempt{answer("1", "c")}}, L"c", 2},
        {"an answer nested too deeply raises",
         {Attempt{nested_answer(100'000)}, Attempt{answer("1", "f")}},
         L"f", 2},
        {"not XML raises", {Attempt{"<a>"}, Attempt{answer("1", "&lt;d&gt; &amp; <![CDATA[<e>]]>")}}, L"<d> & <e>", 2},
        {"UTF-16 with a byte order mark",
         {Attempt{utf16le_with_bom(L"<r><ST_HITS>1</ST_HITS><HIT_PLAIN_CONTEXT>w</HIT_PLAIN_CONTEXT></r>")}},
         L"w", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fake and client, so the request counts do not carry over from one
        // case to the next.
        FakeHuxSearch local;
        local.script = c.script;
        HuxSearchClient client(nullptr, [&](IHuxSearch** out) {
            *out = &local;
            local.AddRef();
            return S_OK;
        });
        EXPECT_EQ(client.find(path, L"x"), c.result);
        // requests counts the query calls up to the first usable context, or all eight when none
        // comes.
        EXPECT_EQ(local.commands.size(), c.requests);
    }
}

// All eight requests fail. Only then does find raise a TextSearchError that says every request
// failed, and it still tries all eight first.
TEST_F(HuxClient, RaisesOnlyWhenEveryRequestFailed) {
    auto client = make();
    fake.script.assign(8, fails());
    try {
        find(client);
        FAIL() << "no exception";
    } catch (const TextSearchError& e) {
        EXPECT_TRUE(e.every_request_failed());
        EXPECT_FALSE(e.message().empty());
    }
    EXPECT_EQ(fake.commands.size(), 8u);
}

// The first request fails and calls stop_search from inside. The client sends nothing more and
// returns nothing instead of raising, even though every request it made failed.
TEST_F(HuxClient, StopEndsTheAttemptsAndFindClearsAnEarlierStop) {
    auto client = make();
    fake.script = {Attempt{{}, E_FAIL, false, 0, [&] { client.stop_search(); }}};
    EXPECT_EQ(find(client), std::nullopt);   // stopped after a failed first request: nothing raised
    EXPECT_EQ(fake.commands.size(), 1u);

    // The stop comes between searches. find must clear it, or the next search would end before its
    // first request, and the next search then makes its two requests.
    client.stop_search();
    fake.commands.clear();
    fake.script = {Attempt{answer("0")}, Attempt{answer("1", "found")}};
    EXPECT_EQ(find(client), L"found");
    EXPECT_EQ(fake.commands.size(), 2u);
}

// The caller's flag is set while the first request is answering 0 hits. The client checks the flag
// before each request, so only that one request is recorded.
TEST_F(HuxClient, CallersStopFlagIsHonouredBeforeEachRequest) {
    std::atomic<bool> outer_stop{false};
    auto client = make(&outer_stop);
    fake.script = {Attempt{answer("0"), S_OK, false, 0, [&] { outer_stop = true; }}};
    EXPECT_EQ(find(client), std::nullopt);
    EXPECT_EQ(fake.commands.size(), 1u);
}

// The constructor calls the factory at once, so a class that is not registered fails at
// construction with the factory's HRESULT, read as the unsigned 0x80040154.
TEST(HuxClientCreation, FailureCarriesTheHresultAndItsText) {
    try {
        HuxSearchClient client(nullptr, [](IHuxSearch**) { return REGDB_E_CLASSNOTREG; });
        FAIL() << "no exception";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.error_code(), 0x80040154u);
        EXPECT_EQ(e.message(), L"HRESULT 0x80040154");
    }
}

// text_of_a is the text of the only <a> element, with nested text joined in document order; when
// it is absent, load must throw XmlError.
TEST(XmlDocument, ReadsWellFormedDocumentsAndRefusesTheRest) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::wstring> text_of_a;   // absent: refused
    };
    // In the depth cases, max_depth - 1 wrappers plus <a> reach exactly max_depth levels, and one
    // more wrapper is refused. The substr keeps exactly 1,000,000 three-character "<n>" openers
    // and drops the <a>, its text and every closer.
    const Case cases[] = {
        {"plain", "<a>x</a>", L"x"},
        {"nested text in order", "<r><a>1<b>2</b>3</a></r>", L"123"},
        {"attributes and empty elements", "<r k='1' l=\"&amp;\"><a/><c/></r>", L""},
        {"comments and instructions", "<?xml version='1.0'?><!--c--><a><!--x-->t<?p q?></a><!--e-->", L"t"},
        {"character references", "<a>&#65;&#x42;&#x1F600;</a>", L"AB\U0001F600"},
        {"windows-1251 declared", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xCF\xF0\xE8</a>",
         L"\u041F\u0440\u0438"},
        {"UTF-8 by default", "<a>\xC3\xA9</a>", L"\u00E9"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF<a>z</a>", L"z"},
        {"line ends", "<a>1\r\n2\r3</a>", L"1\n2\n3"},
        {"document type refused", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", std::nullopt},
        {"undeclared entity", "<a>&e;</a>", std::nullopt},
        {"mismatched tags", "<a><b></a></b>", std::nullopt},
        {"two roots", "<a/><a/>", std::nullopt},
        {"unclosed", "<a>", std::nullopt},
        {"bad UTF-8", "<a>\xC3</a>", std::nullopt},
        {"control character", "<a>\x01</a>", std::nullopt},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-none\"?><a/>", std::nullopt},
        {"empty", "", std::nullopt},
        {"nested as deep as allowed", nested(XmlDocument::max_depth - 1, "<a>d</a>"), L"d"},
        {"nested one deeper", nested(XmlDocument::max_depth, "<a>d</a>"), std::nullopt},
        {"nested 100,000 deep", nested(100'000, "<a>d</a>"), std::nullopt},
        {"opened 1,000,000 deep", nested(1'000'000, "<a>").substr(0, 3'000'000), std::nullopt},
    };
    // On a stack of the program's size: a reader that recursed per level would end the process.
    program_stack::run([&] {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // A document that loads when it should be refused fails at the ASSERT below; a refusal
            // lands in the catch.
            const XmlDocument document = XmlDocument::load(c.bytes);
            ASSERT_TRUE(c.text_of_a.has_value()) << "loaded";
            const auto a = document.elements(L"a");
            if (std::string(c.name) == "attributes and empty elements")
                EXPECT_EQ(a.size(), 1u);
            else
                ASSERT_EQ(a.size(), 1u);
            // For <a>&#65;&#x42;&#x1F600;</a> this holds A, B and one supplementary character, so
            // both decimal and hexadecimal references are decoded.
            EXPECT_EQ(a.front()->text, *c.text_of_a);
        } catch (const XmlError&) {
            EXPECT_FALSE(c.text_of_a.has_value()) << "refused";
        }
    }
    });
}

} // namespace
} // namespace zelk
