#pragma once

#include <memory>
#include <mutex>

#include "filelist/loader_platform.h"
#include "shell/shell_icon_extraction.h"
#include "shell/shell_icon_extraction_model.h"

namespace zelk {

// The shell's icons and thumbnails and the real file system. The files' icons share
// one extraction and one cache of converted icons: most files of a directory show
// one of a few icons.
class LoaderPlatformImpl final : public ILoaderPlatform {
public:
    // The shell's own extraction unless another is given (tests).
    explicit LoaderPlatformImpl(std::unique_ptr<IShellIconExtraction> extraction = nullptr);

    IconBitmap directory_icon(unsigned size) override;
    IconBitmap extension_icon(const std::wstring& extension, unsigned size) override;
    IconBitmap file_icon_with_overlay(const AbsolutePath& path, unsigned size, FileAttributes attributes,
                                      std::optional<int> other_links) override;
    IconBitmap picture_thumbnail_with_overlay(const AbsolutePath& path, unsigned size) override;
    void forget_converted_icons() override;
    // What the converted icons kept take.
    std::size_t converted_icon_bytes() const { return icons_.bytes(); }
    ProbedEntry probe_open(const AbsolutePath& path) override;
    std::vector<FindFileData> list_directory(const AbsolutePath& path) override;
    std::int64_t cluster_size(const AbsolutePath& path) override;
    std::uint64_t compressed_file_size(const AbsolutePath& path, std::uint64_t size) override;
    std::uint64_t on_disk_file_size(const AbsolutePath& path, std::uint64_t size, std::int64_t cluster) override;

private:
    std::mutex icons_mutex_;
    const std::unique_ptr<IShellIconExtraction> extraction_;
    IconIndexCache icons_;
};

} // namespace zelk
