/*
 * Stores an instance's state on the host's stream as an 8-byte length, lowest byte first, followed
 * by the document that the core writes. The trampolines check the pointers and turn exceptions
 * into false. Loading reads the whole document before the core sees it, and the host and the
 * editor are told only after the core has accepted it.
 */
#include "host/clap/clap_extensions.h"
#include "host/clap/clap_instance.h"
#include "host/log.h"
#include "host/state_document.h"

#include <array>
#include <cstring>

namespace veltrane {
namespace {

constexpr std::size_t read_piece = 64 * 1024;

// A stream may take fewer bytes than offered, so the rest is offered again. A result of 0 counts
// as failure, or the loop could spin forever.
bool write_all(const clap_ostream_t& stream, const void* data, std::uint64_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const std::int64_t written = stream.write(&stream, bytes, size);
        if (written <= 0) {
            return false;
        }
        // Capping the count keeps size from wrapping below zero if the stream reports more than it
        // was offered.
        const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(written), size);
        bytes += n;
        size -= n;
    }
    return true;
}

// Succeeds only with all the bytes: a stream that ends early fails the read. A size of 0 succeeds
// without calling the stream.
bool read_exact(const clap_istream_t& stream, void* data, std::uint64_t size) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const std::int64_t got = stream.read(&stream, bytes, size);
        if (got <= 0) {
            return false;
        }
        const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(got), size);
        bytes += n;
        size -= n;
    }
    return true;
}

bool state_save(const clap_plugin_t* p, const clap_ostream_t* stream) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    if (self == nullptr || stream == nullptr || stream->write == nullptr) {
        return false;
    }
    try {
        return self->save_state(*stream);
    } catch (...) {
        return false;
    }
}

bool state_load(const clap_plugin_t* p, const clap_istream_t* stream) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    if (self == nullptr || stream == nullptr || stream->read == nullptr) {
        return false;
    }
    try {
        return self->load_state(*stream);
    } catch (...) {
        return false;
    }
}

} // namespace

bool ClapInstance::save_state(const clap_ostream_t& stream) {
    const std::string document = core_.save_state();
    std::array<std::uint8_t, 8> prefix{};
    std::uint64_t length = document.size();
    // Taking the bytes by shifting makes the format independent of the machine's byte order. A
    // length of 300, 0x012C, is stored as 2C 01 and six zero bytes.
    for (std::uint8_t& byte : prefix) {
        byte = static_cast<std::uint8_t>(length & 0xFF);
        length >>= 8;
    }
    if (!write_all(stream, prefix.data(), prefix.size()) || !write_all(stream, document.data(), document.size())) {
        return false;
    }
    log::info("Saved state (" + std::to_string(document.size()) + " bytes)");
    return true;
}

bool ClapInstance::load_state(const clap_istream_t& stream) {
    std::array<std::uint8_t, 8> prefix{};
    if (!read_exact(stream, prefix.data(), prefix.size())) {
        return false;
    }
    std::uint64_t length = 0;
    // Runs from the highest byte down, the reverse of saving: 01 and then 2C give 0x012C, or 300.
    // The test comes before the decrement, so the unsigned index ends after 0.
    for (std::size_t i = prefix.size(); i-- > 0;) {
        length = (length << 8) | prefix[i];
    }
    if (length > max_state_document_bytes) {
        log::warn("Refused a state whose length prefix says " + std::to_string(length) + " bytes");
        return false;
    }
    // Read in bounded pieces so a prefix larger than the stream costs nothing.
    std::string document;
    while (document.size() < length) {
        // A length of 150000 is read as 65536, 65536 and 18928 bytes.
        const std::size_t n = std::min<std::uint64_t>(read_piece, length - document.size());
        const std::size_t at = document.size();
        document.resize(at + n);
        if (!read_exact(stream, document.data() + at, n)) {
            return false;
        }
    }
    // A refused document posts no tasks, so neither host nor editor refreshes for it.
    if (!core_.load_state(document)) {
        return false;
    }
    (void)post_task({HostTask::Kind::rescan_values, 0, 0.0f, 0});
    (void)post_task({HostTask::Kind::all_values_changed, 0, 0.0f, 0});
    // The open window keeps its size; the host is asked to fit the restored one.
    if (core_.params().editor_state->is_open()) {
        (void)request_editor_resize();
    }
    log::info("Loaded state (" + std::to_string(length) + " bytes)");
    return true;
}

const clap_plugin_state_t clap_state_extension = {state_save, state_load};

} // namespace veltrane
