#pragma once

#include <cstddef>

#include "host/vst3/vst3_abi_base.h"
#include "host/vst3/vst3_abi_param_changes.h"

namespace veltrane::vst3 {

// Speaker bits. An arrangement's channel count is its number of set bits, channels in bit order.
inline constexpr Speaker kSpeakerL = Speaker{1} << 0;
inline constexpr Speaker kSpeakerR = Speaker{1} << 1;
inline constexpr Speaker kSpeakerC = Speaker{1} << 2;
inline constexpr Speaker kSpeakerLfe = Speaker{1} << 3;
inline constexpr Speaker kSpeakerLs = Speaker{1} << 4;
inline constexpr Speaker kSpeakerRs = Speaker{1} << 5;
inline constexpr Speaker kSpeakerM = Speaker{1} << 19;

namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
// Channel 0 = L, channel 1 = R.
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
inline constexpr SpeakerArrangement kStereoSurround = kSpeakerLs | kSpeakerRs;
}  // namespace SpeakerArr

// Realtime and prefetch may alternate inside process; a switch to or from offline goes
// through setupProcessing.
enum ProcessModes : int32 {
    kRealtime = 0,
    kPrefetch = 1,
    kOffline = 2,
};

enum SymbolicSampleSizes : int32 {
    kSample32 = 0,
    kSample64 = 1,
};

// Values of getTailSamples besides a sample count.
inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFF;

// Only declared as the type of ProcessData's event lists; a single-class effect takes no events.
class IEventList;

inline constexpr TUID IEventList_iid = VELTRANE_VST3_UID('\x3A', '\x2C', '\x42', '\x14', '\x34', '\x63', '\x49', '\xFE',
                                        '\xB2', '\xC4', '\xF3', '\x97', '\xB9', '\x69', '\x5A', '\x44');
static_assert(uid_has_words(IEventList_iid, 0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44));

// Natural alignment on 64-bit targets; the push/pop mirrors the published headers.
#pragma pack(push, 16)

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    // Matches the bus arrangement; may be 0 when the host only flushes parameters.
    int32 numChannels;
    // Bit i set: every sample of channel i is 0. A hint only; the channel still points at
    // valid memory.
    uint64 silenceFlags;
    // Which member applies follows ProcessData::symbolicSampleSize. The array always has
    // numChannels entries; the sample pointers of an inactive bus may be null.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct Chord {
    enum Masks {
        kChordMask = 0x0FFF,
        kReservedMask = 0xF000,
    };

    uint8 keyNote;
    uint8 rootNote;
    // Bit 0 = minor second above the key note, and so on; the key note itself has no bit.
    int16 chordMask;
};

struct FrameRate {
    enum FrameRateFlags : uint32 {
        kPullDownRate = 1,
        kDropRate = 2,
    };

    uint32 framesPerSecond;
    uint32 flags;
};

// Each field is valid only when the flag named beside it is set in `state`.
struct ProcessContext {
    enum StatesAndFlags : uint32 {
        kPlaying = 1u << 1,
        kCycleActive = 1u << 2,
        kRecording = 1u << 3,
        kSystemTimeValid = 1u << 8,
        kProjectTimeMusicValid = 1u << 9,
        kTempoValid = 1u << 10,
        kBarPositionValid = 1u << 11,
        kCycleValid = 1u << 12,
        kTimeSigValid = 1u << 13,
        kSmpteValid = 1u << 14,
        kClockValid = 1u << 15,
        kContTimeValid = 1u << 17,
        kChordValid = 1u << 18,
    };

    uint32 state;
    SampleRate sampleRate;
    TSamples projectTimeSamples;
    // Nanoseconds; kSystemTimeValid.
    int64 systemTime;
    // Project time without looping; kContTimeValid. Spelled as the published field is.
    TSamples continousTimeSamples;
    // kProjectTimeMusicValid.
    TQuarterNotes projectTimeMusic;
    // Start of the last bar; kBarPositionValid.
    TQuarterNotes barPositionMusic;
    // kCycleValid.
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    // Beats per minute; kTempoValid.
    double tempo;
    // kTimeSigValid.
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    // kChordValid.
    Chord chord;
    // In 1/80 of a frame; kSmpteValid, as is frameRate.
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    // To the next MIDI clock (24 per quarter note), may be negative; kClockValid.
    int32 samplesToNextClock;
};

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // May be 0: a parameter flush.
    int32 numSamples;
    // Buffers come for every audio bus whatever its activation, indexed as in getBusInfo.
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    // The remaining pointers may each be null.
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

#pragma pack(pop)

static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, processMode) == 0);
static_assert(offsetof(ProcessSetup, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);

static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, numChannels) == 0);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(offsetof(AudioBusBuffers, channelBuffers64) == 16);

static_assert(sizeof(Chord) == 4 && alignof(Chord) == 2);
static_assert(offsetof(Chord, keyNote) == 0);
static_assert(offsetof(Chord, rootNote) == 1);
static_assert(offsetof(Chord, chordMask) == 2);

static_assert(sizeof(FrameRate) == 8 && alignof(FrameRate) == 4);
static_assert(offsetof(FrameRate, framesPerSecond) == 0);
static_assert(offsetof(FrameRate, flags) == 4);

static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, state) == 0);
static_assert(offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeSamples) == 16);
static_assert(offsetof(ProcessContext, systemTime) == 24);
static_assert(offsetof(ProcessContext, continousTimeSamples) == 32);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40);
static_assert(offsetof(ProcessContext, barPositionMusic) == 48);
static_assert(offsetof(ProcessContext, cycleStartMusic) == 56);
static_assert(offsetof(ProcessContext, cycleEndMusic) == 64);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, timeSigDenominator) == 84);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpteOffsetSubframes) == 92);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);

static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, processMode) == 0);
static_assert(offsetof(ProcessData, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessData, numSamples) == 8);
static_assert(offsetof(ProcessData, numInputs) == 12);
static_assert(offsetof(ProcessData, numOutputs) == 16);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64);
static_assert(offsetof(ProcessData, processContext) == 72);

inline constexpr TUID IAudioProcessor_iid = VELTRANE_VST3_UID('\x42', '\x04', '\x3F', '\x99', '\xB7', '\xDA', '\x45', '\x3C',
                                             '\xA5', '\x69', '\xE7', '\x9D', '\x9A', '\xAE', '\xC3', '\x3D');
static_assert(uid_has_words(IAudioProcessor_iid, 0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D));

class IAudioProcessor : public FUnknown {
public:
    static constexpr const TUID& iid = IAudioProcessor_iid;

    // [main-thread] while inactive. kResultTrue when accepted; otherwise adapt the buses as
    // closely as possible (main before aux) and return kResultFalse.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) noexcept = 0;
    // Must agree with getBusInfo.
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) noexcept = 0;
    // kResultTrue = supported.
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) noexcept = 0;
    // Changes are announced with restartComponent(kLatencyChanged).
    virtual uint32 getLatencySamples() noexcept = 0;
    // While inactive, before processing starts.
    virtual tresult setupProcessing(ProcessSetup& setup) noexcept = 0;
    // [main-thread] or [audio-thread], only while active; brackets process calls and may toggle
    // with no process call in between, so it must stay light (no allocation).
    virtual tresult setProcessing(TBool state) noexcept = 0;
    // [audio-thread]
    virtual tresult process(ProcessData& data) noexcept = 0;
    // kNoTail, a sample count, or kInfiniteTail.
    virtual uint32 getTailSamples() noexcept = 0;

protected:
    ~IAudioProcessor() = default;
};

inline constexpr TUID IProcessContextRequirements_iid = VELTRANE_VST3_UID('\x2A', '\x65', '\x43', '\x03', '\xEF', '\x76', '\x4E', '\x3D',
    '\x95', '\xB5', '\xFE', '\x83', '\x73', '\x0E', '\xF6', '\xD0');
static_assert(uid_has_words(IProcessContextRequirements_iid, 0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0));

// Without this interface a host may supply no ProcessContext data at all.
class IProcessContextRequirements : public FUnknown {
public:
    static constexpr const TUID& iid = IProcessContextRequirements_iid;

    // Each flag unlocks the ProcessContext fields named beside it. Spellings follow the
    // published names.
    enum Flags : uint32 {
        kNeedSystemTime = 1u << 0,            // systemTime
        kNeedContinousTimeSamples = 1u << 1,  // continousTimeSamples
        kNeedProjectTimeMusic = 1u << 2,      // projectTimeMusic
        kNeedBarPositionMusic = 1u << 3,      // barPositionMusic
        kNeedCycleMusic = 1u << 4,            // cycleStartMusic, cycleEndMusic
        kNeedSamplesToNextClock = 1u << 5,    // samplesToNextClock
        kNeedTempo = 1u << 6,                 // tempo
        kNeedTimeSignature = 1u << 7,         // timeSigNumerator, timeSigDenominator
        kNeedChord = 1u << 8,                 // chord
        kNeedFrameRate = 1u << 9,             // smpteOffsetSubframes, frameRate
        kNeedTransportState = 1u << 10,       // kPlaying, kCycleActive, kRecording
    };

    // Asked once, between initialize and setActive; the answer is fixed afterwards.
    virtual uint32 getProcessContextRequirements() noexcept = 0;

protected:
    ~IProcessContextRequirements() = default;
};

}  // namespace veltrane::vst3
