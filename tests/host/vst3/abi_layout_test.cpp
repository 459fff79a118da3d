// Sizes, offsets and id words are pinned by the static_asserts in the headers; this file adds
// what those cannot see: the vtable slot of every method, and the bytes and values a typo in
// both places at once would break.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/vst3/vst3_abi_attributes.h"
#include "host/vst3/vst3_abi_base.h"
#include "host/vst3/vst3_abi_component.h"
#include "host/vst3/vst3_abi_controller.h"
#include "host/vst3/vst3_abi_factory.h"
#include "host/vst3/vst3_abi_param_changes.h"
#include "host/vst3/vst3_abi_processor.h"
#include "host/vst3/vst3_abi_stream.h"
#include "host/vst3/vst3_abi_view.h"

namespace veltrane::vst3 {
namespace {

// Reads exactly 16 bytes and looks for no terminator, since an id is raw bytes that may hold
// zeros. The result is 47 characters: 16 pairs of upper-case digits with 15 spaces between them.
std::string hex_bytes(const char* uid) {
    std::string text;
    for (int i = 0; i < 16; ++i) {
        char byte[4];
        // Where char is signed, a byte such as 0xE8 would widen to a negative int and print as
        // FFFFFFE8, so it goes through unsigned char first.
        std::snprintf(byte, sizeof(byte), i == 0 ? "%02X" : " %02X", static_cast<unsigned char>(uid[i]));
        text += byte;
    }
    return text;
}

// The vtable slot a pointer to a virtual member function refers to, read the way the Itanium
// C++ ABI stores it (ARM keeps the virtual flag in the adjustment instead of the pointer).
template <typename Method>
std::ptrdiff_t slot_of(Method method) {
    // Both words are read below, so a compiler whose member pointers have another size is stopped
    // here rather than giving a wrong slot.
    static_assert(sizeof(Method) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2];
    std::memcpy(words, &method, sizeof(words));
#if defined(__arm__) || defined(__aarch64__)
    // words[0] is the plain byte offset into the vtable. With 8-byte pointers an offset of 24
    // gives slot 3. A non-virtual method gives -1, which matches no expected slot.
    return (words[1] & 1) != 0 ? words[0] / static_cast<std::ptrdiff_t>(sizeof(void*)) : -1;
#else
    // Here the offset is stored plus one, which leaves the low bit free as the flag: with 8-byte
    // pointers, 25 means offset 24 and slot 3.
    return (words[0] & 1) != 0 ? (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)) : -1;
#endif
}

// Outside Windows each word of an id is stored big-endian; Windows stores the first word and the
// two halves of the second little-endian, as a GUID's fields.
TEST(Vst3AbiTest, InterfaceIdsHaveThePlatformsByteOrder) {
    struct Case {
        const char* iid;
        const char* bytes;
    };
#if defined(_WIN32)
    // In IPluginFactory3's row the first word, 0x4555A2AB, comes out as AB A2 55 45 and the
    // second, 0xC1234E57, as 23 C1 57 4E; the last eight bytes match the other table. FUnknown's
    // row is the same in both tables because its first eight bytes are zero.
    const Case cases[] = {
        {FUnknown_iid, "00 00 00 00 00 00 00 00 C0 00 00 00 00 00 00 46"},
        {IPluginFactory3_iid, "AB A2 55 45 23 C1 57 4E 9B 12 29 10 36 87 89 31"},
        {IComponent_iid, "31 FF 31 E8 D5 F2 01 43 92 8E BB EE 25 69 78 02"},
        {IAudioProcessor_iid, "99 3F 04 42 DA B7 3C 45 A5 69 E7 9D 9A AE C3 3D"},
        {IEditController_iid, "E3 BB D7 DC 42 77 8D 44 A8 74 AA CC 97 9C 75 9E"},
        {ChannelContext::IInfoListener_iid, "81 47 19 0F 98 8D DA 4A BB A0 C1 EF C0 11 D8 D0"},
        {IPlugView_iid, "07 25 C3 5B 60 D0 EA 49 A6 15 1B 52 2B 75 5B 29"},
        {Linux::IRunLoop_iid, "66 53 C3 18 76 97 1A 4F 9C 5B 83 85 7A 87 13 89"},
    };
#else
    const Case cases[] = {
        {FUnknown_iid, "00 00 00 00 00 00 00 00 C0 00 00 00 00 00 00 46"},
        {IPluginFactory3_iid, "45 55 A2 AB C1 23 4E 57 9B 12 29 10 36 87 89 31"},
        {IComponent_iid, "E8 31 FF 31 F2 D5 43 01 92 8E BB EE 25 69 78 02"},
        {IAudioProcessor_iid, "42 04 3F 99 B7 DA 45 3C A5 69 E7 9D 9A AE C3 3D"},
        {IEditController_iid, "DC D7 BB E3 77 42 44 8D A8 74 AA CC 97 9C 75 9E"},
        {ChannelContext::IInfoListener_iid, "0F 19 47 81 8D 98 4A DA BB A0 C1 EF C0 11 D8 D0"},
        {IPlugView_iid, "5B C3 25 07 D0 60 49 EA A6 15 1B 52 2B 75 5B 29"},
        {Linux::IRunLoop_iid, "18 C3 53 66 97 76 4F 1A 9C 5B 83 85 7A 87 13 89"},
    };
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(hex_bytes(c.iid), c.bytes);
    }
    // Both sides are char pointers and EXPECT_EQ compares their addresses, so the class member has
    // to name the same array as the namespace constant; an equal copy would fail.
    EXPECT_EQ(&IComponent::iid[0], &IComponent_iid[0]);
}

// Each check rules out one wrong way to compare: by address, over too few bytes, as text, or
// through a null pointer. The end of the test covers how uid_from_words lays out its four words.
TEST(Vst3AbiTest, IidEqualComparesAllSixteenBytesAndRejectsNull) {
    TUID copy;
    std::memcpy(copy, IComponent_iid, sizeof(copy));
    EXPECT_TRUE(iid_equal(copy, IComponent_iid));
    // Flips only the lowest bit of the last byte, 02 to 03, so a comparison that stops before the
    // sixteenth byte would still say equal.
    copy[15] = static_cast<char>(copy[15] ^ 1);
    EXPECT_FALSE(iid_equal(copy, IComponent_iid));
    // The ids contain zero bytes, so a string comparison would stop early; this one must not.
    EXPECT_FALSE(iid_equal(FUnknown_iid, IConnectionPoint_iid));
    // Null is tried on each side, since a check of only one argument would read through the other.
    EXPECT_FALSE(iid_equal(nullptr, IComponent_iid));
    EXPECT_FALSE(iid_equal(IComponent_iid, nullptr));

    TUID ours{};
    uid_from_words(ours, 0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
#if defined(_WIN32)
    // The first word is reversed whole; the second is split into 0x89AB and 0xCDEF and each half
    // reversed, giving AB 89 EF CD. The last two words keep their written order.
    EXPECT_EQ(hex_bytes(ours), "67 45 23 01 AB 89 EF CD FE DC BA 98 76 54 32 10");
#else
    EXPECT_EQ(hex_bytes(ours), "01 23 45 67 89 AB CD EF FE DC BA 98 76 54 32 10");
#endif
}

// A virtual call through an interface is an index into its vtable, so a method declared out of
// order would make a different method run across the binary boundary. The table names methods in
// their expected order and the loop requires their slots to be consecutive.
TEST(Vst3AbiTest, MethodsSitInThePublishedVtableSlots) {
    struct Case {
        const char* interface_name;
        // Lower slots belong to inherited methods: 3 after FUnknown's three, 5 where IPluginBase's
        // two come in between.
        std::ptrdiff_t first_slot;
        std::vector<std::ptrdiff_t> slots;
    };
    // A row starts at the interface's first slot and leaves no gaps: IPluginFactory3's seven
    // methods must fill slots 3 to 9, IComponent's nine 5 to 13. A method added to a row goes at
    // its vtable position, or the entries after it fail.
    const Case cases[] = {
        {"FUnknown",
         0,
         {slot_of(&FUnknown::queryInterface), slot_of(&FUnknown::addRef), slot_of(&FUnknown::release)}},
        {"IPluginBase", 3, {slot_of(&IPluginBase::initialize), slot_of(&IPluginBase::terminate)}},
        {"IPluginFactory3",
         3,
         {slot_of(&IPluginFactory3::getFactoryInfo), slot_of(&IPluginFactory3::countClasses),
          slot_of(&IPluginFactory3::getClassInfo), slot_of(&IPluginFactory3::createInstance),
          slot_of(&IPluginFactory3::getClassInfo2), slot_of(&IPluginFactory3::getClassInfoUnicode),
          slot_of(&IPluginFactory3::setHostContext)}},
        {"IComponent",
         5,
         {slot_of(&IComponent::getControllerClassId), slot_of(&IComponent::setIoMode),
          slot_of(&IComponent::getBusCount), slot_of(&IComponent::getBusInfo), slot_of(&IComponent::getRoutingInfo),
          slot_of(&IComponent::activateBus), slot_of(&IComponent::setActive), slot_of(&IComponent::setState),
          slot_of(&IComponent::getState)}},
        {"IAudioProcessor",
         3,
         {slot_of(&IAudioProcessor::setBusArrangements), slot_of(&IAudioProcessor::getBusArrangement),
          slot_of(&IAudioProcessor::canProcessSampleSize), slot_of(&IAudioProcessor::getLatencySamples),
          slot_of(&IAudioProcessor::setupProcessing), slot_of(&IAudioProcessor::setProcessing),
          slot_of(&IAudioProcessor::process), slot_of(&IAudioProcessor::getTailSamples)}},
        {"IEditController",
         5,
         {slot_of(&IEditController::setComponentState), slot_of(&IEditController::setState),
          slot_of(&IEditController::getState), slot_of(&IEditController::getParameterCount),
          slot_of(&IEditController::getParameterInfo), slot_of(&IEditController::getParamStringByValue),
          slot_of(&IEditController::getParamValueByString), slot_of(&IEditController::normalizedParamToPlain),
          slot_of(&IEditController::plainParamToNormalized), slot_of(&IEditController::getParamNormalized),
          slot_of(&IEditController::setParamNormalized), slot_of(&IEditController::setComponentHandler),
          slot_of(&IEditController::createView)}},
        {"IComponentHandler",
         3,
         {slot_of(&IComponentHandler::beginEdit), slot_of(&IComponentHandler::performEdit),
          slot_of(&IComponentHandler::endEdit), slot_of(&IComponentHandler::restartComponent)}},
        {"IUnitInfo",
         3,
         {slot_of(&IUnitInfo::getUnitCount), slot_of(&IUnitInfo::getUnitInfo), slot_of(&IUnitInfo::getProgramListCount),
          slot_of(&IUnitInfo::getProgramListInfo), slot_of(&IUnitInfo::getProgramName),
          slot_of(&IUnitInfo::getProgramInfo), slot_of(&IUnitInfo::hasProgramPitchNames),
          slot_of(&IUnitInfo::getProgramPitchName), slot_of(&IUnitInfo::getSelectedUnit),
          slot_of(&IUnitInfo::selectUnit), slot_of(&IUnitInfo::getUnitByBus),
          slot_of(&IUnitInfo::setUnitProgramData)}},
        {"INoteExpressionController",
         3,
         {slot_of(&INoteExpressionController::getNoteExpressionCount),
          slot_of(&INoteExpressionController::getNoteExpressionInfo),
          slot_of(&INoteExpressionController::getNoteExpressionStringByValue),
          slot_of(&INoteExpressionController::getNoteExpressionValueByString)}},
        {"IParameterChanges",
         3,
         {slot_of(&IParameterChanges::getParameterCount), slot_of(&IParameterChanges::getParameterData),
          slot_of(&IParameterChanges::addParameterData)}},
        {"IParamValueQueue",
         3,
         {slot_of(&IParamValueQueue::getParameterId), slot_of(&IParamValueQueue::getPointCount),
          slot_of(&IParamValueQueue::getPoint), slot_of(&IParamValueQueue::addPoint)}},
        {"IBStream",
         3,
         {slot_of(&IBStream::read), slot_of(&IBStream::write), slot_of(&IBStream::seek), slot_of(&IBStream::tell)}},
        {"IAttributeList",
         3,
         {slot_of(&IAttributeList::setInt), slot_of(&IAttributeList::getInt), slot_of(&IAttributeList::setFloat),
          slot_of(&IAttributeList::getFloat), slot_of(&IAttributeList::setString),
          slot_of(&IAttributeList::getString), slot_of(&IAttributeList::setBinary),
          slot_of(&IAttributeList::getBinary)}},
        {"IPlugView",
         3,
         {slot_of(&IPlugView::isPlatformTypeSupported), slot_of(&IPlugView::attached), slot_of(&IPlugView::removed),
          slot_of(&IPlugView::onWheel), slot_of(&IPlugView::onKeyDown), slot_of(&IPlugView::onKeyUp),
          slot_of(&IPlugView::getSize), slot_of(&IPlugView::onSize), slot_of(&IPlugView::onFocus),
          slot_of(&IPlugView::setFrame), slot_of(&IPlugView::canResize), slot_of(&IPlugView::checkSizeConstraint)}},
        {"Linux::IRunLoop",
         3,
         {slot_of(&Linux::IRunLoop::registerEventHandler), slot_of(&Linux::IRunLoop::unregisterEventHandler),
          slot_of(&Linux::IRunLoop::registerTimer), slot_of(&Linux::IRunLoop::unregisterTimer)}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.slots.size(); ++i) {
            // For IComponent, getBusCount is entry 2 and so must sit in slot 5 + 2 = 7. The
            // message prints the entry's index, not its slot.
            EXPECT_EQ(c.slots[i], c.first_slot + static_cast<std::ptrdiff_t>(i))
                << c.interface_name << " method " << i;
        }
    }
}

// Windows' result codes are COM's HRESULTs.
TEST(Vst3AbiTest, ConstantsHaveThePlatformsValues) {
    EXPECT_EQ(kResultOk, 0);
    EXPECT_EQ(kResultTrue, 0);
    // kResultFalse is positive, so a check for negative codes alone would take it for success;
    // callers compare with kResultOk.
    EXPECT_EQ(kResultFalse, 1);
#if defined(_WIN32)
    // These codes have the top bit set and are negative as signed 32-bit results; the cast lets
    // them be compared with unsigned literals.
    EXPECT_EQ(static_cast<uint32>(kNoInterface), 0x80004002u);
    EXPECT_EQ(static_cast<uint32>(kInvalidArgument), 0x80070057u);
    EXPECT_EQ(static_cast<uint32>(kNotImplemented), 0x80004001u);
    EXPECT_EQ(static_cast<uint32>(kInternalError), 0x80004005u);
    EXPECT_EQ(static_cast<uint32>(kNotInitialized), 0x8000FFFFu);
    EXPECT_EQ(static_cast<uint32>(kOutOfMemory), 0x8007000Eu);
    EXPECT_STREQ(kPlatformString, "WIN");
    EXPECT_STREQ(kPlatformTypeHWND, "HWND");
#else
    EXPECT_EQ(kNoInterface, -1);
    EXPECT_EQ(kInvalidArgument, 2);
#endif
    EXPECT_EQ(SpeakerArr::kStereo, kSpeakerL | kSpeakerR);
    EXPECT_EQ(SpeakerArr::kStereo, 0x3u);
    EXPECT_EQ(PClassInfo::kManyInstances, 0x7FFFFFFF);
    EXPECT_EQ(PFactoryInfo::kUnicode, 16);
    using Req = IProcessContextRequirements;
    const uint32 clipper_needs = Req::kNeedProjectTimeMusic | Req::kNeedBarPositionMusic | Req::kNeedCycleMusic |
                                 Req::kNeedTempo | Req::kNeedTimeSignature | Req::kNeedTransportState;
    // 0x4DC has six bits set, 2, 3, 4, 6, 7 and 10, for the six flags in the OR. Single-bit flags
    // that shared a bit would leave fewer, but two that traded values would go unseen.
    EXPECT_EQ(clipper_needs, 0x4DCu);
    // Keys and type names are compared by content, because host and plug-in each hold their own
    // copy and match them as text.
    EXPECT_STREQ(kPlatformTypeX11EmbedWindowID, "X11EmbedWindowID");
    EXPECT_STREQ(ChannelContext::kChannelNameKey, "channel name");
    EXPECT_STREQ(ChannelContext::kChannelColorKey, "channel color");
}

}  // namespace
}  // namespace veltrane::vst3
