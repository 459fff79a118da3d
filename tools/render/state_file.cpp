#include "state_file.h"

#include "pending_file.h"
#include "render_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace veltrane::render {

std::vector<std::uint8_t> read_state_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw RenderError("cannot read the state file " + path.string() + ": " + std::strerror(errno));
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw RenderError("cannot read the state file " + path.string());
    }
    return bytes;
}

void write_state_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    PendingFile file(path);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file.descriptor(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            throw RenderError("cannot write the state file " + path.string() + ": " + std::strerror(errno));
        }
        written += static_cast<std::size_t>(count);
    }
    file.commit();
}

} // namespace veltrane::render
