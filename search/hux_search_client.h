#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "core/com_ptr.h"
#include "search/hux_search.h"
#include "search/search_controller.h"

namespace zelk {

// Asks the outside full-text component whether a file holds a text sample, trying up
// to eight request variants. Made, used and destroyed on one COM thread (the search
// thread); stop_search may come from any thread.
class HuxSearchClient : public TextSearchClient {
public:
    // Makes the component; the default creates the registered class.
    using Create = std::function<HRESULT(IHuxSearch** out)>;

    // Throws SystemError carrying the HRESULT when the component cannot be made.
    // `outer_stop`, when given, is a stop flag of the caller's that is also honoured
    // before each request.
    explicit HuxSearchClient(const std::atomic<bool>* outer_stop = nullptr, const Create& create = {});

    // Clears the stop, then tries (unicode, regex, force_txt) from (no, no, no) to
    // (yes, yes, yes), unicode changing fastest, until one request gives a context or a
    // stop comes. Throws TextSearchError only when all eight requests failed.
    std::optional<std::wstring> find(const AbsolutePath& path, const std::wstring& text) override;
    // One request. Throws TextSearchError on any failure of the call or its answer.
    std::optional<std::wstring> find(const AbsolutePath& path, const std::wstring& text, bool unicode, bool regex,
                                     bool force_txt);
    void stop_search() override { stop_ = true; }

    // "-file ?file <options>[ -force_txt] -sample|-regex ?sample <code page>".
    static std::wstring command(bool unicode, bool regex, bool force_txt);
    // The answer's hit context: nothing for 0 hits. Throws TextSearchError.
    static std::optional<std::wstring> read_answer(const std::uint8_t* data, std::size_t size);

private:
    bool stopped() const { return stop_ || (outer_stop_ && *outer_stop_); }

    ComPtr<IHuxSearch> search_;
    std::atomic<bool> stop_{false};
    const std::atomic<bool>* outer_stop_;
};

} // namespace zelk
