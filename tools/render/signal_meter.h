#pragma once

#include "loudness.h"
#include "consumer_thread.h"
#include "true_peak.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace veltrane::render {

// What a report needs of a signal beyond its loudness and sample peak.
struct MeterNeeds {
    bool true_peak = true;         // the fine reading
    bool bs1770_true_peak = false; // BS.1770's own, for the JSON report
};

// Measures one signal's loudness and peaks while it streams through: libebur128 on one thread,
// the fine true peak of each channel on one of its own, all beside the thread that renders.
class SignalMeter {
public:
    SignalMeter(int channels, int sample_rate, MeterNeeds needs);
    ~SignalMeter();
    SignalMeter(const SignalMeter&) = delete;
    SignalMeter& operator=(const SignalMeter&) = delete;

    void add(const float* interleaved, std::size_t frames);
    // Ends the signal and waits for the meters. Throws RenderError.
    Loudness result();

private:
    std::size_t channels_;
    LoudnessMeter loudness_;
    // One per channel, each made on its thread: making the filter takes a while.
    std::vector<std::unique_ptr<TruePeakMeter>> true_peaks_;
    // Declared last: its threads stop before the meters they feed go away.
    ChunkedFeed feed_;
    std::optional<Loudness> result_;
};

} // namespace veltrane::render
