/*
 * Builds the records a directory listing produces from one FindFileData. listed_file_info sets the
 * name, icon, attributes and size, then takes its parameters from listed_file_parameters. That
 * function adds the times from listed_file_times and a size part only when the view asks for them.
 */
#include "filelist/file_records.h"

#include "core/system_error.h"

namespace zelk {

FileParameters::Time listed_file_times(const FindFileData& entry) {
    FileParameters::Time time;
    time.modified = local_time_from_file_time(entry.last_write_time);
    time.accessed = local_time_from_file_time(entry.last_access_time);
    time.created = local_time_from_file_time(entry.creation_time);
    return time;
}

FileParameters listed_file_parameters(const FindFileData& entry, bool with_time, bool with_size,
                                      const SizeOnDiskFunction& size_on_disk) {
    FileParameters parameters;
    if (with_time)
        parameters.time = listed_file_times(entry);
    if (with_size) {
        FileParameters::Size size;
        // Directories keep zero sums in state SIZE_NOT_LOADED, which are filled in later.
        if (entry.attributes.is_file()) {
            size.size = entry.size;
            try {
                // With no size_on_disk function, the listed size also counts as the size on disk.
                size.size_on_disk = size_on_disk ? size_on_disk(entry.name, entry.size, entry.attributes) : entry.size;
            } catch (const SystemError&) {
                // The data size is still known; only the on-disk figure is missing.
                size.size_on_disk = 0;
            }
            size.state = SIZE_LOADING_FINISHED;
        }
        parameters.size = size;
    }
    return parameters;
}

InitialFileInfo listed_file_info(const FindFileData& entry, IconBitmap icon, bool with_time, bool with_size,
                                 const SizeOnDiskFunction& size_on_disk) {
    InitialFileInfo info(entry.name, std::move(icon), entry.attributes, entry.size);
    info.parameters = listed_file_parameters(entry, with_time, with_size, size_on_disk);
    return info;
}

} // namespace zelk
