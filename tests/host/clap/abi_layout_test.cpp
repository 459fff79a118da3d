// The layouts themselves are checked by the static_asserts in the headers; this file makes every
// header compile under our warnings and checks the values a typo would silently break.

#include "host/clap/clap_abi_audio_ports.h"
#include "host/clap/clap_abi_audio_ports_config.h"
#include "host/clap/clap_abi_core.h"
#include "host/clap/clap_abi_events.h"
#include "host/clap/clap_abi_gui.h"
#include "host/clap/clap_abi_latency.h"
#include "host/clap/clap_abi_log.h"
#include "host/clap/clap_abi_note_ports.h"
#include "host/clap/clap_abi_params.h"
#include "host/clap/clap_abi_posix_fd_support.h"
#include "host/clap/clap_abi_process.h"
#include "host/clap/clap_abi_remote_controls.h"
#include "host/clap/clap_abi_render.h"
#include "host/clap/clap_abi_state.h"
#include "host/clap/clap_abi_tail.h"
#include "host/clap/clap_abi_thread_check.h"
#include "host/clap/clap_abi_timer_support.h"
#include "host/clap/clap_abi_track_info.h"
#include "host/clap/clap_abi_voice_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace veltrane {
namespace {

// Reads each macro from the headers and compares its text with a literal typed out again here, so
// a slip in one place shows up against the other.
TEST(ClapAbi, IdStringsMatchTheStandard) {
    struct Case {
        // Both members are string_view so that the comparison looks at characters; with plain char
        // pointers it would compare addresses.
        std::string_view declared;
        std::string_view expected;
    };
    // The version or draft suffix belongs to the id: the current and COMPAT forms of an extension
    // differ only there, so swapping two of them would still compile.
    const Case cases[] = {
        {CLAP_PLUGIN_FACTORY_ID, "clap.plugin-factory"},
        {CLAP_EXT_PARAMS, "clap.params"},
        {CLAP_EXT_STATE, "clap.state"},
        {CLAP_EXT_AUDIO_PORTS, "clap.audio-ports"},
        {CLAP_EXT_AUDIO_PORTS_CONFIG, "clap.audio-ports-config"},
        {CLAP_EXT_AUDIO_PORTS_CONFIG_INFO, "clap.audio-ports-config-info/1"},
        {CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT, "clap.audio-ports-config-info/draft-0"},
        {CLAP_EXT_LATENCY, "clap.latency"},
        {CLAP_EXT_TAIL, "clap.tail"},
        {CLAP_EXT_RENDER, "clap.render"},
        {CLAP_EXT_GUI, "clap.gui"},
        {CLAP_EXT_THREAD_CHECK, "clap.thread-check"},
        {CLAP_EXT_TIMER_SUPPORT, "clap.timer-support"},
        {CLAP_EXT_POSIX_FD_SUPPORT, "clap.posix-fd-support"},
        {CLAP_EXT_REMOTE_CONTROLS, "clap.remote-controls/2"},
        {CLAP_EXT_REMOTE_CONTROLS_COMPAT, "clap.remote-controls.draft/2"},
        {CLAP_EXT_TRACK_INFO, "clap.track-info/1"},
        {CLAP_EXT_TRACK_INFO_COMPAT, "clap.track-info.draft/1"},
        {CLAP_EXT_VOICE_INFO, "clap.voice-info"},
        {CLAP_EXT_NOTE_PORTS, "clap.note-ports"},
        {CLAP_EXT_LOG, "clap.log"},
        {CLAP_WINDOW_API_X11, "x11"},
        {CLAP_WINDOW_API_COCOA, "cocoa"},
        {CLAP_WINDOW_API_WIN32, "win32"},
        {CLAP_WINDOW_API_WAYLAND, "wayland"},
        {CLAP_PORT_STEREO, "stereo"},
        {CLAP_PORT_MONO, "mono"},
    };
    for (const auto& c : cases) {
        // A non-fatal check, so one run reports every id that differs.
        EXPECT_EQ(c.declared, c.expected);
    }
    // Hosts compare ids with strcmp, so the terminating NUL is part of the contract.
    EXPECT_EQ(sizeof(CLAP_PLUGIN_FACTORY_ID), 20u);
}

TEST(ClapAbi, ConstantsMatchTheStandard) {
    EXPECT_EQ(CLAP_VERSION.major, 1u);
    EXPECT_EQ(CLAP_VERSION.minor, 2u);
    EXPECT_EQ(CLAP_VERSION.revision, 2u);
    // These two calls pin both answers of the compatibility check: the declared version is
    // accepted, and one with major 0 is refused.
    EXPECT_TRUE(clap_version_is_compatible(CLAP_VERSION));
    EXPECT_FALSE(clap_version_is_compatible(clap_version_t{0, 9, 9}));
    // All 32 bits set, the largest unsigned value, which leaves every smaller number usable as an
    // id.
    EXPECT_EQ(CLAP_INVALID_ID, 0xFFFFFFFFu);

    // Event types are consecutive numbers, so one enumerator missing or added in the header shifts
    // those after it. In the standard 10 and 11, between transport and MIDI2, are MIDI and SysEx.
    EXPECT_EQ(CLAP_EVENT_PARAM_VALUE, 5);
    EXPECT_EQ(CLAP_EVENT_PARAM_MOD, 6);
    EXPECT_EQ(CLAP_EVENT_PARAM_GESTURE_BEGIN, 7);
    EXPECT_EQ(CLAP_EVENT_PARAM_GESTURE_END, 8);
    EXPECT_EQ(CLAP_EVENT_TRANSPORT, 9);
    EXPECT_EQ(CLAP_EVENT_MIDI2, 12);
    EXPECT_EQ(CLAP_EVENT_IS_LIVE | CLAP_EVENT_DONT_RECORD, 3u);

    EXPECT_EQ(CLAP_PROCESS_CONTINUE_IF_NOT_QUIET, 2);
    EXPECT_EQ(CLAP_PROCESS_SLEEP, 4);
    // Flags are single bits: 0x20 (bit 5) and 0x400 (bit 10) combine to 0x420.
    EXPECT_EQ(CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE, 0x420u);
    EXPECT_EQ(CLAP_PARAM_REQUIRES_PROCESS, 0x8000u);
    // Bit 16, so parameter flags need a type wider than 16 bits.
    EXPECT_EQ(CLAP_PARAM_IS_ENUM, 0x10000u);
    EXPECT_EQ(CLAP_PARAM_RESCAN_ALL, 8u);
    EXPECT_EQ(CLAP_AUDIO_PORTS_RESCAN_LIST, 32u);
    EXPECT_EQ(CLAP_TRACK_INFO_IS_FOR_MASTER, 32u);
    EXPECT_EQ(CLAP_RENDER_OFFLINE, 1);
    EXPECT_EQ(CLAP_POSIX_FD_ERROR, 4u);
    EXPECT_EQ(CLAP_LOG_PLUGIN_MISBEHAVING, 6);
}

// Hosts copy events as header.size raw bytes and read them back through the header pointer.
TEST(ClapAbi, ParamValueEventSurvivesARawCopy) {
    // Zeroing the whole event also makes the cookie null, which is checked after the copy.
    clap_event_param_value_t sent{};
    sent.header = {sizeof(clap_event_param_value_t), 17, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE,
                   CLAP_EVENT_IS_LIVE};
    sent.param_id = 0xDEADBEEF;
    // In CLAP -1 is the wildcard for note, port, channel and key, so this event addresses the
    // parameter as a whole.
    sent.note_id = -1;
    sent.port_index = -1;
    sent.channel = -1;
    sent.key = -1;
    sent.value = 0.25;

    alignas(8) unsigned char copy[64] = {};
    const auto* header = &sent.header;
    // The header is the event's first member, so its address is also the event's, and header->size
    // bytes from there take in the fields behind it. The size must not exceed the 64-byte buffer.
    std::memcpy(copy, header, header->size);

    clap_event_param_value_t received;
    // Copying into a real object, instead of casting the byte buffer, keeps the read within the
    // aliasing rules.
    std::memcpy(&received, copy, sizeof(received));
    // With 8-byte pointers: header 16, param_id to 20, padding to 24, cookie to 32, note_id to 36,
    // three 16-bit fields to 42, padding to 48, value to 56.
    EXPECT_EQ(received.header.size, 56u);
    EXPECT_EQ(received.header.time, 17u);
    EXPECT_EQ(received.header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(received.header.flags, CLAP_EVENT_IS_LIVE);
    EXPECT_EQ(received.param_id, 0xDEADBEEFu);
    EXPECT_EQ(received.cookie, nullptr);
    EXPECT_EQ(received.key, -1);
    EXPECT_EQ(received.value, 0.25);
}

}  // namespace
}  // namespace veltrane
