/*
 * Turns a whole XML byte buffer into a flat list of elements in document order. to_text picks the
 * encoding from a byte order mark, from zero bytes around a leading "<?", or from the
 * declaration's encoding name, and converts everything to UTF-16. Parser then walks the text once
 * by recursive descent, checking well-formedness as it goes. Each element keeps its name and all
 * text inside it, gathered in one shared buffer; attributes are checked for form and repeats but
 * not kept. Every error throws XmlError through fail.
 */
#include "search/xml_reader.h"

#include <windows.h>

#include <cwctype>
#include <optional>

#include "core/string_helper.h"
#include "search/utf16_bytes.h"

namespace zelk {

namespace {

[[noreturn]] void fail(const char* what) { throw XmlError(what); }

// Lower-cases the name, looks it up in the fixed table, then tries prefixes followed by digits:
// "windows-1251" gives 1251, "iso-8859-5" gives 28590 + 5 = 28595 (only parts 1 to 16), and
// "cp437" and "ibm437" give 437; anything else gives nothing.
std::optional<unsigned> code_page_of(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Named {
        const char* name;
        unsigned code_page;
    };
    static const Named known[] = {{"utf-8", CP_UTF8},      {"utf8", CP_UTF8},       {"us-ascii", 20127},
                                  {"ascii", 20127},        {"koi8-r", 20866},       {"koi8-u", 21866},
                                  {"shift_jis", 932},      {"gb2312", 936},         {"gbk", 936},
                                  {"big5", 950},           {"euc-kr", 51949},       {"euc-jp", 51932},
                                  {"latin1", 28591},       {"iso-8859-1", 28591}};
    for (const Named& n : known)
        if (name == n.name)
            return n.code_page;
    auto number_after = [&](std::string_view prefix) -> std::optional<unsigned> {
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            return std::nullopt;
        unsigned value = 0;
        for (std::size_t i = prefix.size(); i < name.size(); ++i) {
            // Once the value passes 100000, the next digit is refused, so the multiply cannot
            // overflow; a bare prefix or any non-digit gives nothing.
            if (name[i] < '0' || name[i] > '9' || value > 100000)
                return std::nullopt;
            value = value * 10 + (name[i] - '0');
        }
        return value;
    };
    if (const auto n = number_after("windows-"))
        return *n;
    if (const auto n = number_after("iso-8859-"); n && *n >= 1 && *n <= 16)
        return 28590 + *n;
    if (const auto n = number_after("cp"))
        return *n;
    if (const auto n = number_after("ibm"))
        return *n;
    return std::nullopt;
}

std::wstring decode(const std::uint8_t* data, std::size_t size, unsigned code_page) {
    if (size == 0)
        return {};
    // MultiByteToWideChar takes an int length, so larger buffers cannot be passed to it.
    if (size > 0x7FFFFFFF)
        fail("document too large");
    // Only UTF-8 is converted with the invalid-character check; other code pages are converted
    // without it.
    const DWORD flags = code_page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    const int n = ::MultiByteToWideChar(code_page, flags, bytes, static_cast<int>(size), nullptr, 0);
    if (n <= 0)
        fail("bytes not in the document's encoding");
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(code_page, flags, bytes, static_cast<int>(size), text.data(), n);
    return text;
}

std::wstring checked_utf16(const std::uint8_t* data, std::size_t size, bool big_endian) {
    // Unlike decode_utf16, which drops a stray last byte, this refuses a document that has one.
    if (size % 2 != 0)
        fail("odd number of bytes in UTF-16");
    return decode_utf16(data, size, big_endian);
}

// The encoding named in an 8-bit document's declaration, UTF-8 when none is named.
unsigned declared_code_page(const std::uint8_t* data, std::size_t size) {
    // Only the first 256 bytes are searched, and the declaration must begin the buffer exactly;
    // without "?>" among them, the whole head counts as the declaration.
    const std::string_view head(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 256));
    if (head.rfind("<?xml", 0) != 0)
        return CP_UTF8;
    const std::size_t end = head.find("?>");
    const std::string_view declaration = head.substr(0, end);
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return CP_UTF8;
    // Takes the first quote after the word: for encoding='koi8-r' the name between the quotes is
    // "koi8-r".
    std::size_t pos = declaration.find_first_of("\"'", at);
    if (pos == std::string_view::npos)
        fail("bad declaration");
    const char quote_char = declaration[pos];
    const std::size_t close = declaration.find(quote_char, pos + 1);
    if (close == std::string_view::npos)
        fail("bad declaration");
    const auto code_page = code_page_of(std::string(declaration.substr(pos + 1, close - pos - 1)));
    if (!code_page)
        fail("unknown encoding");
    return *code_page;
}

// The checks run in this order: UTF-8 mark, little-endian and big-endian UTF-16 marks, unmarked
// UTF-16 recognised by "<?" with a zero byte in each pair, and otherwise an 8-bit encoding from
// the declaration, UTF-8 by default.
std::wstring to_text(const std::uint8_t* data, std::size_t size) {
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return decode(data + 3, size - 3, CP_UTF8);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        return checked_utf16(data + 2, size - 2, false);
    if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF)
        return checked_utf16(data + 2, size - 2, true);
    if (size >= 4 && data[0] == '<' && data[1] == 0 && data[2] == '?' && data[3] == 0)
        return checked_utf16(data, size, false);
    if (size >= 4 && data[0] == 0 && data[1] == '<' && data[2] == 0 && data[3] == '?')
        return checked_utf16(data, size, true);
    return decode(data, size, declared_code_page(data, size));
}

// Rejects control characters below 0x20 other than tab, line feed and carriage return, and the two
// values 0xFFFE and 0xFFFF.
bool is_xml_char(wchar_t c) { return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF); }

// Any code unit from 0x80 up counts as a name character.
bool is_name_start(wchar_t c) { return std::iswalpha(c) || c == L'_' || c == L':' || c >= 0x80; }
bool is_name_char(wchar_t c) {
    return is_name_start(c) || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.';
}

class Parser {
public:
    explicit Parser(std::wstring text) : s_(std::move(text)) {}

    // Every character is checked before parsing starts, so later steps only see allowed ones;
    // after the root element only blanks, comments and processing instructions may follow.
    std::vector<XmlDocument::Element> parse() {
        for (const wchar_t c : s_)
            if (!is_xml_char(c))
                fail("character not allowed in XML");
        // The declaration is skipped only when "<?xml" is followed by a blank; "<?xml-stylesheet
        // ..." and the like are left to misc as processing instructions.
        if (starts_with(L"<?xml") && pos_ + 5 < s_.size() && std::iswspace(s_[pos_ + 5]))
            skip_past(L"?>");
        misc();
        if (starts_with(L"<!DOCTYPE"))
            fail("document type declarations are refused");
        if (!starts_with(L"<"))
            fail("no root element");
        element();
        misc();
        if (pos_ != s_.size())
            fail("content after the root element");
        return std::move(elements_);
    }

private:
    bool starts_with(std::wstring_view what) const { return std::wstring_view(s_).substr(pos_).starts_with(what); }

    void skip_past(std::wstring_view end) {
        const std::size_t at = s_.find(end, pos_);
        if (at == std::wstring::npos)
            fail("unterminated markup");
        pos_ = at + end.size();
    }

    void skip_blanks() {
        while (pos_ < s_.size() && (s_[pos_] == L' ' || s_[pos_] == L'\t' || s_[pos_] == L'\r' || s_[pos_] == L'\n'))
            ++pos_;
    }

    // Skips blanks, comments and processing instructions between top-level constructs, in any
    // number and order.
    void misc() {
        for (;;) {
            skip_blanks();
            if (starts_with(L"<!--"))
                skip_past(L"-->");
            else if (starts_with(L"<?"))
                skip_past(L"?>");
            else
                return;
        }
    }

    std::wstring name() {
        const std::size_t start = pos_;
        if (pos_ >= s_.size() || !is_name_start(s_[pos_]))
            fail("name expected");
        while (pos_ < s_.size() && is_name_char(s_[pos_]))
            ++pos_;
        return s_.substr(start, pos_ - start);
    }

    // After "&": a predefined entity or a character reference.
    void reference(std::wstring& out) {
        // Reference names longer than 12 characters are refused before being copied.
        const std::size_t semicolon = s_.find(L';', pos_);
        if (semicolon == std::wstring::npos || semicolon - pos_ > 12)
            fail("bad reference");
        const std::wstring ref = s_.substr(pos_, semicolon - pos_);
        pos_ = semicolon + 1;
        if (ref == L"lt")
            out += L'<';
        else if (ref == L"gt")
            out += L'>';
        else if (ref == L"amp")
            out += L'&';
        else if (ref == L"quot")
            out += L'"';
        else if (ref == L"apos")
            out += L'\'';
        else if (ref.size() > 1 && ref[0] == L'#') {
            // Only a lowercase x marks hexadecimal: "&#x41;" gives 0x41, which is 'A', while
            // "&#X41;" fails on the X.
            const bool hex = ref[1] == L'x';
            const std::size_t first = hex ? 2 : 1;
            if (first >= ref.size())
                fail("bad character reference");
            unsigned long value = 0;
            for (std::size_t i = first; i < ref.size(); ++i) {
                const wchar_t c = ref[i];
                unsigned digit;
                if (c >= L'0' && c <= L'9')
                    digit = c - L'0';
                else if (hex && c >= L'a' && c <= L'f')
                    digit = c - L'a' + 10;
                else if (hex && c >= L'A' && c <= L'F')
                    digit = c - L'A' + 10;
                else
                    fail("bad character reference");
                value = value * (hex ? 16 : 10) + digit;
                // Checked after each digit, so before a multiply the value is at most 0x10FFFF and
                // the result cannot overflow.
                if (value > 0x10FFFF)
                    fail("bad character reference");
            }
            // Supplementary characters become a surrogate pair: 128512 (0x1F600) minus 0x10000 is
            // 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            if (value >= 0x10000) {
                value -= 0x10000;
                out += static_cast<wchar_t>(0xD800 + (value >> 10));
                out += static_cast<wchar_t>(0xDC00 + (value & 0x3FF));
            } else {
                // Below 0x10000, references to disallowed characters and to lone surrogate values
                // are refused.
                if (!is_xml_char(static_cast<wchar_t>(value)) || (value >= 0xD800 && value <= 0xDFFF))
                    fail("character reference to a character not allowed");
                out += static_cast<wchar_t>(value);
            }
        } else {
            fail("undeclared entity");
        }
    }

    // Called after pos_ has moved past c, so s_[pos_] is the character after it: CR LF becomes one
    // LF, and a lone CR becomes LF.
    void text_char(wchar_t c) {
        // Line ends read as a single line feed.
        if (c == L'\r') {
            if (pos_ < s_.size() && s_[pos_] == L'\n')
                ++pos_;
            c = L'\n';
        }
        text_ += c;
    }

    void element() {
        // Each level costs stack here and a copy of its text: an answer nested deeper
        // than any real one is refused, not followed until the stack runs out.
        if (open_.size() >= XmlDocument::max_depth)
            fail("elements nested too deeply");
        ++pos_;   // "<"
        const std::wstring element_name = name();
        // The element is stored at its start tag, so elements_ follows the order of start tags;
        // open_ records its index and where its text begins in text_.
        const std::size_t index = elements_.size();
        elements_.push_back({element_name, {}});
        open_.push_back({index, text_.size()});
        std::vector<std::wstring> attributes;
        for (;;) {
            const std::size_t before = pos_;
            skip_blanks();
            if (starts_with(L"/>")) {
                pos_ += 2;
                close();
                return;
            }
            if (starts_with(L">")) {
                ++pos_;
                break;
            }
            // No blank was consumed since the name or the previous value, as in <a b="1"c="2">.
            if (pos_ == before)
                fail("blank expected before an attribute");
            std::wstring attribute = name();
            for (const auto& a : attributes)
                if (a == attribute)
                    fail("attribute repeated");
            attributes.push_back(attribute);
            skip_blanks();
            if (!starts_with(L"="))
                fail("= expected");
            ++pos_;
            skip_blanks();
            if (pos_ >= s_.size() || (s_[pos_] != L'"' && s_[pos_] != L'\''))
                fail("quoted value expected");
            const wchar_t quote_char = s_[pos_++];
            std::wstring value;
            while (pos_ < s_.size() && s_[pos_] != quote_char) {
                const wchar_t c = s_[pos_++];
                if (c == L'<')
                    fail("< in an attribute value");
                if (c == L'&')
                    reference(value);
            }
            if (pos_ >= s_.size())
                fail("unterminated attribute value");
            ++pos_;
        }
        content(element_name);
    }

    void content(const std::wstring& element_name) {
        for (;;) {
            if (pos_ >= s_.size())
                fail("unclosed element");
            // An end tag must repeat the open element's name exactly; blanks are allowed only
            // before its >.
            if (starts_with(L"</")) {
                pos_ += 2;
                if (name() != element_name)
                    fail("mismatched end tag");
                skip_blanks();
                if (!starts_with(L">"))
                    fail("> expected");
                ++pos_;
                close();
                return;
            }
            // CDATA text is copied as it stands apart from line-end folding; references inside it
            // are not expanded.
            if (starts_with(L"<![CDATA[")) {
                pos_ += 9;
                const std::size_t end = s_.find(L"]]>", pos_);
                if (end == std::wstring::npos)
                    fail("unterminated CDATA");
                while (pos_ < end)
                    text_char(s_[pos_++]);
                pos_ = end + 3;
            } else if (starts_with(L"<!--")) {
                skip_past(L"-->");
            } else if (starts_with(L"<?")) {
                skip_past(L"?>");
            } else if (starts_with(L"<!")) {
                fail("declaration inside an element");
            } else if (starts_with(L"<")) {
                element();
            } else if (starts_with(L"]]>")) {
                fail("]]> in text");
            } else {
                const wchar_t c = s_[pos_++];
                if (c == L'&') {
                    reference(text_);
                } else {
                    text_char(c);
                }
            }
        }
    }

    // Takes everything appended to text_ since the element opened, children's text included: for
    // <a>x<b>y</b>z</a>, b gets "y" and a gets "xyz". text_ is emptied once the root closes.
    void close() {
        const auto [index, start] = open_.back();
        open_.pop_back();
        elements_[index].text = text_.substr(start);
        if (open_.empty())
            text_.clear();
    }

    std::wstring s_;
    std::size_t pos_ = 0;
    std::wstring text_;
    std::vector<std::pair<std::size_t, std::size_t>> open_;
    std::vector<XmlDocument::Element> elements_;
};

} // namespace

// Decoding and parsing both throw XmlError on failure, so no half-built document is returned.
XmlDocument XmlDocument::load(const std::uint8_t* data, std::size_t size) {
    XmlDocument document;
    document.elements_ = Parser(to_text(data, size)).parse();
    return document;
}

// A linear scan; the pointers point into this document's own list.
std::vector<const XmlDocument::Element*> XmlDocument::elements(std::wstring_view name) const {
    std::vector<const Element*> found;
    for (const Element& e : elements_)
        if (e.name == name)
            found.push_back(&e);
    return found;
}

} // namespace zelk
