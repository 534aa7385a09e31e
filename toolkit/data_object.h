#pragma once

// Data objects are made and read on the UI thread (OLE initialised there); the
// object itself may be called by OLE on that thread only.

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/com_ptr.h"

namespace zelk::ui {

// One format of a data object: its clipboard format number and its bytes, handed
// out as global memory.
struct DataFormat {
    CLIPFORMAT format = 0;
    std::vector<std::uint8_t> bytes;
};

// The number of a named clipboard format ("Preferred DropEffect"); 0 when the
// system refuses.
CLIPFORMAT clipboard_format(const wchar_t* name);

// A data object of our own holding the formats in the given order. Readers may ask
// for global memory (or, for the same bytes, a stream); drop targets may set formats
// of their own on it. The global memory is made once and lent to every reader (the
// object is the medium's releaser), so reading a large format costs no copy.
ComPtr<IDataObject> make_data_object(std::vector<DataFormat> formats);

// The standard file-drop block (CF_HDROP, wide): the texts in order. An empty text
// cannot be represented in the block and is left out.
DataFormat file_drop_format(const std::vector<std::wstring>& texts);
// CF_UNICODETEXT with its terminating NUL.
DataFormat unicode_text_format(const std::wstring& text);

// The bytes of one format, from global memory or a stream; none when the object
// does not give them.
std::optional<std::vector<std::uint8_t>> get_format_bytes(IDataObject& object, CLIPFORMAT format);

// The bytes of one format as the object handed them out: global memory the reader owns,
// or the object's own (our data objects'), is held as it is, not copied; other media are
// copied. Read and released on any thread: the megabytes of a drop of 100,000 files are
// not copied on the UI thread.
class HeldFormat {
public:
    explicit HeldFormat(std::vector<std::uint8_t> bytes);
    ~HeldFormat();
    HeldFormat(const HeldFormat&) = delete;
    HeldFormat& operator=(const HeldFormat&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    friend std::shared_ptr<const HeldFormat> hold_format(IDataObject& object, CLIPFORMAT format);
    HeldFormat() = default;

    STGMEDIUM medium_{};
    std::vector<std::uint8_t> copied_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};
// None when the object does not give the format.
std::shared_ptr<const HeldFormat> hold_format(IDataObject& object, CLIPFORMAT format);

// The texts of the file-drop format (wide or 8-bit); empty when it is missing or
// malformed.
std::vector<std::wstring> get_file_drop(IDataObject& object);
// The same of a block read with get_format_bytes(CF_HDROP); any thread.
std::vector<std::wstring> parse_file_drop(std::span<const std::uint8_t> block);

// The OLE clipboard. Each throws ClipboardError when the system refuses.
class ClipboardError {
public:
    explicit ClipboardError(long result) noexcept : result_(result) {}
    long result() const noexcept { return result_; }

private:
    long result_;
};

// Puts the object on the clipboard; its data lives as long as the program does.
void set_clipboard(IDataObject& object);
// What the clipboard holds now.
ComPtr<IDataObject> get_clipboard();
// Whether the clipboard offers any of the formats (opens and closes it).
bool clipboard_has_any_format(const std::vector<CLIPFORMAT>& formats);

} // namespace zelk::ui
