#pragma once

#include <filesystem>

namespace veltrane::render {

// A new file created beside its destination, with the permissions a plain create would give.
// commit renames it over the destination; destroying it uncommitted deletes it, so the
// destination is either untouched or complete.
class PendingFile {
public:
    explicit PendingFile(const std::filesystem::path& destination);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int descriptor() const { return descriptor_; }
    void commit();

private:
    std::filesystem::path destination_;
    std::filesystem::path temporary_;
    int descriptor_ = -1;
    bool committed_ = false;
};

} // namespace veltrane::render
