#include "search/search_controller.h"

#include "search/hux_search_client.h"
#include "shell/file_icon.h"

namespace zelk {

SearchPlatform SearchPlatform::real() {
    SearchPlatform platform;
    platform.list_directory = &directory_contents;
    platform.shell_contents = &shell_folder_contents;
    platform.icon = [](const AbsolutePath& path, FileAttributes attributes) {
        return file_icon_with_overlay_no_fail(path, 16, attributes);
    };
    platform.make_text_client = [](const std::atomic<bool>& stop) -> std::unique_ptr<TextSearchClient> {
        return std::make_unique<HuxSearchClient>(&stop);
    };
    return platform;
}

} // namespace zelk
