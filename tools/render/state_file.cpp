/*
 * State bytes are moved to and from disk unchanged, and separately wrapped in or taken out of a
 * length-prefixed frame. Reading and writing never look at the frame, so a damaged one is noticed
 * only when framed_document is called.
 */
#include "state_file.h"

#include "pending_file.h"
#include "render_error.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace veltrane::render {
namespace {

constexpr std::size_t state_prefix_bytes = 8;

} // namespace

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

// The file is committed only after the last byte is written; any error leaves by exception before
// that.
void write_state_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    PendingFile file(path);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file.descriptor(), bytes.data() + written, bytes.size() - written);
        // A signal interrupted the call before anything was written, so the same range is tried
        // again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            throw RenderError("cannot write the state file " + path.string() + ": " + std::strerror(errno));
        }
        // write may accept only part of the range; the next turn continues behind it.
        written += static_cast<std::size_t>(count);
    }
    file.commit();
}

std::vector<std::uint8_t> framed_state(std::string_view document) {
    std::vector<std::uint8_t> framed(state_prefix_bytes + document.size());
    std::uint64_t length = document.size();
    // Lowest byte first: a length of 300 (0x12C) is stored as 2C 01 and six zeros.
    for (std::size_t i = 0; i < state_prefix_bytes; ++i) {
        framed[i] = static_cast<std::uint8_t>(length & 0xFF);
        length >>= 8;
    }
    std::copy(document.begin(), document.end(), framed.begin() + state_prefix_bytes);
    return framed;
}

std::string_view framed_document(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t length = 0;
    if (bytes.size() >= state_prefix_bytes) {
        for (std::size_t i = state_prefix_bytes; i-- > 0;) {
            length = (length << 8) | bytes[i];
        }
    }
    // The size test comes first so that the subtraction cannot wrap. Surplus bytes after the
    // document are accepted and left out.
    if (bytes.size() < state_prefix_bytes || length > bytes.size() - state_prefix_bytes) {
        throw RenderError("not a saved plug-in state: its length prefix does not match the file's size");
    }
    // The view points into bytes and is valid only while that vector lives unchanged.
    return {reinterpret_cast<const char*>(bytes.data()) + state_prefix_bytes, static_cast<std::size_t>(length)};
}

} // namespace veltrane::render
