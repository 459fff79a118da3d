/*
 * Drives the edit controller, and the side interfaces offered by the same component, with the
 * calls a host would make. Each test builds its own Instance, so a value set in one test can't
 * reach the next. The expected numbers fit linear ranges: gain from -24 to 24 dB, clip amount from
 * -24 to 0 dB, and softness from 0 to 1, shown as a percentage. Refusals come in two kinds:
 * kInvalidArgument for an unusable id, index, pointer or text, and kResultFalse for a well-formed
 * request that isn't met.
 */
#include "host/vst3/vst3_test_host.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::vst3::test {
namespace {

TEST(Vst3ParamsTest, ParameterInfoInHostOrder) {
    Instance instance;
    struct Expected {
        ParamID id;
        const char16_t* title;
        const char16_t* units;
        double default_normalized;
    };
    // The row number is the index passed to getParameterInfo, so reordering the parameters fails
    // here even if the ids all survive. Gain 0.5 is 0 dB in the middle of its range, while clip
    // amount 1.0 is 0 dB at the top of its own.
    const Expected expected[] = {
        {gain_id, u"Gain", u" dB", 0.5},
        {clip_amount_id, u"Clip Amount", u" dB", 1.0},
        {softness_id, u"Softness", u"%", 0.5},
    };
    ASSERT_EQ(instance.controller->getParameterCount(), 3);
    for (int32 i = 0; i < 3; ++i) {
        ParameterInfo info;
        // Junk in the struct keeps a field the call forgets to write from passing by chance, which
        // matters for stepCount, expected to be 0.
        std::memset(&info, 0xAB, sizeof(info));
        ASSERT_EQ(instance.controller->getParameterInfo(i, info), kResultOk) << i;
        EXPECT_EQ(info.id, expected[i].id);
        EXPECT_EQ(u16(info.title), expected[i].title);
        EXPECT_EQ(u16(info.shortTitle), expected[i].title);
        EXPECT_EQ(u16(info.units), expected[i].units);
        EXPECT_EQ(info.stepCount, 0);
        EXPECT_EQ(info.defaultNormalizedValue, expected[i].default_normalized);
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
    }
    ParameterInfo info{};
    EXPECT_EQ(instance.controller->getParameterInfo(3, info), kInvalidArgument);
    EXPECT_EQ(instance.controller->getParameterInfo(-1, info), kInvalidArgument);
    // The interface takes the result by reference, so an ordinary call can't express null.
    // call_slot puts a null pointer in that position, and the controller has to report an error
    // instead of writing through it.
    EXPECT_EQ(call_slot<tresult>(instance.controller.get(), &IEditController::getParameterInfo, int32{0},
                                 static_cast<ParameterInfo*>(nullptr)),
              kInvalidArgument);
}

TEST(Vst3ParamsTest, ValueToString) {
    Instance instance;
    struct Case {
        ParamID id;
        double value;
        const char16_t* text;
    };
    // The text carries no unit: decibels get two decimals, softness a whole percentage. Gain 0.375
    // gives -24 + 48 * 0.375 = -6, and clip amount 0.75 gives -24 + 24 * 0.75 = -6.
    const Case cases[] = {
        {gain_id, 0.5, u"0.00"},
        {gain_id, 0.375, u"-6.00"},
        {clip_amount_id, 0.75, u"-6.00"},
        {softness_id, 0.25, u"25"},
    };
    for (const Case& c : cases) {
        String128 text;
        // In a buffer full of '#', a result without its terminating zero would run on into extra
        // characters and fail the comparison.
        std::fill(std::begin(text), std::end(text), u'#');
        EXPECT_EQ(instance.controller->getParamStringByValue(c.id, c.value, text), kResultOk);
        EXPECT_EQ(u16(text), c.text) << c.id << " " << c.value;
    }
    String128 text{};
    EXPECT_EQ(instance.controller->getParamStringByValue(12345, 0.5, text), kInvalidArgument);
    EXPECT_EQ(instance.controller->getParamStringByValue(gain_id, 0.5, nullptr), kInvalidArgument);
}

TEST(Vst3ParamsTest, StringToValue) {
    Instance instance;
    struct Case {
        ParamID id;
        std::u16string text;
        tresult result;
        double value; // when accepted
    };
    // The unit is optional when parsing: "3 dB" gives (3 + 24) / 48 = 0.5625. Text without a
    // number is kResultFalse, but a UTF-16 surrogate without its partner is kInvalidArgument even
    // with a digit beside it.
    const Case cases[] = {
        {gain_id, u"3 dB", kResultOk, 0.5625},
        {gain_id, u"-6", kResultOk, 0.375},
        {softness_id, u"50%", kResultOk, 0.5},
        {gain_id, u"abc", kResultFalse, 0.0},
        {gain_id, u"", kResultFalse, 0.0},
        {gain_id, std::u16string(1, char16_t(0xD800)) + u"3", kInvalidArgument, 0.0},
        {gain_id, u"3" + std::u16string(1, char16_t(0xDC00)), kInvalidArgument, 0.0},
        {12345, u"3", kInvalidArgument, 0.0},
    };
    for (const Case& c : cases) {
        std::u16string text = c.text;
        // -1.0 lies outside the normalized range, so it reveals whether a refused call touched the
        // output.
        ParamValue value = -1.0;
        EXPECT_EQ(instance.controller->getParamValueByString(c.id, text.data(), value), c.result)
            << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(value, c.result == kResultOk ? c.value : -1.0) << "written only when accepted";
    }
    ParamValue value = 0.0;
    EXPECT_EQ(instance.controller->getParamValueByString(gain_id, nullptr, value), kInvalidArgument);
    std::u16string three = u"3";
    EXPECT_EQ(call_slot<tresult>(instance.controller.get(), &IEditController::getParamValueByString, gain_id,
                                 three.data(), static_cast<ParamValue*>(nullptr)),
              kInvalidArgument);
}

TEST(Vst3ParamsTest, PlainAndNormalizedConversions) {
    Instance instance;
    IEditController& c = *instance.controller;
    EXPECT_EQ(c.normalizedParamToPlain(gain_id, 0.75), 12.0);
    EXPECT_EQ(c.normalizedParamToPlain(clip_amount_id, 0.0), -24.0);
    EXPECT_EQ(c.normalizedParamToPlain(softness_id, 0.25), 0.25);
    EXPECT_EQ(c.plainParamToNormalized(clip_amount_id, -6.0), 0.75);
    // Unlimited, this would be (48 + 24) / 48 = 1.5. An unknown id gets no such limit: the checks
    // below expect its value back unchanged, even 7.5.
    EXPECT_EQ(c.plainParamToNormalized(gain_id, 48.0), 1.0) << "limited to the range";
    EXPECT_EQ(c.normalizedParamToPlain(12345, 0.3), 0.3);
    EXPECT_EQ(c.plainParamToNormalized(12345, 7.5), 7.5);
}

TEST(Vst3ParamsTest, ReadingAndSettingNormalizedValues) {
    Instance instance;
    IEditController& c = *instance.controller;
    EXPECT_EQ(c.getParamNormalized(gain_id), 0.5);
    EXPECT_EQ(c.getParamNormalized(clip_amount_id), 1.0);
    EXPECT_EQ(c.getParamNormalized(softness_id), 0.5);
    // The return value is the parameter value itself, which leaves no room for an error code, so
    // an unknown id reads as 0.5.
    EXPECT_EQ(c.getParamNormalized(12345), 0.5);

    EXPECT_EQ(c.setParamNormalized(gain_id, 0.75), kResultOk);
    EXPECT_EQ(c.getParamNormalized(gain_id), 0.75);
    EXPECT_EQ(c.setParamNormalized(softness_id, 1.5), kResultOk);
    EXPECT_EQ(c.getParamNormalized(softness_id), 1.0) << "limited to 0..1";
    EXPECT_EQ(c.setParamNormalized(12345, 0.5), kInvalidArgument);
}

// Between setProcessing(1) and setProcessing(0) the setter reports success but stores nothing. The
// id makes no difference then: 12345 gets kResultOk here, though it is refused when processing is
// off.
TEST(Vst3ParamsTest, SetParamNormalizedIsIgnoredWhileProcessing) {
    Instance instance;
    instance.activate();
    ASSERT_EQ(instance.processor->setProcessing(1), kResultOk);
    EXPECT_EQ(instance.controller->setParamNormalized(gain_id, 0.9), kResultOk);
    EXPECT_EQ(instance.controller->setParamNormalized(12345, 0.9), kResultOk);
    EXPECT_EQ(instance.controller->getParamNormalized(gain_id), 0.5);
    ASSERT_EQ(instance.processor->setProcessing(0), kResultOk);
    EXPECT_EQ(instance.controller->setParamNormalized(gain_id, 0.9), kResultOk);
    EXPECT_FLOAT_EQ(instance.controller->getParamNormalized(gain_id), 0.9);
}

TEST(Vst3ParamsTest, ComponentHandlerIsHeldUntilReplacedOrTheInstanceEnds) {
    // Both handlers live outside the inner block so that their counts can still be read once the
    // instance is gone. A count of 1 means nobody else holds the handler, 2 that the controller
    // does.
    RecordingHandler first;
    RecordingHandler second;
    {
        Instance instance;
        EXPECT_EQ(instance.controller->setComponentHandler(&first), kResultOk);
        EXPECT_EQ(first.references, 2u);
        EXPECT_EQ(instance.controller->setComponentHandler(&first), kResultOk);
        EXPECT_EQ(first.references, 2u) << "setting the same handler again takes no second reference";
        EXPECT_EQ(instance.controller->setComponentHandler(&second), kResultOk);
        EXPECT_EQ(first.references, 1u);
        EXPECT_EQ(second.references, 2u);
        EXPECT_EQ(instance.controller->setComponentHandler(nullptr), kResultOk);
        EXPECT_EQ(second.references, 1u);
        // Binding a handler once more leaves a reference that only the end of the instance can
        // release, which the check after the block relies on.
        EXPECT_EQ(instance.controller->setComponentHandler(&first), kResultOk);
    }
    EXPECT_EQ(first.references, 1u);
    EXPECT_TRUE(first.calls.empty()) << "the binding itself asks nothing of the handler";
}

TEST(Vst3ParamsTest, NoUnitsProgramsMidiMappingOrNoteExpressions) {
    Instance instance;
    Ref<IUnitInfo> units = query<IUnitInfo>(instance.component.get());
    Ref<IMidiMapping> midi = query<IMidiMapping>(instance.component.get());
    Ref<INoteExpressionController> notes = query<INoteExpressionController>(instance.component.get());
    ASSERT_TRUE(units && midi && notes);

    UnitInfo unit{};
    ProgramListInfo list{};
    String128 text{};
    UnitID unit_id = 7;
    EXPECT_EQ(units->getUnitCount(), 0);
    EXPECT_EQ(units->getUnitInfo(0, unit), kInvalidArgument);
    EXPECT_EQ(units->getProgramListCount(), 0);
    EXPECT_EQ(units->getProgramListInfo(0, list), kInvalidArgument);
    EXPECT_EQ(units->getProgramName(0, 0, text), kInvalidArgument);
    EXPECT_EQ(units->getProgramInfo(0, 0, "name", text), kInvalidArgument);
    EXPECT_EQ(units->hasProgramPitchNames(0, 0), kInvalidArgument);
    EXPECT_EQ(units->getProgramPitchName(0, 0, 60, text), kInvalidArgument);
    EXPECT_EQ(units->setUnitProgramData(0, 0, nullptr), kInvalidArgument);
    EXPECT_EQ(units->getSelectedUnit(), kRootUnitId);
    EXPECT_EQ(units->selectUnit(0), kResultFalse);
    EXPECT_EQ(units->getUnitByBus(kAudio, kInput, 0, 0, unit_id), kResultFalse);

    // 128 and 129 lie past the 0 to 127 range of MIDI controller numbers and are refused in the
    // same way.
    for (const CtrlNumber controller : {0, 1, 7, 127, 128, 129}) {
        ParamID id = 0;
        EXPECT_EQ(midi->getMidiControllerAssignment(0, 0, controller, id), kResultFalse) << controller;
    }

    NoteExpressionTypeInfo expression{};
    NoteExpressionValue value = 0.0;
    EXPECT_EQ(notes->getNoteExpressionCount(0, 0), 0);
    EXPECT_EQ(notes->getNoteExpressionInfo(0, 0, 0, expression), kInvalidArgument);
    EXPECT_EQ(notes->getNoteExpressionStringByValue(0, 0, kVolumeTypeID, 0.5, text), kResultFalse);
    EXPECT_EQ(notes->getNoteExpressionValueByString(0, 0, kVolumeTypeID, u"1", value), kResultFalse);
}

TEST(Vst3ParamsTest, ChannelContextIsReadFromTheAttributeList) {
    Instance instance;
    Ref<ChannelContext::IInfoListener> listener = query<ChannelContext::IInfoListener>(instance.component.get());
    AttributeList list;
    list.strings[ChannelContext::kChannelNameKey] = u"Drums";
    list.ints[ChannelContext::kChannelColorKey] = 0xFF336699;
    EXPECT_EQ(listener->setChannelContextInfos(&list), kResultOk);
    // Comparing whole vectors fixes the order as well: the name is asked for first, then the
    // color, each once.
    const std::vector<std::pair<std::string, uint32>> expected = {{"channel name", 512}, {"channel color", 0}};
    EXPECT_EQ(list.asked, expected);
    EXPECT_EQ(list.references, 1u) << "the list is not kept";

    AttributeList empty;
    EXPECT_EQ(listener->setChannelContextInfos(&empty), kResultOk) << "every key is optional";
}

} // namespace
} // namespace veltrane::vst3::test
