#pragma once

// Lives on the UI thread, except the icon function and on_ready, which run on the
// loader's own thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/absolute_path.h"
#include "core/bitmap_helper.h"
#include "filesystem/find_file_data.h"

namespace zelk {

// The icon one result row waits for.
struct ResultIconRequest {
    int row = 0;
    AbsolutePath path;
    FileAttributes attributes;
};

// Makes the result rows' icons away from the UI thread, so that rows go into the list
// at once and never wait for the shell (several milliseconds an icon under Wine).
class IResultIcons {
public:
    virtual ~IResultIcons() = default;
    virtual void request(std::vector<ResultIconRequest> requests) = 0;
    // Rows from `first` to `first + count` (those in view) are served before the rest.
    virtual void prefer(int first, int count) = 0;
    // While held, only those rows are served and the rest waits: the shell's icons cost
    // the search itself much of its pace while it runs.
    virtual void hold_rows_out_of_view(bool hold) = 0;
    // Forgets every request and every answer not yet retrieved (the rows are gone).
    virtual void clear() = 0;
    // The icons made since the last call, by row.
    virtual std::vector<std::pair<int, SharedBitmap>> retrieve() = 0;
};

// Works through the requests on a thread of its own, those in view first, and calls
// on_ready when answers wait after none did. Destruction stops after the icon in hand.
class SearchIconLoader final : public IResultIcons {
public:
    using MakeIcon = std::function<SharedBitmap(const AbsolutePath&, FileAttributes)>;

    // Without `make_icon`: the shell's 16-pixel icons with overlays, converted icons
    // shared by image index as the file lists share them (COM is set up on the thread).
    explicit SearchIconLoader(std::function<void()> on_ready, MakeIcon make_icon = nullptr);
    ~SearchIconLoader() override;
    SearchIconLoader(const SearchIconLoader&) = delete;
    SearchIconLoader& operator=(const SearchIconLoader&) = delete;

    void request(std::vector<ResultIconRequest> requests) override;
    void prefer(int first, int count) override;
    void hold_rows_out_of_view(bool hold) override;
    void clear() override;
    std::vector<std::pair<int, SharedBitmap>> retrieve() override;

    // Requests not served yet.
    std::size_t pending() const;

private:
    void run(MakeIcon make_icon);

    std::function<void()> on_ready_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<int, ResultIconRequest> pending_;
    std::vector<std::pair<int, SharedBitmap>> answers_;
    int prefer_first_ = 0;
    int prefer_count_ = 0;
    bool hold_out_of_view_ = false;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace zelk
