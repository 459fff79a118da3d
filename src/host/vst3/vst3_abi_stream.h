#pragma once

#include "host/vst3/vst3_abi_base.h"

namespace veltrane::vst3 {

inline constexpr TUID IBStream_iid = VELTRANE_VST3_UID('\xC3', '\xBF', '\x6E', '\xA2', '\x30', '\x99', '\x47', '\x52',
                                      '\x9B', '\x6B', '\xF9', '\x90', '\x1E', '\xE3', '\x3E', '\x9B');
static_assert(uid_has_words(IBStream_iid, 0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B));

// Implemented by the host. Reading and writing share one position.
class IBStream : public FUnknown {
public:
    static constexpr const TUID& iid = IBStream_iid;

    enum IStreamSeekMode : int32 {
        kIBSeekSet = 0,
        kIBSeekCur = 1,
        kIBSeekEnd = 2,
    };

    // numBytesRead may be null.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) noexcept = 0;
    // The buffer is non-const in the published signature; numBytesWritten may be null.
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) noexcept = 0;
    // mode is an IStreamSeekMode; result may be null.
    virtual tresult seek(int64 pos, int32 mode, int64* result) noexcept = 0;
    virtual tresult tell(int64* pos) noexcept = 0;

protected:
    ~IBStream() = default;
};

inline constexpr TUID ISizeableStream_iid = VELTRANE_VST3_UID('\x04', '\xF9', '\x54', '\x9E', '\xE0', '\x2F', '\x4E', '\x6E',
                                             '\x87', '\xE8', '\x6A', '\x87', '\x47', '\xF4', '\xE1', '\x7F');
static_assert(uid_has_words(ISizeableStream_iid, 0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F));

// A host stream may offer this as well; ask it with queryInterface on the IBStream.
class ISizeableStream : public FUnknown {
public:
    static constexpr const TUID& iid = ISizeableStream_iid;

    virtual tresult getStreamSize(int64& size) noexcept = 0;
    virtual tresult setStreamSize(int64 size) noexcept = 0;

protected:
    ~ISizeableStream() = default;
};

}  // namespace veltrane::vst3
