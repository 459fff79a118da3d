#pragma once

#include "audio_source.h"
#include "pending_file.h"

#include <sndfile.h>

#include <filesystem>

namespace veltrane::render {

// Any file libsndfile reads (WAV, FLAC, AIFF and more), as 32-bit float.
class SoundFileReader final : public AudioSource {
public:
    explicit SoundFileReader(const std::filesystem::path& path);
    ~SoundFileReader() override;
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    std::string name() const override { return path_.string(); }
    int sample_rate() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }
    std::int64_t frames() const override { return info_.frames; }
    std::int64_t read(float* interleaved, std::int64_t max_frames) override;

    // The container, as an SF_FORMAT_* major format.
    int container() const { return info_.format & SF_FORMAT_TYPEMASK; }

private:
    std::filesystem::path path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
};

// Writes into a temporary file beside the destination and renames it over the destination
// only in commit, so a failed render never leaves a partial or clobbered output behind.
class SoundFileWriter {
public:
    SoundFileWriter(const std::filesystem::path& destination, int format, int sample_rate, int channels);
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    void write(const float* interleaved, std::int64_t frames);
    void commit();

private:
    std::filesystem::path destination_;
    PendingFile pending_;
    SNDFILE* file_ = nullptr;
};

// The libsndfile format for an output path: 32-bit float WAV, 24-bit FLAC or 24-bit AIFF by the
// extension; a path without extension takes the input's container (WAV when there is none or
// it is another one). Throws UsageError for any other extension.
int output_format_for(const std::filesystem::path& output, int input_container);

// "<stem>-veltrane<ext>" beside the input; ".wav" when the input's extension is not writable.
std::filesystem::path default_output_path(const std::filesystem::path& input);

// True when both paths name the same file, through symbolic links, "..", or hard links.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace veltrane::render
