// An empty ALSA sequencer for hosts that refuse to start without one, on machines with no
// /dev/snd (containers, CI). Preloaded (LD_PRELOAD), it answers the sequencer calls Qtractor makes:
// opening succeeds, ports and queues are made, no other client exists and no event ever comes.
// The info records are ALSA's own (their sizes and fields come from the real library); only the
// calls that would reach the kernel are answered here.

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

struct Sequencer {
    int never_ready_fd = -1; // polled by the host; nothing is ever written to it
    int next_port = 0;
};

Sequencer sequencer;

// The layout of struct pollfd, without the header's own name clashing with ours.
struct PollFd {
    int fd;
    short events;
    short revents;
};

} // namespace

extern "C" {

// From the real library, which the host has loaded.
std::size_t snd_seq_queue_tempo_sizeof();
std::size_t snd_seq_queue_status_sizeof();
std::size_t snd_seq_port_info_sizeof();

__attribute__((visibility("default"))) int snd_seq_open(void** handle, const char*, int, int) {
    if (sequencer.never_ready_fd < 0) {
        sequencer.never_ready_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    *handle = &sequencer;
    return 0;
}
__attribute__((visibility("default"))) int snd_seq_close(void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_client_id(void*) { return 128; }
__attribute__((visibility("default"))) int snd_seq_set_client_name(void*, const char*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_alloc_queue(void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_free_queue(void*, int) { return 0; }
__attribute__((visibility("default"))) int snd_seq_control_queue(void*, int, int, int, void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_set_queue_tempo(void*, int, void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_get_queue_tempo(void*, int, void* tempo) {
    std::memset(tempo, 0, snd_seq_queue_tempo_sizeof());
    return 0;
}
__attribute__((visibility("default"))) int snd_seq_set_queue_timer(void*, int, void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_get_queue_status(void*, int, void* status) {
    std::memset(status, 0, snd_seq_queue_status_sizeof());
    return 0;
}
__attribute__((visibility("default"))) int snd_seq_create_simple_port(void*, const char*, unsigned int, unsigned int) {
    return sequencer.next_port++;
}
__attribute__((visibility("default"))) int snd_seq_delete_simple_port(void*, int) { return 0; }
__attribute__((visibility("default"))) int snd_seq_get_port_info(void*, int, void* info) {
    std::memset(info, 0, snd_seq_port_info_sizeof());
    return 0;
}
__attribute__((visibility("default"))) int snd_seq_set_port_info(void*, int, void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_get_any_client_info(void*, int, void*) { return -ENOENT; }
__attribute__((visibility("default"))) int snd_seq_get_any_port_info(void*, int, int, void*) { return -ENOENT; }
__attribute__((visibility("default"))) int snd_seq_query_next_client(void*, void*) { return -ENOENT; }
__attribute__((visibility("default"))) int snd_seq_query_next_port(void*, void*) { return -ENOENT; }
__attribute__((visibility("default"))) int snd_seq_query_port_subscribers(void*, void*) { return -ENOENT; }
__attribute__((visibility("default"))) int snd_seq_subscribe_port(void*, void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_unsubscribe_port(void*, void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_poll_descriptors_count(void*, short) {
    return sequencer.never_ready_fd >= 0 ? 1 : 0;
}
__attribute__((visibility("default"))) int snd_seq_poll_descriptors(void*, PollFd* fds, unsigned int space,
                                                                    short events) {
    if (space < 1 || sequencer.never_ready_fd < 0) {
        return 0;
    }
    fds[0] = {sequencer.never_ready_fd, events, 0};
    return 1;
}
__attribute__((visibility("default"))) int snd_seq_event_input(void*, void** event) {
    *event = nullptr;
    return -EAGAIN;
}
__attribute__((visibility("default"))) int snd_seq_event_input_pending(void*, int) { return 0; }
__attribute__((visibility("default"))) int snd_seq_event_output(void*, void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_event_output_direct(void*, void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_drain_output(void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_drop_input(void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_drop_output(void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_remove_events(void*, void*) { return 0; }
__attribute__((visibility("default"))) int snd_seq_free_event(void*) { return 0; }

} // extern "C"
