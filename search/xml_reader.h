#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// A small reader of whole XML documents: the encoding from the byte order mark or the
// declaration, elements, attributes, text, CDATA, comments, processing instructions,
// the five predefined entities and character references. Refuses a document type
// declaration (so no entity of any kind is ever expanded), anything not well formed, and
// elements nested deeper than max_depth.
class XmlDocument {
public:
    static constexpr std::size_t max_depth = 256;

    struct Element {
        std::wstring name;
        std::wstring text;   // every text inside, children's included, in document order
    };

    // Throws XmlError.
    static XmlDocument load(const std::uint8_t* data, std::size_t size);
    static XmlDocument load(std::string_view bytes) {
        return load(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    // The elements of that name anywhere in the document, in document order.
    std::vector<const Element*> elements(std::wstring_view name) const;

private:
    std::vector<Element> elements_;
};

class XmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zelk
