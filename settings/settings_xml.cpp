/*
 * Converts settings records to and from XML with Boost.PropertyTree, either one record per
 * document or all of them under a "zelk_settings" root. Reading takes two passes. First,
 * check_settings_document scans the raw text against a fixed table of allowed children and counts,
 * before any tree is built. Then the record readers walk the tree through Children, refusing
 * unknown, repeated or missing elements and parsing leaf values strictly. Every refusal throws
 * SettingsFormatError naming the element's path. Writers build one ptree per record, and write
 * adds the version attribute and indents by two spaces.
 */
#include "settings/settings_xml.h"

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "core/absolute_path.h"
#include "core/absolute_server_path.h"
#include "core/file_name.h"
#include "core/string_helper.h"

namespace zelk {

namespace {

using boost::property_tree::ptree;

// Boost.PropertyTree keeps an element's attributes under a child node with this name.
constexpr char attributes_key[] = "<xmlattr>";
constexpr char format_version[] = "1";

// Nesting of the deepest document (all settings > views > view > columns > column).
constexpr int max_depth = 8;
// Upper limit, in bytes, for a leaf's text. View picture data is given its own limit.
constexpr std::size_t max_text_bytes = 32 * 1024;
// These caps on repeated children are enforced twice: by the schema in the pre-pass and again by
// the readers' count calls.
constexpr std::size_t max_list_entries = 1000;
constexpr std::size_t max_groups = 256;
constexpr std::size_t max_views = 256;
constexpr std::size_t max_view_columns = 64;
constexpr std::size_t max_view_pictures = 256;

[[noreturn]] void fail(const std::string& text) {
    throw SettingsFormatError(text);
}

// What each element of the format may hold: child name -> how many of it. An element
// absent from the table holds text only. Keyed by "<parent>/<name>" ("/<name>" for
// the root), since "picture" means three things.
using ChildLimits = std::map<std::string, std::size_t, std::less<>>;

const std::map<std::string, ChildLimits, std::less<>>& format_schema() {
    // Built once, on first use. Each record's table is entered twice, as "/<record>" for its own
    // document and as "zelk_settings/<record>" inside the whole-settings document, so both forms
    // share one set of limits. The children of "general" are the names that general_setting_texts
    // yields for default settings, each allowed once.
    static const auto schema = [] {
        std::map<std::string, ChildLimits, std::less<>> table;
        ChildLimits general;
        for (const auto& [name, value] : general_setting_texts(GeneralSettings()))
            general[to_utf8(name)] = 1;
        const std::pair<const char*, ChildLimits> parts[] = {
            {"general", general},
            {"favorites", {{"favorite", max_list_entries}}},
            {"startup", {{"directory", max_list_entries}}},
            {"picture_icons", {{"picture", max_list_entries}}},
            {"file_groups", {{"group", max_groups}}},
            {"view_pictures", {{"picture", max_view_pictures}}},
            {"views", {{"default_index", 1}, {"view", max_views}}},
        };
        ChildLimits all;
        for (const auto& [name, children] : parts) {
            all[name] = 1;
            table[std::string("/") + name] = children;
            table[std::string("zelk_settings/") + name] = children;
        }
        table["/zelk_settings"] = all;
        // Leaf elements such as "favorite/name" have no entry, so check_allowed gives them a null
        // table and refuses any element inside them.
        table["favorites/favorite"] = {{"name", 1}, {"path", 1}};
        table["picture_icons/picture"] = {{"extension", 1}, {"limit_kb", 1}};
        table["file_groups/group"] = {{"placement", 1}, {"extension", max_list_entries}};
        table["view_pictures/picture"] = {{"id", 1}, {"png", 1}};
        table["views/view"] = {{"name", 1},           {"columns", 1},        {"sort_column", 1},
                               {"ascending", 1},      {"directories_first", 1}, {"sort_by_groups", 1},
                               {"show_hidden_files", 1}, {"icon_size", 1},     {"picture", 1}};
        // The key is "view/columns" and not a longer path, because keys join only the parent's
        // name and the child's name.
        table["view/columns"] = {{"column", max_view_columns}};
        return table;
    }();
    return schema;
}

// One open element of the pre-pass: its path, what it may hold, what it holds so far.
struct OpenElement {
    std::string name;
    std::string path;
    const ChildLimits* children;
    std::map<std::string, std::size_t, std::less<>> counts;
};

// Refuses a start tag that the enclosing element may not hold, at the tag itself: the
// tree is built only for documents within the format's limits, so its memory is bounded
// by the format, whatever the input holds.
void check_allowed(std::vector<OpenElement>& open, std::string_view name) {
    // Two lookups happen here. For example, a <column> inside <columns> inside <view> is counted
    // against the "view/columns" table its parent holds, and its own children are looked up under
    // "columns/column", which is absent, so it must stay a leaf.
    const std::string key = (open.empty() ? std::string() : open.back().name) + "/" + std::string(name);
    if (!open.empty()) {
        OpenElement& parent = open.back();
        const std::string path = parent.path + "/" + std::string(name);
        if (!parent.children)
            fail("\"" + parent.path + "\" must hold text only.");
        const auto limit = parent.children->find(name);
        if (limit == parent.children->end()) {
            if (parent.name == "general")
                fail("Unknown setting or invalid value in \"" + path + "\".");
            fail("Unknown element \"" + std::string(name) + "\" in \"" + parent.path + "\".");
        }
        // Counts are kept per open element, so each <view> may hold its own single <name>.
        const std::size_t count = ++parent.counts[std::string(name)];
        if (count > limit->second) {
            if (limit->second == 1)
                fail("Element \"" + path + "\" appears more than once.");
            fail("More than " + std::to_string(limit->second) + " \"" + path + "\" elements.");
        }
    }
    const auto& schema = format_schema();
    const auto found = schema.find(key);
    // Only the root has to be in the table. Deeper elements were already allowed by their parent's
    // table, and those without an entry are treated as leaves.
    if (open.empty() && found == schema.end())
        fail("Unknown root element \"" + std::string(name) + "\".");
    // The full path is kept for error messages, for example "zelk_settings/views/view".
    open.push_back(OpenElement{std::string(name), open.empty() ? std::string(name) : open.back().path + "/" + std::string(name),
                               found == schema.end() ? nullptr : &found->second, {}});
}

// The parser recurses once per nesting level and knows no limits, and builds a node per
// element, so the document's shape is checked first: no NUL, no document type (no entity
// definitions), and nothing the format does not have, at the first element that breaks it.
} // namespace

// The scan is lexical. Comments, CDATA sections and processing instructions are skipped whole, and
// any other "<!" is refused. An end tag closes the innermost open element without its name being
// read. A start tag runs to its first ">" outside quotes, and its name ends at "/" or whitespace.
void check_settings_document(std::string_view xml, std::size_t max_bytes) {
    if (xml.size() > max_bytes)
        fail("The document is larger than " + std::to_string(max_bytes) + " bytes.");
    if (xml.find('\0') != std::string_view::npos)
        fail("The document holds a NUL character.");
    std::vector<OpenElement> open;
    std::size_t i = 0;
    auto skip_past = [&](std::string_view end) {
        auto found = xml.find(end, i);
        if (found == std::string_view::npos)
            fail("The document ends inside markup.");
        i = found + end.size();
    };
    while ((i = xml.find('<', i)) != std::string_view::npos) {
        std::string_view rest = xml.substr(i);
        if (rest.starts_with("<!--")) {
            skip_past("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skip_past("]]>");
        } else if (rest.starts_with("<?")) {
            skip_past("?>");
        } else if (rest.starts_with("<!")) {
            fail("Document type declarations are not allowed.");
        } else if (rest.starts_with("</")) {
            if (!open.empty())
                open.pop_back();
            skip_past(">");
        } else {
            // A start tag: find its end outside quoted attribute values.
            char quote = 0;
            std::size_t j = i + 1;
            for (; j < xml.size(); ++j) {
                char c = xml[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    // A ">" inside a quoted attribute value does not end the tag; for example, <a
                    // b='x>y'> ends only at its final ">".
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (j == xml.size())
                fail("The document ends inside markup.");
            std::size_t name_end = i + 1;
            while (name_end < j && xml[name_end] != '/' && xml[name_end] != ' ' && xml[name_end] != '\t' &&
                   xml[name_end] != '\r' && xml[name_end] != '\n')
                ++name_end;
            // Checked before the push, so at most max_depth (8) elements are open at once, and a
            // ninth nested start tag fails.
            if (open.size() >= static_cast<std::size_t>(max_depth))
                fail("The document is nested too deeply.");
            check_allowed(open, xml.substr(i + 1, name_end - i - 1));
            // A self-closing tag such as <column/> is still pushed, so it is counted, and is then
            // popped at once.
            if (xml[j - 1] == '/')
                open.pop_back();
            i = j + 1;
        }
    }
}

namespace {

ptree parse(std::string_view xml, std::size_t max_bytes) {
    // The pre-pass runs first, so the parser only sees documents of bounded depth and element
    // count. Comments are dropped, so they never appear as children.
    check_settings_document(xml, max_bytes);
    std::istringstream stream{std::string(xml)};
    ptree document;
    try {
        boost::property_tree::read_xml(stream, document, boost::property_tree::xml_parser::no_comments);
    } catch (const boost::property_tree::ptree_error& error) {
        fail(std::string("Malformed XML: ") + error.what());
    }
    return document;
}

// The single root element of the given name, with only a version attribute of 1.
const ptree& root_element(const ptree& document, const std::string& name) {
    // Exactly one top-level node is accepted, and it must carry the expected name.
    if (document.size() != 1 || document.front().first != name)
        fail("The document's root element must be \"" + name + "\".");
    const ptree& root = document.front().second;
    // The version attribute is optional. When it is present it must be "1", and no other attribute
    // is allowed on the root.
    if (auto attributes = root.get_child_optional(attributes_key)) {
        for (const auto& [key, value] : *attributes) {
            if (key != "version")
                fail("Unknown attribute \"" + key + "\" of \"" + name + "\".");
            if (value.data() != format_version)
                fail("Unsupported format version \"" + value.data() + "\".");
        }
    }
    return root;
}

// Walks the children of one element, refusing anything the format does not name.
class Children {
public:
    // Mixed content is refused: any non-whitespace text placed directly in an element that is read
    // as a container fails.
    Children(const ptree& element, std::string path) : element_(element), path_(std::move(path)) {
        // Indentation between child elements reaches the element's own text.
        if (element.data().find_first_not_of(" \t\r\n") != std::string::npos)
            fail("\"" + path_ + "\" must hold elements only.");
    }

    // Attribute nodes are skipped, so visitors see only child elements. Attributes on leaves are
    // refused in leaf_text.
    template <typename Visit>
    void each(Visit visit) const {
        for (const auto& [name, child] : element_) {
            if (name == attributes_key)
                continue;
            visit(name, child);
        }
    }

    std::string path(const std::string& name) const { return path_ + "/" + name; }

    [[noreturn]] void unknown(const std::string& name) const {
        fail("Unknown element \"" + name + "\" in \"" + path_ + "\".");
    }

    // Records a single-valued child; a second one is refused.
    void once(const std::string& name) {
        // insert reports false for a name already seen, which is what catches the second
        // occurrence.
        if (!seen_.insert(name).second)
            fail("Element \"" + path(name) + "\" appears more than once.");
    }

    // This is meaningful only after each() has run with once() recording the names.
    void require(const std::string& name) const {
        if (!seen_.count(name))
            fail("Element \"" + path(name) + "\" is missing.");
    }

    // The counter belongs to the caller, so it accumulates across one each() pass. For example,
    // with a limit of 1000 the 1001st entry fails.
    void count(std::size_t& counter, std::size_t limit, const std::string& name) const {
        if (++counter > limit)
            fail("More than " + std::to_string(limit) + " \"" + path(name) + "\" elements.");
    }

private:
    const ptree& element_;
    std::string path_;
    std::set<std::string> seen_;
};

// The text of a leaf element.
const std::string& leaf_text(const ptree& element, const std::string& path,
                             std::size_t limit = max_text_bytes) {
    // Any child element is refused, and then any attribute. The limit counts UTF-8 bytes, 32 KiB
    // by default.
    for (const auto& child : element) {
        if (child.first != attributes_key)
            fail("\"" + path + "\" must hold text only.");
    }
    if (element.count(attributes_key))
        fail("\"" + path + "\" must have no attributes.");
    if (element.data().size() > limit)
        fail("The text of \"" + path + "\" is too long.");
    return element.data();
}

std::wstring wide_text(const ptree& element, const std::string& path) {
    return from_utf8(leaf_text(element, path));
}

bool bool_value(const ptree& element, const std::string& path) {
    const auto& text = leaf_text(element, path);
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    fail("\"" + path + "\" must be true or false.");
}

// Strict decimal format: an optional "-" followed by 1 to 10 digits, with no "+" and no spaces.
// Ten digits always fit in int64 before the range check. For example, "-0042" gives -42, while
// "12345678901" and "-" both fail as not whole numbers.
std::int64_t integer_value(const ptree& element, const std::string& path, std::int64_t min, std::int64_t max) {
    const auto& text = leaf_text(element, path);
    std::size_t i = 0;
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        i = 1;
    if (i == text.size() || text.size() - i > 10)
        fail("\"" + path + "\" must be a whole number.");
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            fail("\"" + path + "\" must be a whole number.");
        value = value * 10 + (text[i] - '0');
    }
    if (negative)
        value = -value;
    if (value < min || value > max)
        fail("\"" + path + "\" is out of range.");
    return value;
}

int int_value(const ptree& element, const std::string& path) {
    // The range is that of int32, and int holds int32 on this platform, so the cast keeps the
    // value.
    return static_cast<int>(integer_value(element, path, INT32_MIN, INT32_MAX));
}

ptree leaf(const std::wstring& text) {
    return ptree(to_utf8(text));
}

// Takes UTF-8 text as it is; the wide overload above converts to UTF-8 first.
ptree leaf(const std::string& text) {
    return ptree(text);
}

ptree bool_leaf(bool value) {
    return ptree(value ? "true" : "false");
}

template <typename Number>
ptree number_leaf(Number value) {
    return ptree(std::to_string(value));
}

std::string write(const std::string& root_name, ptree root) {
    // Adds version="1" to the root, wraps the root in a document, and writes it with two-space
    // indentation and a utf-8 declaration.
    root.put(std::string(attributes_key) + ".version", format_version);
    ptree document;
    document.add_child(root_name, std::move(root));
    std::ostringstream stream;
    boost::property_tree::write_xml(stream, document,
                                    boost::property_tree::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
    return stream.str();
}

// Base64 of the view pictures, strict: no line breaks, padding required.
constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each group of three bytes becomes four digits, and a short last group is padded with "=". For
// example, the two bytes 0x4D 0x61 form the group 0x4D6100, whose digits are "TWE=".
std::string base64_encode(const std::string& bytes) {
    std::string text;
    // Reserves room for ceil(n / 3) * 4 characters; for example, 4 bytes need 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        text += base64_digits[(group >> 18) & 63];
        text += base64_digits[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? base64_digits[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? base64_digits[group & 63] : '=';
    }
    return text;
}

std::string base64_decode(const std::string& text, const std::string& path) {
    // The length must be a multiple of 4. Only the last group may carry padding; an "=" anywhere
    // else reaches value_of and fails. Empty text decodes to no bytes.
    if (text.size() % 4 != 0)
        fail("\"" + path + "\" is not valid base64.");
    auto value_of = [&](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        fail("\"" + path + "\" is not valid base64.");
    };
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int padding = 0;
        // Padding is read only from the last group. "==" at the end gives 2, which yields one
        // byte; a single "=" gives 1, which yields two bytes.
        if (last && text[i + 3] == '=')
            padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t group = 0;
        for (int k = 0; k < 4; ++k)
            group = group << 6 | (k >= 4 - padding ? 0 : value_of(text[i + k]));
        bytes += static_cast<char>(group >> 16);
        if (padding < 2)
            bytes += static_cast<char>(group >> 8);
        if (padding < 1)
            bytes += static_cast<char>(group);
    }
    return bytes;
}

// --- records -----------------------------------------------------------------------

GeneralSettings read_general(const ptree& element, const std::string& path) {
    // Each setting may appear at most once. Names or values that set_general_setting refuses fail,
    // and settings that are absent keep the defaults of GeneralSettings.
    GeneralSettings settings;
    Children children(element, path);
    children.each([&](const std::string& name, const ptree& child) {
        children.once(name);
        if (!set_general_setting(settings, from_utf8(name), wide_text(child, children.path(name))))
            fail("Unknown setting or invalid value in \"" + children.path(name) + "\".");
    });
    return settings;
}

ptree write_general(const GeneralSettings& settings) {
    ptree element;
    // Writes one element for each entry general_setting_texts gives, in the order it gives them.
    for (const auto& [name, value] : general_setting_texts(settings))
        element.add_child(to_utf8(name), leaf(value));
    return element;
}

Favorites read_favorites(const ptree& element, const std::string& path) {
    Favorites favorites;
    Children children(element, path);
    std::size_t count = 0;
    // Each favorite needs exactly one name and one path. The path must pass
    // AbsoluteServerPath::is_valid before an AbsoluteServerPath is built from it.
    children.each([&](const std::string& name, const ptree& child) {
        if (name != "favorite")
            children.unknown(name);
        children.count(count, max_list_entries, name);
        Children fields(child, children.path(name));
        std::wstring favorite_name;
        std::wstring favorite_path;
        fields.each([&](const std::string& field, const ptree& value) {
            fields.once(field);
            if (field == "name")
                favorite_name = wide_text(value, fields.path(field));
            else if (field == "path")
                favorite_path = wide_text(value, fields.path(field));
            else
                fields.unknown(field);
        });
        fields.require("name");
        fields.require("path");
        if (!AbsoluteServerPath::is_valid(favorite_path))
            fail("\"" + fields.path("path") + "\" is not an absolute path or server name.");
        favorites.push_back(Favorite{std::move(favorite_name), AbsoluteServerPath(favorite_path)});
    });
    return favorites;
}

ptree write_favorites(const Favorites& favorites) {
    ptree element;
    for (const auto& favorite : favorites) {
        ptree child;
        child.add_child("name", leaf(favorite.name));
        std::wostringstream path;
        // The path is written in the form its stream operator produces.
        path << favorite.path;
        child.add_child("path", leaf(path.str()));
        element.add_child("favorite", std::move(child));
    }
    return element;
}

StartupDirectories read_startup(const ptree& element, const std::string& path) {
    StartupDirectories directories;
    Children children(element, path);
    std::size_t count = 0;
    // Each directory must pass AbsolutePath::is_valid before it is stored. Up to 1000 are
    // accepted, and an empty list is allowed.
    children.each([&](const std::string& name, const ptree& child) {
        if (name != "directory")
            children.unknown(name);
        children.count(count, max_list_entries, name);
        auto text = wide_text(child, children.path(name));
        if (!AbsolutePath::is_valid(text))
            fail("\"" + children.path(name) + "\" is not an absolute path.");
        directories.emplace_back(text);
    });
    return directories;
}

ptree write_startup(const StartupDirectories& directories) {
    ptree element;
    for (const auto& directory : directories)
        element.add_child("directory", leaf(directory.get_path()));
    return element;
}

// Without the dot: a valid file name holding no dot.
std::wstring extension_value(const ptree& element, const std::string& path) {
    // For example, ".png" and "tar.gz" both fail because of the dot.
    auto text = wide_text(element, path);
    if (!FileName::is_valid(text) || text.find(L'.') != std::wstring::npos)
        fail("\"" + path + "\" is not a file extension.");
    return text;
}

PicturesToIconInfo read_pictures_icons(const ptree& element, const std::string& path) {
    PicturesToIconInfo pictures;
    Children children(element, path);
    std::size_t count = 0;
    // extension and limit_kb are each required exactly once per picture. The limit accepts 0 to
    // UINT32_MAX, so the cast keeps the value.
    children.each([&](const std::string& name, const ptree& child) {
        if (name != "picture")
            children.unknown(name);
        children.count(count, max_list_entries, name);
        Children fields(child, children.path(name));
        std::wstring extension;
        std::uint32_t limit = 0;
        fields.each([&](const std::string& field, const ptree& value) {
            fields.once(field);
            if (field == "extension")
                extension = extension_value(value, fields.path(field));
            else if (field == "limit_kb")
                limit = static_cast<std::uint32_t>(integer_value(value, fields.path(field), 0, UINT32_MAX));
            else
                fields.unknown(field);
        });
        fields.require("extension");
        fields.require("limit_kb");
        pictures.add(extension, limit);
    });
    return pictures;
}

ptree write_pictures_icons(const PicturesToIconInfo& pictures) {
    ptree element;
    for (const auto& [extension, limit] : pictures.get_extensions()) {
        ptree child;
        child.add_child("extension", leaf(extension));
        child.add_child("limit_kb", number_leaf(limit));
        element.add_child("picture", std::move(child));
    }
    return element;
}

PriorityGroups read_file_groups(const ptree& element, const std::string& path) {
    PriorityGroups groups;
    Children children(element, path);
    std::size_t count = 0;
    // placement is required exactly once. Extensions may repeat up to 1000 times and may also be
    // absent.
    children.each([&](const std::string& name, const ptree& child) {
        if (name != "group")
            children.unknown(name);
        children.count(count, max_groups, name);
        Children fields(child, children.path(name));
        std::optional<PriorityGroups::Placement> placement;
        std::vector<std::wstring> extensions;
        std::size_t extension_count = 0;
        fields.each([&](const std::string& field, const ptree& value) {
            if (field == "placement") {
                fields.once(field);
                const auto& text = leaf_text(value, fields.path(field));
                if (text == "top")
                    placement = PriorityGroups::Placement::top;
                else if (text == "bottom")
                    placement = PriorityGroups::Placement::bottom;
                else
                    fail("\"" + fields.path(field) + "\" must be top or bottom.");
            } else if (field == "extension") {
                fields.count(extension_count, max_list_entries, field);
                extensions.push_back(extension_value(value, fields.path(field)));
            } else {
                fields.unknown(field);
            }
        });
        fields.require("placement");
        // Dereferencing placement is only reached after require("placement") has passed, so the
        // value is set.
        groups.add_group(*placement, std::move(extensions));
    });
    return groups;
}

ptree write_file_groups(const PriorityGroups& groups) {
    ptree element;
    for (const auto& group : groups.get_groups()) {
        ptree child;
        child.add_child("placement", leaf(std::string(group.placement == PriorityGroups::Placement::top ? "top" : "bottom")));
        for (const auto& extension : group.extensions)
            child.add_child("extension", leaf(extension));
        element.add_child("group", std::move(child));
    }
    return element;
}

ViewsPicturesManager read_views_pictures(const ptree& element, const std::string& path) {
    ViewsPicturesManager pictures;
    Children children(element, path);
    std::size_t count = 0;
    // Picture ids must be unique. Each png is decoded from base64 and then checked with
    // is_valid_picture.
    children.each([&](const std::string& name, const ptree& child) {
        if (name != "picture")
            children.unknown(name);
        children.count(count, max_view_pictures, name);
        Children fields(child, children.path(name));
        int id = 0;
        std::string png;
        fields.each([&](const std::string& field, const ptree& value) {
            fields.once(field);
            if (field == "id") {
                id = int_value(value, fields.path(field));
            } else if (field == "png") {
                // Base64 takes four characters for three bytes.
                const auto& text = leaf_text(value, fields.path(field),
                                             (ViewsPicturesManager::max_picture_bytes + 2) / 3 * 4);
                png = base64_decode(text, fields.path(field));
            } else {
                fields.unknown(field);
            }
        });
        fields.require("id");
        fields.require("png");
        if (!ViewsPicturesManager::is_valid_picture(png))
            fail("\"" + fields.path("png") + "\" is not a PNG image.");
        if (pictures.has_picture(id))
            fail("View picture " + std::to_string(id) + " appears more than once.");
        pictures.set_picture(id, std::move(png));
    });
    return pictures;
}

ptree write_views_pictures(const ViewsPicturesManager& pictures) {
    ptree element;
    for (const auto& [id, png] : pictures.get_pictures()) {
        ptree child;
        child.add_child("id", number_leaf(id));
        child.add_child("png", leaf(base64_encode(png)));
        element.add_child("picture", std::move(child));
    }
    return element;
}

SerializablePresentationParameters read_view(const ptree& element, const std::string& path) {
    SerializablePresentationParameters view;
    Children fields(element, path);
    // Fields may come in any order, each at most once, and absent fields keep the struct's
    // defaults. A present but empty <columns> gives an empty list, which differs from having no
    // columns element at all.
    fields.each([&](const std::string& field, const ptree& value) {
        fields.once(field);
        auto field_path = fields.path(field);
        if (field == "name") {
            view.name = wide_text(value, field_path);
        } else if (field == "columns") {
            view.columns.emplace();
            Children columns(value, field_path);
            std::size_t count = 0;
            columns.each([&](const std::string& name, const ptree& column) {
                if (name != "column")
                    columns.unknown(name);
                columns.count(count, max_view_columns, name);
                // Column ids are stored as plain ints here; they are checked against the column
                // catalogue later, in to_std.
                view.columns->push_back(int_value(column, columns.path(name)));
            });
        } else if (field == "sort_column") {
            view.sort_column = int_value(value, field_path);
        } else if (field == "ascending") {
            view.ascending_column_sorting = bool_value(value, field_path);
        } else if (field == "directories_first") {
            view.group_directories_first = bool_value(value, field_path);
        } else if (field == "sort_by_groups") {
            view.sort_by_groups = bool_value(value, field_path);
        } else if (field == "show_hidden_files") {
            view.show_hidden_files = bool_value(value, field_path);
        } else if (field == "icon_size") {
            // The range 0 to max_icon_size is checked first, so the cast to unsigned keeps the
            // value; is_valid_icon_size then decides which sizes within it pass.
            view.icon_size = static_cast<unsigned>(integer_value(value, field_path, 0, max_icon_size));
            if (!is_valid_icon_size(view.icon_size))
                fail("\"" + field_path + "\" must be 16 to 256 in steps of 16.");
        } else if (field == "picture") {
            // The picture id is not resolved here; to_std checks it against the view pictures.
            view.picture = int_value(value, field_path);
        } else {
            fields.unknown(field);
        }
    });
    return view;
}

ptree write_view(const SerializablePresentationParameters& view) {
    // The name, the four flags and the icon size are always written. Columns, sort_column and
    // picture are written only when present, which keeps an absent column list distinct from an
    // empty one.
    ptree element;
    element.add_child("name", leaf(view.name));
    if (view.columns) {
        ptree columns;
        for (ColumnId id : *view.columns)
            columns.add_child("column", number_leaf(id));
        element.add_child("columns", std::move(columns));
    }
    if (view.sort_column)
        element.add_child("sort_column", number_leaf(*view.sort_column));
    element.add_child("ascending", bool_leaf(view.ascending_column_sorting));
    element.add_child("directories_first", bool_leaf(view.group_directories_first));
    element.add_child("sort_by_groups", bool_leaf(view.sort_by_groups));
    element.add_child("show_hidden_files", bool_leaf(view.show_hidden_files));
    element.add_child("icon_size", number_leaf(view.icon_size));
    if (view.picture)
        element.add_child("picture", number_leaf(*view.picture));
    return element;
}

SerializablePresentationParametersList read_views(const ptree& element, const std::string& path) {
    // The list of views is always present after reading, even when it holds no views.
    // default_index is required, ranges over 0 to INT32_MAX, and is compared with the number of
    // views only in to_std.
    SerializablePresentationParametersList list;
    list.views.emplace();
    Children children(element, path);
    std::size_t count = 0;
    children.each([&](const std::string& name, const ptree& child) {
        if (name == "default_index") {
            children.once(name);
            list.default_index = static_cast<std::uint64_t>(integer_value(child, children.path(name), 0, INT32_MAX));
        } else if (name == "view") {
            children.count(count, max_views, name);
            list.views->push_back(read_view(child, children.path(name)));
        } else {
            children.unknown(name);
        }
    });
    children.require("default_index");
    return list;
}

ptree write_views(const SerializablePresentationParametersList& list) {
    ptree element;
    element.add_child("default_index", number_leaf(list.default_index));
    if (list.views) {
        for (const auto& view : *list.views)
            element.add_child("view", write_view(view));
    }
    return element;
}

// One record as the root of its own document.
template <typename Read>
auto read_document(std::string_view xml, const std::string& root_name, std::size_t max_bytes, Read read) {
    // Parses within the given size limit and checks the root's name and version. The root is then
    // handed to the record reader, with the root's name as the starting path for messages.
    ptree document = parse(xml, max_bytes);
    return read(root_element(document, root_name), root_name);
}

constexpr char general_name[] = "general";
constexpr char favorites_name[] = "favorites";
constexpr char startup_name[] = "startup";
constexpr char pictures_icons_name[] = "picture_icons";
constexpr char file_groups_name[] = "file_groups";
constexpr char views_pictures_name[] = "view_pictures";
constexpr char views_name[] = "views";
constexpr char all_settings_name[] = "zelk_settings";

} // namespace

GeneralSettings general_settings_from_xml(std::string_view xml) {
    return read_document(xml, general_name, max_settings_document_bytes, read_general);
}
std::string general_settings_to_xml(const GeneralSettings& settings) {
    return write(general_name, write_general(settings));
}

Favorites favorites_from_xml(std::string_view xml) {
    return read_document(xml, favorites_name, max_settings_document_bytes, read_favorites);
}
std::string favorites_to_xml(const Favorites& favorites) {
    return write(favorites_name, write_favorites(favorites));
}

StartupDirectories startup_from_xml(std::string_view xml) {
    return read_document(xml, startup_name, max_settings_document_bytes, read_startup);
}
std::string startup_to_xml(const StartupDirectories& directories) {
    return write(startup_name, write_startup(directories));
}

PicturesToIconInfo pictures_icons_from_xml(std::string_view xml) {
    return read_document(xml, pictures_icons_name, max_settings_document_bytes, read_pictures_icons);
}
std::string pictures_icons_to_xml(const PicturesToIconInfo& pictures) {
    return write(pictures_icons_name, write_pictures_icons(pictures));
}

PriorityGroups file_groups_from_xml(std::string_view xml) {
    return read_document(xml, file_groups_name, max_settings_document_bytes, read_file_groups);
}
std::string file_groups_to_xml(const PriorityGroups& groups) {
    return write(file_groups_name, write_file_groups(groups));
}

// View pictures and whole-settings documents carry PNG data, so they use
// max_pictures_document_bytes; the other single-record documents use max_settings_document_bytes.
ViewsPicturesManager views_pictures_from_xml(std::string_view xml) {
    return read_document(xml, views_pictures_name, max_pictures_document_bytes, read_views_pictures);
}
std::string views_pictures_to_xml(const ViewsPicturesManager& pictures) {
    return write(views_pictures_name, write_views_pictures(pictures));
}

SerializablePresentationParametersList views_from_xml(std::string_view xml) {
    return read_document(xml, views_name, max_settings_document_bytes, read_views);
}
std::string views_to_xml(const SerializablePresentationParametersList& views) {
    return write(views_name, write_views(views));
}

SerializableAllSettings all_settings_from_xml(std::string_view xml) {
    // Each part may appear at most once and may also be absent. Whether all of them are present is
    // left to has_all_parts.
    return read_document(xml, all_settings_name, max_pictures_document_bytes,
                         [](const ptree& element, const std::string& path) {
        SerializableAllSettings all;
        Children children(element, path);
        children.each([&](const std::string& name, const ptree& child) {
            children.once(name);
            auto child_path = children.path(name);
            if (name == general_name)
                all.general = read_general(child, child_path);
            else if (name == favorites_name)
                all.favorites = read_favorites(child, child_path);
            else if (name == startup_name)
                all.startup = read_startup(child, child_path);
            else if (name == pictures_icons_name)
                all.pictures_icons = read_pictures_icons(child, child_path);
            else if (name == file_groups_name)
                all.file_groups = read_file_groups(child, child_path);
            else if (name == views_pictures_name)
                all.views_pictures = read_views_pictures(child, child_path);
            else if (name == views_name)
                all.views = read_views(child, child_path);
            else
                children.unknown(name);
        });
        return all;
    });
}

std::string all_settings_to_xml(const SerializableAllSettings& all) {
    // Only the parts that are present are written, in this fixed order; the reader accepts them in
    // any order.
    ptree root;
    if (all.general)
        root.add_child(general_name, write_general(*all.general));
    if (all.favorites)
        root.add_child(favorites_name, write_favorites(*all.favorites));
    if (all.startup)
        root.add_child(startup_name, write_startup(*all.startup));
    if (all.pictures_icons)
        root.add_child(pictures_icons_name, write_pictures_icons(*all.pictures_icons));
    if (all.file_groups)
        root.add_child(file_groups_name, write_file_groups(*all.file_groups));
    if (all.views_pictures)
        root.add_child(views_pictures_name, write_views_pictures(*all.views_pictures));
    if (all.views)
        root.add_child(views_name, write_views(*all.views));
    return write(all_settings_name, std::move(root));
}

} // namespace zelk
