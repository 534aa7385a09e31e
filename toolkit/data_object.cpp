/*
 * Builds data objects for drag and drop and the clipboard, and reads formats out of any
 * IDataObject. make_data_object copies each format's bytes into global memory once. GetData lends
 * that memory for HGLOBAL requests, keeping the object alive through pUnkForRelease, and gives a
 * fresh stream copy for ISTREAM requests. Readers take a copy with get_format_bytes, or use
 * hold_format to keep a locked HGLOBAL without copying when its releaser may be released on any
 * thread. File lists are written as DROPFILES blocks and parsed back in wide or ANSI form, and the
 * clipboard helpers throw ClipboardError on failure.
 */
#include "toolkit/data_object.h"

#include <ole2.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "toolkit/com_object.h"

namespace zelk::ui {

namespace {

// At least one byte is allocated, so empty data still gets a block that can be locked. The copy is
// skipped when size is 0.
HGLOBAL global_copy(const std::uint8_t* bytes, std::size_t size) {
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size == 0 ? 1 : size);
    if (!memory)
        return nullptr;
    if (void* target = ::GlobalLock(memory)) {
        if (size != 0)
            std::memcpy(target, bytes, size);
        ::GlobalUnlock(memory);
        return memory;
    }
    ::GlobalFree(memory);
    return nullptr;
}

// Copies the whole block, as GlobalSize reports it, and returns nullopt if the block cannot be
// locked.
std::optional<std::vector<std::uint8_t>> global_bytes(HGLOBAL memory) {
    const SIZE_T size = ::GlobalSize(memory);
    const void* source = ::GlobalLock(memory);
    if (!source)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(source),
                                    static_cast<const std::uint8_t*>(source) + size);
    ::GlobalUnlock(memory);
    return bytes;
}

std::optional<std::vector<std::uint8_t>> stream_bytes(IStream& stream) {
    LARGE_INTEGER start{};
    // Rewinds first, since a stream may arrive positioned anywhere.
    stream.Seek(start, STREAM_SEEK_SET, nullptr);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    for (;;) {
        ULONG read = 0;
        const HRESULT result = stream.Read(buffer, sizeof buffer, &read);
        if (FAILED(result))
            return std::nullopt;
        bytes.insert(bytes.end(), buffer, buffer + read);
        // Either a zero-byte read or S_FALSE ends the loop, and the bytes already read are kept.
        if (read == 0 || result == S_FALSE)
            return bytes;
    }
}

// The medium's bytes, copied; the medium is released.
std::optional<std::vector<std::uint8_t>> copied_and_released(STGMEDIUM& medium) {
    std::optional<std::vector<std::uint8_t>> bytes;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal)
        bytes = global_bytes(medium.hGlobal);
    else if (medium.tymed == TYMED_ISTREAM && medium.pstm)
        bytes = stream_bytes(*medium.pstm);
    ::ReleaseStgMedium(&medium);
    return bytes;
}

bool plain_request(const FORMATETC& request) {
    // Only whole content is served, meaning aspect DVASPECT_CONTENT with lindex -1 or 0. Any other
    // request is refused by the callers as DV_E_FORMATETC.
    return request.dwAspect == DVASPECT_CONTENT && (request.lindex == -1 || request.lindex == 0);
}

// Asked of a medium's releaser: only our data objects answer it. Their count is atomic,
// so memory they lend may be held and released on any thread.
constexpr GUID lending_data_object = {0x6c1f3a52, 0x9d4e, 0x4b7a, {0x8e, 0x21, 0x5f, 0x0b, 0x93, 0xc4, 0x7d, 0x16}};

// Formats in the order they were set, each in global memory made once and lent to
// readers. A format set again by a drop target replaces its bytes in place; the memory
// lent before stays until the object goes, as readers may still hold it.
class DataObject final : public ComObject<IDataObject> {
public:
    // A later duplicate of a format replaces the earlier bytes through put. A format whose
    // allocation fails is left out silently.
    explicit DataObject(std::vector<DataFormat> formats) {
        for (DataFormat& format : formats)
            put(format.format, format.bytes);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        // Answers the private GUID, so lent_by_ours can recognise memory this class lends. Every
        // other ID goes to ComObject.
        if (object && id == lending_data_object) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        return ComObject<IDataObject>::QueryInterface(id, object);
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* request, STGMEDIUM* medium) override {
        if (!request || !medium)
            return E_INVALIDARG;
        *medium = STGMEDIUM{};
        const Stored* format = find(request->cfFormat);
        if (!format || !plain_request(*request))
            return DV_E_FORMATETC;
        // HGLOBAL is chosen when the request allows both media.
        if (request->tymed & TYMED_HGLOBAL) {
            // Lent: the reader's ReleaseStgMedium releases this object, not the memory.
            AddRef();
            medium->tymed = TYMED_HGLOBAL;
            medium->hGlobal = format->memory;
            // The reader's ReleaseStgMedium calls Release through this pointer, which balances the
            // AddRef above.
            medium->pUnkForRelease = static_cast<IDataObject*>(this);
            return S_OK;
        }
        if (request->tymed & TYMED_ISTREAM) {
            // The stream gets its own copy, which the stream frees on release because
            // fDeleteOnRelease is TRUE.
            HGLOBAL memory = global_copy(format->memory, format->size);
            if (!memory)
                return E_OUTOFMEMORY;
            IStream* stream = nullptr;
            const HRESULT result = ::CreateStreamOnHGlobal(memory, TRUE, &stream);
            if (FAILED(result)) {
                ::GlobalFree(memory);
                return result;
            }
            // The reader starts at the end of what was written otherwise.
            ULARGE_INTEGER size{};
            size.QuadPart = format->size;
            // This also trims any excess in the block. For an empty format, the one-byte
            // allocation becomes a zero-length stream.
            stream->SetSize(size);
            medium->tymed = TYMED_ISTREAM;
            medium->pstm = stream;
            return S_OK;
        }
        return DV_E_TYMED;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* request) override {
        if (!request)
            return E_INVALIDARG;
        if (!find(request->cfFormat) || !plain_request(*request))
            return DV_E_FORMATETC;
        // Matches GetData, so any request that allows HGLOBAL or ISTREAM succeeds.
        return request->tymed & (TYMED_HGLOBAL | TYMED_ISTREAM) ? S_OK : DV_E_TYMED;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* result) override {
        if (result)
            result->ptd = nullptr;
        return E_NOTIMPL;
    }
    // Drop targets tell the source what they did ("Performed DropEffect" and the like).
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* request, STGMEDIUM* medium, BOOL release) override {
        if (!request || !medium)
            return E_INVALIDARG;
        if (medium->tymed != TYMED_HGLOBAL || !plain_request(*request))
            return DV_E_TYMED;
        auto bytes = global_bytes(medium->hGlobal);
        if (!bytes)
            return E_OUTOFMEMORY;
        // put copies the bytes, so the caller's medium is released here only when release hands it
        // over. If put fails, the medium is left with the caller.
        if (!put(request->cfFormat, *bytes))
            return E_OUTOFMEMORY;
        if (release)
            ::ReleaseStgMedium(medium);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** result) override {
        if (!result)
            return E_INVALIDARG;
        *result = nullptr;
        // Only the get direction is listed, and DATADIR_SET gives E_NOTIMPL.
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        std::vector<FORMATETC> list;
        for (const Stored& format : formats_)
            list.push_back({format.format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
        return ::SHCreateStdEnumFmtEtc(static_cast<UINT>(list.size()), list.data(), result);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // One format: memory holds size bytes of data, and the block itself may be larger.
    struct Stored {
        CLIPFORMAT format = 0;
        HGLOBAL memory = nullptr;
        std::size_t size = 0;
    };

    // Current and replaced blocks are freed together, only when the last reference goes, so lent
    // handles stay valid while any reader holds a reference.
    ~DataObject() {
        for (const Stored& format : formats_)
            ::GlobalFree(format.memory);
        for (const HGLOBAL memory : replaced_)
            ::GlobalFree(memory);
    }

    Stored* find(CLIPFORMAT format) {
        for (Stored& entry : formats_)
            if (entry.format == format)
                return &entry;
        return nullptr;
    }
    // The new block is made before the old one is retired, so when allocation fails the entry
    // keeps its earlier bytes.
    bool put(CLIPFORMAT format, const std::vector<std::uint8_t>& bytes) {
        const HGLOBAL memory = ui::global_copy(bytes.data(), bytes.size());
        if (!memory)
            return false;
        if (Stored* entry = find(format)) {
            // The old block is kept, not freed, because a reader may still hold it through a lent
            // medium.
            replaced_.push_back(entry->memory);
            *entry = {format, memory, bytes.size()};
        } else {
            formats_.push_back({format, memory, bytes.size()});
        }
        return true;
    }
    // The ui:: qualification reaches the free global_copy, which this member's name would
    // otherwise hide. The result is nullptr if the source cannot be locked.
    static HGLOBAL global_copy(HGLOBAL memory, std::size_t size) {
        const void* source = ::GlobalLock(memory);
        if (!source)
            return nullptr;
        const HGLOBAL copy = ui::global_copy(static_cast<const std::uint8_t*>(source), size);
        ::GlobalUnlock(memory);
        return copy;
    }

    std::vector<Stored> formats_;
    std::vector<HGLOBAL> replaced_;
};

void append_wide(std::vector<std::uint8_t>& bytes, const std::wstring& text) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.c_str());
    // Writes the text plus its terminating null, so on Windows L"ab" adds 6 bytes.
    bytes.insert(bytes.end(), begin, begin + (text.size() + 1) * sizeof(wchar_t));
}

std::wstring widen(const char* text, int length) {
    // An explicit length is passed, so the count excludes any terminator and the result carries
    // none.
    const int size = ::MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    // A size of 0, from empty input or a failed conversion, returns the empty string.
    if (size > 0)
        ::MultiByteToWideChar(CP_ACP, 0, text, length, result.data(), size);
    return result;
}

class OpenedClipboard {
public:
    // Throws ClipboardError holding the Win32 error as an HRESULT when OpenClipboard fails.
    OpenedClipboard() {
        if (!::OpenClipboard(nullptr))
            throw ClipboardError(HRESULT_FROM_WIN32(::GetLastError()));
    }
    ~OpenedClipboard() { ::CloseClipboard(); }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
};

} // namespace

CLIPFORMAT clipboard_format(const wchar_t* name) {
    return static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(name));
}

ComPtr<IDataObject> make_data_object(std::vector<DataFormat> formats) {
    return ComPtr<IDataObject>(new DataObject(std::move(formats)));
}

DataFormat file_drop_format(const std::vector<std::wstring>& texts) {
    // pFiles gives the offset of the first path, here right after the header, and fWide marks the
    // paths as UTF-16.
    DROPFILES header{};
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    DataFormat format{CF_HDROP, {}};
    const auto* begin = reinterpret_cast<const std::uint8_t*>(&header);
    format.bytes.assign(begin, begin + sizeof header);
    // Empty paths are skipped, because an empty string ends the list.
    for (const std::wstring& text : texts)
        if (!text.empty())
            append_wide(format.bytes, text);
    // The final empty string adds the list's second null. For {L"a"}, the path takes 4 bytes and 2
    // more end the list.
    append_wide(format.bytes, {});
    return format;
}

DataFormat unicode_text_format(const std::wstring& text) {
    DataFormat format{CF_UNICODETEXT, {}};
    append_wide(format.bytes, text);
    return format;
}

std::optional<std::vector<std::uint8_t>> get_format_bytes(IDataObject& object, CLIPFORMAT format) {
    // Accepts either medium, since copied_and_released turns both into bytes and releases the
    // medium.
    FORMATETC request{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM};
    STGMEDIUM medium{};
    if (FAILED(object.GetData(&request, &medium)))
        return std::nullopt;
    return copied_and_released(medium);
}

namespace {

// DataObject answers the private GUID, and the reference that QueryInterface adds is dropped at
// once.
bool lent_by_ours(IUnknown& releaser) {
    void* ours = nullptr;
    if (FAILED(releaser.QueryInterface(lending_data_object, &ours)) || !ours)
        return false;
    static_cast<IUnknown*>(ours)->Release();
    return true;
}

} // namespace

// Owns its bytes, and data_ and size_ view that owned copy.
HeldFormat::HeldFormat(std::vector<std::uint8_t> bytes)
    : copied_(std::move(bytes)), data_(copied_.data()), size_(copied_.size()) {}

HeldFormat::~HeldFormat() {
    // Only a held HGLOBAL needs undoing: first the lock taken in hold_format, then the release,
    // which for a lent block drops the DataObject's reference.
    if (medium_.tymed == TYMED_HGLOBAL) {
        ::GlobalUnlock(medium_.hGlobal);
        ::ReleaseStgMedium(&medium_);
    }
}

std::shared_ptr<const HeldFormat> hold_format(IDataObject& object, CLIPFORMAT format) {
    FORMATETC request{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM};
    STGMEDIUM medium{};
    if (FAILED(object.GetData(&request, &medium)))
        return nullptr;
    // Memory the reader owns, or lent by one of our data objects (also through the
    // clipboard's), may be released on any thread; a releaser of another kind may belong
    // to this thread's apartment.
    const bool holdable = medium.tymed == TYMED_HGLOBAL && medium.hGlobal &&
                          (!medium.pUnkForRelease || lent_by_ours(*medium.pUnkForRelease));
    if (holdable) {
        if (const void* bytes = ::GlobalLock(medium.hGlobal)) {
            std::shared_ptr<HeldFormat> held(new HeldFormat());
            held->medium_ = medium;
            held->data_ = static_cast<const std::uint8_t*>(bytes);
            // size_ is the whole block from GlobalSize, which can be larger than the data written.
            held->size_ = ::GlobalSize(medium.hGlobal);
            return held;
        }
    }
    // When the medium is not holdable or the lock fails, the bytes are copied and the medium is
    // released at once, so no releaser outlives this call.
    auto bytes = copied_and_released(medium);
    if (!bytes)
        return nullptr;
    return std::make_shared<const HeldFormat>(std::move(*bytes));
}

// The strings of a DROPFILES block up to the empty one that ends the list.
std::vector<std::wstring> parse_file_drop(std::span<const std::uint8_t> block) {
    std::vector<std::wstring> texts;
    // A block too short for the header gives an empty list.
    if (block.size() < sizeof(DROPFILES))
        return texts;
    DROPFILES header;
    std::memcpy(&header, block.data(), sizeof header);
    // pFiles is a byte offset from the block's start. An offset past the end finds no terminator,
    // so the result is empty in either form.
    std::size_t at = header.pFiles;
    if (header.fWide) {
        // Each text is found first and copied whole: thousands of files are read on the
        // UI thread while a drag is over the window.
        for (;;) {
            const std::size_t start = at;
            // Steps two bytes at a time, and the bound stops before any partial character at the
            // end.
            for (; at + sizeof(wchar_t) <= block.size(); at += sizeof(wchar_t)) {
                wchar_t ch;
                std::memcpy(&ch, block.data() + at, sizeof ch);
                if (ch == L'\0')
                    break;
            }
            // Unterminated: the block was cut short, so nothing of it is trusted.
            if (at + sizeof(wchar_t) > block.size())
                return {};
            std::wstring text((at - start) / sizeof(wchar_t), L'\0');
            if (!text.empty())
                std::memcpy(text.data(), block.data() + start, at - start);
            // Steps over the null. An empty text means this null was the list's second one, which
            // ends the list.
            at += sizeof(wchar_t);
            if (text.empty())
                return texts;
            texts.push_back(std::move(text));
        }
    }
    // ANSI paths end in single-byte nulls, and each one is converted with the ANSI code page.
    for (;;) {
        const std::size_t start = at;
        while (at < block.size() && block[at] != 0)
            ++at;
        // No null before the block ends, so the whole list is discarded, as in the wide case.
        if (at >= block.size())
            return {};
        const int length = static_cast<int>(at - start);
        ++at;
        if (length == 0)
            return texts;
        texts.push_back(widen(reinterpret_cast<const char*>(block.data() + start), length));
    }
}

std::vector<std::wstring> get_file_drop(IDataObject& object) {
    // The whole block is copied first, so the parse runs on memory this thread owns.
    const auto block = get_format_bytes(object, CF_HDROP);
    if (!block)
        return {};
    return parse_file_drop(*block);
}

void set_clipboard(IDataObject& object) {
    // OleSetClipboard takes its own reference, so the caller may release the object afterward.
    const HRESULT result = ::OleSetClipboard(&object);
    if (FAILED(result))
        throw ClipboardError(result);
}

ComPtr<IDataObject> get_clipboard() {
    ComPtr<IDataObject> object;
    const HRESULT result = ::OleGetClipboard(object.put());
    // Success with a null object also counts as failure and is reported as E_FAIL.
    if (FAILED(result) || !object)
        throw ClipboardError(FAILED(result) ? result : E_FAIL);
    return object;
}

bool clipboard_has_any_format(const std::vector<CLIPFORMAT>& formats) {
    // Opening may throw ClipboardError. The guard's destructor closes the clipboard on every exit.
    const OpenedClipboard clipboard;
    bool any = false;
    // All are asked, in order, as a reader of the clipboard would.
    for (const CLIPFORMAT format : formats)
        if (::IsClipboardFormatAvailable(format))
            any = true;
    return any;
}

} // namespace zelk::ui
