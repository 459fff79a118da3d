/*
 * Gives a writer a descriptor to a uniquely named temporary file and moves that file into place
 * only once closing it has succeeded. The constructor creates it, the caller writes through
 * descriptor(), and commit is called once at the end. If commit throws, committed_ stays false and
 * the destructor still removes the temporary.
 */
#include "pending_file.h"

#include "render_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace veltrane::render {

PendingFile::PendingFile(const std::filesystem::path& destination) : destination_(destination) {
    const std::filesystem::path directory =
        destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    // For out.wav this gives a hidden name like .out.wav.Ab12Cd. Sharing the directory keeps the
    // rename within one file system.
    std::string name = ".";
    name += destination.filename().string();
    name += ".XXXXXX";
    std::string pattern = (directory / name).string();
    descriptor_ = mkstemp(pattern.data());
    if (descriptor_ < 0) {
        throw RenderError("cannot create a file in " + directory.string() + ": " + std::strerror(errno));
    }
    temporary_ = pattern;
    // mkstemp makes the file private to its owner; an output should get the usual permissions.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    umask(mask);
    fchmod(descriptor_, 0666 & ~mask);
}

PendingFile::~PendingFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
}

void PendingFile::commit() {
    const int result = ::close(descriptor_);
    // Cleared before the result is checked, so the destructor can't close the descriptor twice.
    descriptor_ = -1;
    if (result != 0) {
        throw RenderError("cannot write " + destination_.string() + ": " + std::strerror(errno));
    }
    std::error_code error;
    std::filesystem::rename(temporary_, destination_, error);
    if (error) {
        throw RenderError("cannot write " + destination_.string() + ": " + error.message());
    }
    committed_ = true;
}

} // namespace veltrane::render
