#pragma once

#include <cstddef>
#include <vector>

struct soxr;

namespace veltrane::render {

// A streaming stereo resampler (libsoxr, very high quality, linear phase) for interleaved
// float frames. Its output starts in time with its input: the filter's delay is not in it.
class Resampler {
public:
    Resampler(double input_rate, double output_rate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Appends the frames ready so far to `output`.
    void process(const float* interleaved, std::size_t frames, std::vector<float>& output);
    // Ends the input and appends what the filter still holds.
    void flush(std::vector<float>& output);

private:
    void run(const float* interleaved, std::size_t frames, std::vector<float>& output);

    soxr* resampler_ = nullptr;
    double ratio_;
};

} // namespace veltrane::render
