#pragma once

#include <cstdint>
#include <optional>

namespace veltrane {

// The one audio layout: a stereo main input and a stereo main output.
struct AudioLayout {
    std::uint32_t main_input_channels = 2;
    std::uint32_t main_output_channels = 2;
    friend bool operator==(const AudioLayout&, const AudioLayout&) = default;
};

enum class ProcessMode { realtime, buffered, offline };

struct BufferConfig {
    float sample_rate = 0.0f;
    std::optional<std::uint32_t> min_block_size;
    std::uint32_t max_block_size = 0;
    ProcessMode mode = ProcessMode::realtime;
};

// What the host tells about the transport. The clipper ignores it, but the
// binding converts it so the processing call has the usual shape.
struct Transport {
    bool valid = false;
    bool playing = false;
    bool recording = false;
    bool looping = false;
    double tempo = 0.0;
    std::uint16_t time_signature_numerator = 4;
    std::uint16_t time_signature_denominator = 4;
    double song_position_beats = 0.0;
    double song_position_seconds = 0.0;
    double bar_start_beats = 0.0;
};

enum class ProcessStatus { normal, tail, keep_alive };

} // namespace veltrane
