/*
 * Opens sound files for reading and writing through libsndfile and settles the path and format of
 * a render's output. A reader opens its file in the constructor and then hands out interleaved
 * float frames until none are left. A writer encodes into the descriptor of its pending file, and
 * commit must follow the last write, because closing the encoder completes the data before the
 * pending file is committed. The format helpers compare extensions in lower case, so .WAV and .wav
 * are treated alike.
 */
#include "audio_file.h"

#include "render_error.h"

#include <algorithm>
#include <cctype>

namespace veltrane::render {
namespace {

std::string lower_extension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes outside ASCII become where plain char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// 0 when the extension is not one we write.
int container_for_extension(const std::string& extension) {
    if (extension == ".wav") {
        return SF_FORMAT_WAV;
    }
    if (extension == ".flac") {
        return SF_FORMAT_FLAC;
    }
    if (extension == ".aif" || extension == ".aiff") {
        return SF_FORMAT_AIFF;
    }
    return 0;
}

int format_for_container(int container) {
    // FLAC has no float samples; 24 bits keep far more resolution than a clipped signal needs.
    switch (container) {
    case SF_FORMAT_FLAC: return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    case SF_FORMAT_AIFF: return SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
    // Also reached for container 0, which stands for an input without a file, and for containers
    // that are read but not written.
    default: return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    }
}

} // namespace

SoundFileReader::SoundFileReader(const std::filesystem::path& path) : path_(path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        throw RenderError("no such file: " + path.string());
    }
    // libsndfile wants the format field to be zero when it opens a file for reading; the
    // initialiser of info_ sees to that.
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (file_ == nullptr) {
        // There is no handle to ask after a failed open, so the null argument fetches the
        // library's last open error.
        throw RenderError("cannot read " + path.string() + ": " + sf_strerror(nullptr));
    }
}

SoundFileReader::~SoundFileReader() { sf_close(file_); }

std::int64_t SoundFileReader::read(float* interleaved, std::int64_t max_frames) {
    const sf_count_t count = sf_readf_float(file_, interleaved, max_frames);
    // A short count alone is the normal end of the file: asked for 512 frames with 100 left, this
    // returns 100. Only a recorded error makes it a failure.
    if (count < max_frames && sf_error(file_) != SF_ERR_NO_ERROR) {
        throw RenderError("cannot read " + path_.string() + ": " + sf_strerror(file_));
    }
    return count;
}

SoundFileWriter::SoundFileWriter(const std::filesystem::path& destination, int format, int sample_rate,
                                 int channels)
    : destination_(destination), pending_(destination) {
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info)) {
        throw RenderError("cannot write " + destination.string() + " with " + std::to_string(channels) +
                          " channels at " + std::to_string(sample_rate) + " Hz in that format");
    }
    // SF_FALSE leaves the descriptor open when the encoder closes, since pending_ still needs it
    // for its own commit.
    file_ = sf_open_fd(pending_.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) {
        throw RenderError("cannot write " + destination.string() + ": " + sf_strerror(nullptr));
    }
    // Integer formats saturate instead of wrapping should a sample exceed full scale.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The PEAK chunk of float files carries the time of writing: without it, the same render gives
    // the same bytes, and renders through different formats can be compared as files.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

SoundFileWriter::~SoundFileWriter() {
    // Null after commit. Otherwise the encoder closes here, before the members are destroyed,
    // while pending_ still exists.
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

void SoundFileWriter::write(const float* interleaved, std::int64_t frames) {
    if (sf_writef_float(file_, interleaved, frames) != frames) {
        throw RenderError("cannot write " + destination_.string() + ": " + sf_strerror(file_));
    }
}

void SoundFileWriter::commit() {
    const int result = sf_close(file_);
    // Cleared before the check below can throw, so the destructor does not close the same handle
    // again.
    file_ = nullptr;
    if (result != SF_ERR_NO_ERROR) {
        throw RenderError("cannot write " + destination_.string() + ": " + sf_error_number(result));
    }
    pending_.commit();
}

int output_format_for(const std::filesystem::path& output, int input_container) {
    const std::string extension = lower_extension(output);
    if (extension.empty()) {
        // The name stays as given: "out" from a FLAC input becomes 24-bit FLAC in a file called
        // "out".
        return format_for_container(input_container);
    }
    const int container = container_for_extension(extension);
    if (container == 0) {
        throw UsageError("cannot write " + extension + " files: name the output .wav, .flac or .aiff");
    }
    return format_for_container(container);
}

std::filesystem::path default_output_path(const std::filesystem::path& input) {
    const std::string extension = input.extension().string();
    // The input's own spelling is kept: "Song.FLAC" gives "Song-veltrane.FLAC", while "song.ogg"
    // gives "song-veltrane.wav".
    const std::string kept = container_for_extension(lower_extension(input)) != 0 ? extension : ".wav";
    std::filesystem::path output = input;
    output.replace_filename(input.stem().string() + "-veltrane" + kept);
    return output;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error_a;
    std::error_code error_b;
    // Sees through hard links but needs files that exist; on an error it returns false and the
    // comparison of resolved paths decides.
    if (std::filesystem::equivalent(a, b, error_a)) {
        return true;
    }
    // weakly_canonical accepts a path whose last parts do not exist yet, as with a new output, and
    // it replaces the error left by the call above.
    const std::filesystem::path canonical_a = std::filesystem::weakly_canonical(a, error_a);
    const std::filesystem::path canonical_b = std::filesystem::weakly_canonical(b, error_b);
    return !error_a && !error_b && canonical_a == canonical_b;
}

} // namespace veltrane::render
