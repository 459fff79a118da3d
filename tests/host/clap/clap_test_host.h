#pragma once

#include "host/clap/clap_abi_core.h"
#include "host/clap/clap_abi_events.h"
#include "host/clap/clap_abi_params.h"
#include "host/clap/clap_abi_process.h"
#include "host/clap/clap_abi_state.h"
#include "host/clap/clap_abi_thread_check.h"
#include "host/clap/clap_abi_timer_support.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::test {

// The built module, loaded once per test process with dlopen.
const clap_plugin_entry_t& clap_module();
const clap_plugin_factory_t& clap_factory();

// Log lines the module wrote (the test process points VELTRANE_LOG_FILE at a file).
std::string module_log();

// What a ClapTestHost offers beyond "clap.params" and "clap.thread-check".
struct ClapHostOffers {
    bool timers = false; // "clap.timer-support": the test runs them with run_timers
    bool state = false;  // "clap.state": mark_dirty
};

// A minimal CLAP host that records what the plug-in asks of it.
class ClapTestHost {
public:
    // `in_process` builds the instance from the test binary's own copy of the
    // binding, for reaching internals a host cannot (the editor's edit path).
    enum class Where { module, in_process };
    using Offers = ClapHostOffers;
    explicit ClapTestHost(Where where = Where::module, Offers offers = {});
    ~ClapTestHost();
    ClapTestHost(const ClapTestHost&) = delete;
    ClapTestHost& operator=(const ClapTestHost&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    template <typename Ext>
    const Ext* extension(const char* id) const {
        return static_cast<const Ext*>(plugin_->get_extension(plugin_, id));
    }

    bool activate(double rate = 48000.0, std::uint32_t max_frames = 4096);
    // Ends the instance before the host goes, to see what it leaves behind.
    void destroy_plugin();
    // Calls the plug-in's on_timer for every timer it holds, as the host's main loop would.
    void run_timers();

    // When false, the host reports every thread as not the main thread.
    std::atomic<bool> main_thread_answer{true};
    std::atomic<int> callback_requests{0};
    std::atomic<int> flush_requests{0};
    std::atomic<int> rescans{0};
    std::atomic<int> restart_requests{0};
    std::atomic<int> values_rescans{0}; // rescans with CLAP_PARAM_RESCAN_VALUES among their flags
    std::atomic<int> dirty_marks{0};
    const Offers offers;
    std::vector<clap_id> timers;
    clap_id next_timer = 1;

private:
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
};

// An input event list over events stored by value.
class EventList {
public:
    void param_value(std::uint32_t time, std::uint32_t id, double value);
    void param_mod(std::uint32_t time, std::uint32_t id, double amount);
    void raw(const clap_event_header_t& header, std::size_t size);
    const clap_input_events_t* list() { return &list_; }

private:
    std::vector<std::vector<std::uint8_t>> events_;
    clap_input_events_t list_{this, size, get};
    static uint32_t size(const clap_input_events_t* l);
    static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i);
};

// Records the events the plug-in sends to the host.
class OutputRecorder {
public:
    struct Event {
        std::uint16_t type;
        std::uint32_t time;
        std::uint32_t flags;
        std::uint32_t param_id;
        double value;
    };
    const clap_output_events_t* list() { return &list_; }
    std::vector<Event> events;

private:
    clap_output_events_t list_{this, push};
    static bool push(const clap_output_events_t* l, const clap_event_header_t* e);
};

// A process call of `frames` frames over one input and one output buffer, without events.
clap_process_t process_over(clap_audio_buffer_t* in, clap_audio_buffer_t* out, std::uint32_t frames);

// Stereo buffers and a clap_process_t over them.
class StereoProcess {
public:
    StereoProcess(std::uint32_t frames, float value, bool in_place);
    clap_process_t& process() { return process_; }
    std::vector<float>& out(int c) { return out_[c]; }
    void drop_input() { process_.audio_inputs_count = 0; }

private:
    std::vector<float> in_[2];
    std::vector<float> out_[2];
    float* in_ptrs_[2];
    float* out_ptrs_[2];
    clap_audio_buffer_t in_buffer_{};
    clap_audio_buffer_t out_buffer_{};
    clap_process_t process_{};
};

// In-memory streams for "clap.state".
class MemoryOStream {
public:
    std::vector<std::uint8_t> bytes;
    int fail_after_writes = -1; // -1: never fail
    const clap_ostream_t* stream() { return &stream_; }

private:
    clap_ostream_t stream_{this, write};
    static int64_t write(const clap_ostream_t* s, const void* buffer, uint64_t size);
};

class MemoryIStream {
public:
    explicit MemoryIStream(std::vector<std::uint8_t> data, std::size_t max_read = SIZE_MAX)
        : bytes(std::move(data)), max_read_(max_read) {}
    std::vector<std::uint8_t> bytes;
    const clap_istream_t* stream() { return &stream_; }

private:
    std::size_t pos_ = 0;
    std::size_t max_read_;
    clap_istream_t stream_{this, read};
    static int64_t read(const clap_istream_t* s, void* buffer, uint64_t size);
};

// The framed state bytes for a document.
std::vector<std::uint8_t> clap_framed(const std::string& document);

} // namespace veltrane::test
