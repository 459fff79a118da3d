/*
 * Plays the host's side of CLAP in memory, so that tests can drive a plugin through its C
 * interface and inspect what it asked for. The C callbacks are captureless, so they find their C++
 * object through host_data or ctx and record calls in its counters and lists. The module is loaded
 * and initialised once per process, after the log variables are set, and every module-backed host
 * shares it. Constructing a host creates and initialises a plugin, which needs activate() before
 * it processes.
 */
#include "host/clap/clap_test_host.h"

#include "host/clap/clap_instance.h"
#include "support/test_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace veltrane::test {
namespace {

std::string log_path() {
    // Constructed before the exit handler below is registered. Exit work runs in reverse order, so
    // the string still exists when that handler removes the file.
    static const std::string path = process_log_path();
    return path;
}

// The module reads its log settings once, when the host first calls init.
const bool log_configured = [] {
    set_environment("VELTRANE_LOG", "debug", true);
    set_environment("VELTRANE_LOG_FILE", log_path().c_str(), true);
    // A leftover file would otherwise let module_log() return text from before this process.
    std::remove(log_path().c_str());
    std::atexit([] { std::remove(log_path().c_str()); }); // one file per test process
    return true;
}();

ClapTestHost* self(const clap_host_t* h) { return static_cast<ClapTestHost*>(h->host_data); }

// The slots are positional: rescan, clear, request_flush. A rescan with several flags counts once
// in rescans, and also in values_rescans if the values bit is among them.
const clap_host_params_t host_params = {
    [](const clap_host_t* h, clap_param_rescan_flags flags) {
        self(h)->rescans++;
        if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0) {
            self(h)->values_rescans++;
        }
    },
    [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [](const clap_host_t* h) { self(h)->flush_requests++; },
};

// Both answers come from one flag, not from the calling thread, so a test decides which thread the
// plugin believes it is on.
const clap_host_thread_check_t host_thread_check = {
    [](const clap_host_t* h) { return self(h)->main_thread_answer.load(); },
    [](const clap_host_t* h) { return !self(h)->main_thread_answer.load(); },
};

const clap_host_state_t host_state = {[](const clap_host_t* h) { self(h)->dirty_marks++; }};

// Ids come from a rising counter and are not reused after unregistering. Unregistering an unknown
// id changes nothing and still reports success.
const clap_host_timer_support_t host_timer_support = {
    [](const clap_host_t* h, uint32_t, clap_id* id) {
        *id = self(h)->next_timer++;
        self(h)->timers.push_back(*id);
        return true;
    },
    [](const clap_host_t* h, clap_id id) {
        std::erase(self(h)->timers, id);
        return true;
    },
};

} // namespace

// Runs the load once; later calls return the same entry. If it throws, the static stays unset and
// the next call tries init again on the library already loaded.
const clap_plugin_entry_t& clap_module() {
    static const clap_plugin_entry_t* entry = [] {
        (void)log_configured;
        // The installer test points this at the installed module instead of the build tree's.
        const char* chosen = std::getenv("VELTRANE_TEST_CLAP_PATH");
        // An empty variable counts as unset.
        static const std::string path = chosen != nullptr && chosen[0] != '\0' ? chosen : VELTRANE_CLAP_PATH;
        static const LoadedLibrary library(path);
        auto* e = static_cast<const clap_plugin_entry_t*>(library.symbol("clap_entry"));
        if (e == nullptr || !e->init(path.c_str())) {
            throw std::runtime_error("clap_entry missing or init failed");
        }
        return e;
    }();
    return *entry;
}

// Going through clap_module() ensures that init has succeeded before get_factory is called.
const clap_plugin_factory_t& clap_factory() {
    return *static_cast<const clap_plugin_factory_t*>(clap_module().get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// Reads the whole file afresh on each call; a file that does not exist yet gives an empty string.
std::string module_log() {
    std::ifstream in(log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ClapTestHost::ClapTestHost(Where where, Offers offered) : offers(offered) {
    host_.clap_version = CLAP_VERSION;
    // The callbacks cast this back, so the object must stay at its address while the plugin lives.
    host_.host_data = this;
    host_.name = "veltrane-test-host";
    host_.vendor = "test";
    host_.url = "";
    host_.version = "1";
    // Parameters and thread check are offered to every plugin, state and timers only if the test
    // chose them. Other ids get null, which in CLAP means unsupported.
    host_.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
            return &host_params;
        }
        if (std::strcmp(id, CLAP_EXT_STATE) == 0 && self(h)->offers.state) {
            return &host_state;
        }
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 && self(h)->offers.timers) {
            return &host_timer_support;
        }
        if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) {
            return &host_thread_check;
        }
        return nullptr;
    };
    host_.request_restart = [](const clap_host_t* h) { self(h)->restart_requests++; };
    host_.request_process = [](const clap_host_t*) {};
    host_.request_callback = [](const clap_host_t* h) { self(h)->callback_requests++; };
    // The host table must be filled in by now, since the plugin receives its address here and may
    // call it from init.
    plugin_ = where == Where::module ? clap_factory().create_plugin(&clap_factory(), &host_, "org.veltrane.veltrane")
                                    : ClapInstance::create(&host_);
    if (plugin_ == nullptr || !plugin_->init(plugin_)) {
        throw std::runtime_error("create_plugin or init failed");
    }
}

ClapTestHost::~ClapTestHost() { destroy_plugin(); }

// Clearing the pointer lets a test destroy the plugin early without the destructor destroying it
// again.
void ClapTestHost::destroy_plugin() {
    if (plugin_ != nullptr) {
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
    }
}

bool ClapTestHost::activate(double rate, std::uint32_t max_frames) {
    return plugin_->activate(plugin_, rate, 1, max_frames);
}

void ClapTestHost::run_timers() {
    const auto* timer = static_cast<const clap_plugin_timer_support_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    // Iterates over a copy, because on_timer may register or unregister timers and so change the
    // list under the loop.
    for (const clap_id id : std::vector<clap_id>(timers)) {
        timer->on_timer(plugin_, id);
    }
}

void EventList::param_value(std::uint32_t time, std::uint32_t id, double value) {
    clap_event_param_value_t e{};
    e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    // In CLAP, -1 is the wildcard: the event addresses the parameter as a whole, not one note,
    // port, channel or key.
    e.note_id = e.port_index = e.channel = e.key = -1;
    e.value = value;
    raw(e.header, sizeof(e));
}

void EventList::param_mod(std::uint32_t time, std::uint32_t id, double amount) {
    clap_event_param_mod_t e{};
    e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    e.param_id = id;
    e.note_id = e.port_index = e.channel = e.key = -1;
    e.amount = amount;
    raw(e.header, sizeof(e));
}

// Copies size bytes starting at the header, so the header must be the first member of an event at
// least that long. Events keep the order of the calls and are not sorted by time, which lets tests
// send them out of order.
void EventList::raw(const clap_event_header_t& header, std::size_t size) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&header);
    events_.emplace_back(p, p + size);
}

uint32_t EventList::size(const clap_input_events_t* l) {
    return static_cast<uint32_t>(static_cast<EventList*>(l->ctx)->events_.size());
}

const clap_event_header_t* EventList::get(const clap_input_events_t* l, uint32_t i) {
    auto& events = static_cast<EventList*>(l->ctx)->events_;
    return i < events.size() ? reinterpret_cast<const clap_event_header_t*>(events[i].data()) : nullptr;
}

bool OutputRecorder::push(const clap_output_events_t* l, const clap_event_header_t* e) {
    auto* self = static_cast<OutputRecorder*>(l->ctx);
    Event out{e->type, e->time, e->flags, 0, 0.0};
    if (e->type == CLAP_EVENT_PARAM_VALUE) {
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
        out.param_id = v->param_id;
        out.value = v->value;
    } else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) {
        out.param_id = reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id;
    }
    // Allocates once the capacity is used up, so a test that counts allocations must reserve
    // events first.
    self->events.push_back(out);
    return true;
}

StereoProcess::StereoProcess(std::uint32_t frames, float value, bool in_place) {
    for (int c = 0; c < 2; ++c) {
        in_[c].assign(frames, value);
        out_[c].assign(frames, in_place ? value : 0.0f);
        in_ptrs_[c] = in_[c].data();
        out_ptrs_[c] = out_[c].data();
    }
    // In place, input and output share the same pointers, which is why the output was filled with
    // the input value above. These pointers lead into this object's own members.
    in_buffer_.data32 = in_place ? out_ptrs_ : in_ptrs_;
    in_buffer_.channel_count = 2;
    out_buffer_.data32 = out_ptrs_;
    out_buffer_.channel_count = 2;
    process_ = process_over(&in_buffer_, &out_buffer_, frames);
}

clap_process_t process_over(clap_audio_buffer_t* in, clap_audio_buffer_t* out, std::uint32_t frames) {
    clap_process_t process{};
    // CLAP's value for no steady time available. The event lists stay null until a caller sets
    // them.
    process.steady_time = -1;
    process.frames_count = frames;
    process.audio_inputs = in;
    process.audio_outputs = out;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    return process;
}

int64_t MemoryOStream::write(const clap_ostream_t* s, const void* buffer, uint64_t size) {
    auto* self = static_cast<MemoryOStream*>(s->ctx);
    // Zero fails every write, a negative count never fails, and a positive one counts down: with
    // 2, two writes succeed and the third returns -1.
    if (self->fail_after_writes == 0) {
        return -1;
    }
    if (self->fail_after_writes > 0) {
        --self->fail_after_writes;
    }
    // For 12 bytes, a caller that loops sees 6, then 3, then the last 3 accepted.
    const uint64_t n = size > 5 ? size / 2 : size; // accept in parts, as real streams may
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    self->bytes.insert(self->bytes.end(), p, p + n);
    return static_cast<int64_t>(n);
}

int64_t MemoryIStream::read(const clap_istream_t* s, void* buffer, uint64_t size) {
    auto* self = static_cast<MemoryIStream*>(s->ctx);
    // The smallest of the request, the bytes left and the per-call limit. At the end nothing is
    // left, so the result is 0, the stream's end mark.
    const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(size), self->bytes.size() - self->pos_, self->max_read_});
    if (n == 0) {
        return 0;
    }
    std::memcpy(buffer, self->bytes.data() + self->pos_, n);
    self->pos_ += n;
    return static_cast<int64_t>(n);
}

// Prefixes the document with its length as eight bytes, lowest first, whatever the machine's byte
// order. A length of 300 gives 44, 1 and six zeros.
std::vector<std::uint8_t> clap_framed(const std::string& document) {
    // Sized once: GCC 12 at -O2 takes an insert after the prefix for an overflow (-Warray-bounds).
    std::vector<std::uint8_t> out(8 + document.size());
    std::uint64_t n = document.size();
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    std::copy(document.begin(), document.end(), out.begin() + 8);
    return out;
}

} // namespace veltrane::test
