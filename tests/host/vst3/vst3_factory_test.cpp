/*
 * Checks the module's factory from the host's side: what it reports about the plug-in class, which
 * calls it refuses, and who owns the objects it hands out. Objects are obtained through
 * createInstance or the Instance helper and then reached through their various interfaces by
 * queryInterface. Reference counts are read from the return values of addRef and release. Live
 * instances are counted against a number taken beforehand, so a leak shows as a count that does
 * not return to it.
 */
#include "host/vst3/vst3_abi_view.h"
#include "host/vst3/vst3_test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace veltrane::vst3::test {
namespace {

// Matches the uid that the Ardour scanner test expects except in the last byte, a capital I (0x49)
// for a small one (0x69). A comparison that ignored case or skipped the last byte would accept it.
constexpr TUID foreign_class_id = {'v', 'e', 'l', 't', 'r', 'a', 'n', 'e', 'p', 'e', 'r', 'p', 'l', 'u', 'g', 'I'};

// Fields are filled whole: the text, then zeros to the end of the field.
template <typename Char, std::size_t N>
std::basic_string<Char> field_text(const Char (&field)[N]) {
    // Finds the first zero; if there is none, end is one past the field, which the next check
    // reports.
    const auto end = std::find(field, field + N, Char{0});
    EXPECT_NE(end, field + N) << "field not terminated";
    // Callers fill the struct with 0xAB before the call, so a byte the factory did not write is
    // seen here. For a six-letter text in a field of N characters, the N - 6 from the terminator
    // on must be zero.
    EXPECT_TRUE(std::all_of(end, field + N, [](Char c) { return c == Char{0}; })) << "bytes left after the text";
    return std::basic_string<Char>(field, end);
}

// A new factory starts with one reference, which belongs to the caller: addRef answers 2, the
// first release 1 and the second 0. The other factory is unaffected by this and needs its own
// release.
TEST(Vst3FactoryTest, EachCallMakesAFreshFactoryOwnedByTheCaller) {
    IPluginFactory* first = vst3_module().get_factory();
    IPluginFactory* second = vst3_module().get_factory();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->addRef(), 2u);
    EXPECT_EQ(first->release(), 1u);
    EXPECT_EQ(first->release(), 0u);
    EXPECT_EQ(second->release(), 0u);
}

TEST(Vst3FactoryTest, FactoryInfo) {
    Ref<IPluginFactory> factory = make_factory();
    PFactoryInfo info;
    // A non-zero pattern, so that fields the factory leaves alone do not pass as empty text or a
    // zero flag.
    std::memset(&info, 0xAB, sizeof(info));
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_EQ(field_text(info.vendor), "Halvek");
    EXPECT_NE(field_text(info.url), "");
    EXPECT_NE(field_text(info.email).find('@'), std::string::npos);
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);
    EXPECT_EQ(factory->countClasses(), 1);
}

// The same class is described through three structs of growing detail, and a host may read
// whichever it knows. The values must agree, so a change of name, category or version has to
// appear in each of them.
TEST(Vst3FactoryTest, ClassInfoInAllThreeForms) {
    Ref<IPluginFactory> factory = make_factory();
    Ref<IPluginFactory3> factory3 = query<IPluginFactory3>(factory.get());
    ASSERT_TRUE(factory3);

    PClassInfo info;
    std::memset(&info, 0xAB, sizeof(info));
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    // Compared as sixteen raw bytes, because a class id has no terminator and may not be treated
    // as text.
    EXPECT_EQ(std::memcmp(info.cid, class_id, 16), 0);
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(field_text(info.category), "Audio Module Class");
    EXPECT_EQ(field_text(info.name), "veltrane");

    PClassInfo2 info2;
    std::memset(&info2, 0xAB, sizeof(info2));
    ASSERT_EQ(factory3->getClassInfo2(0, &info2), kResultOk);
    EXPECT_EQ(std::memcmp(info2.cid, class_id, 16), 0);
    EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(field_text(info2.category), "Audio Module Class");
    EXPECT_EQ(field_text(info2.name), "veltrane");
    EXPECT_EQ(info2.classFlags, 2u);
    EXPECT_EQ(field_text(info2.subCategories), "Fx|Distortion");
    EXPECT_EQ(field_text(info2.vendor), "Halvek");
    EXPECT_EQ(field_text(info2.version), "0.0.2");
    EXPECT_EQ(field_text(info2.sdkVersion), "VST 3.6.14");

    // In this form name, vendor, version and SDK version are UTF-16 and are compared with u""
    // literals, while category and subCategories remain narrow.
    PClassInfoW infow;
    std::memset(&infow, 0xAB, sizeof(infow));
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &infow), kResultOk);
    EXPECT_EQ(std::memcmp(infow.cid, class_id, 16), 0);
    EXPECT_EQ(infow.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(field_text(infow.category), "Audio Module Class");
    EXPECT_EQ(field_text(infow.name), u"veltrane");
    EXPECT_EQ(infow.classFlags, 2u);
    EXPECT_EQ(field_text(infow.subCategories), "Fx|Distortion");
    EXPECT_EQ(field_text(infow.vendor), u"Halvek");
    EXPECT_EQ(field_text(infow.version), u"0.0.2");
    EXPECT_EQ(field_text(infow.sdkVersion), u"VST 3.6.14");
}

TEST(Vst3FactoryTest, ClassInfoRefusesOtherIndicesAndNull) {
    Ref<IPluginFactory> factory = make_factory();
    Ref<IPluginFactory3> factory3 = query<IPluginFactory3>(factory.get());
    ASSERT_TRUE(factory3);
    // With one class, index 0 is the sole valid one: 1 is the first past the end, -1 catches a
    // missing lower bound, and the largest int32 catches arithmetic on the index before it is
    // checked.
    for (const int32 index : {1, -1, 0x7FFFFFFF}) {
        PClassInfo info{};
        PClassInfo2 info2{};
        PClassInfoW infow{};
        EXPECT_EQ(factory->getClassInfo(index, &info), kInvalidArgument) << index;
        EXPECT_EQ(factory3->getClassInfo2(index, &info2), kInvalidArgument) << index;
        EXPECT_EQ(factory3->getClassInfoUnicode(index, &infow), kInvalidArgument) << index;
        // The struct was zeroed above, so a first letter here would mean it was filled before the
        // index was checked.
        EXPECT_EQ(info.name[0], 0) << "nothing written";
    }
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory3->getClassInfo2(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory3->getClassInfoUnicode(0, nullptr), kInvalidArgument);
}

TEST(Vst3FactoryTest, FactoryAnswersItsInterfacesOnly) {
    Ref<IPluginFactory> factory = make_factory();
    for (const char* iid : {FUnknown::iid, IPluginFactory::iid, IPluginFactory2::iid, IPluginFactory3::iid}) {
        void* obj = nullptr;
        EXPECT_EQ(factory->queryInterface(iid, &obj), kResultOk);
        // The four ids belong to one chain of interfaces, and the factory answers them with one
        // and the same address.
        EXPECT_EQ(obj, static_cast<void*>(factory.get()));
        // A successful query adds a reference for the caller, which is given back here so that the
        // count check below starts from one.
        factory->release();
    }
    // Starts as its own address, just to be non-null; finding null afterwards proves that the
    // refusal cleared the output.
    void* obj = &obj;
    EXPECT_EQ(factory->queryInterface(IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // An answer of 2 means the count stood at 1 before this call, so the four queries were
    // balanced and the refusal added nothing.
    EXPECT_EQ(factory->addRef(), 2u) << "refusals and the answered queries left the count as it was";
    factory->release();

    Ref<IPluginFactory3> factory3 = query<IPluginFactory3>(factory.get());
    EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);
}

TEST(Vst3FactoryTest, CreateInstanceChecksTheClassIdAndLeavesNothingBehindARefusal) {
    Ref<IPluginFactory> factory = make_factory();
    // Counts are compared with this baseline and not with zero, so instances that exist for other
    // reasons do not disturb the test.
    const int before = live_instances();

    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(class_id, IComponent::iid, &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(wait_for_live_instances(before + 1), before + 1);
    // The pointer was requested as IComponent, so it may be cast back to that type and no other.
    EXPECT_EQ(static_cast<IComponent*>(obj)->release(), 0u) << "the host holds the only reference";
    EXPECT_EQ(wait_for_live_instances(before), before);

    struct Case {
        const char* what;
        const char* cid;
        const char* iid;
        // False passes a null output pointer, in which case there is no output to look at
        // afterwards.
        bool with_obj;
        tresult expected;
    };
    const Case cases[] = {
        {"foreign class id", foreign_class_id, IComponent::iid, true, kInvalidArgument},
        {"null class id", nullptr, IComponent::iid, true, kInvalidArgument},
        {"null output", class_id, IComponent::iid, false, kInvalidArgument},
        {"interface the component lacks", class_id, IPluginFactory::iid, true, kNoInterface},
        {"connection point", class_id, IConnectionPoint_iid, true, kNoInterface},
    };
    for (const Case& c : cases) {
        // Non-null at the start, so each refusal has to clear it.
        void* out = &out;
        EXPECT_EQ(factory->createInstance(c.cid, c.iid, c.with_obj ? &out : nullptr), c.expected) << c.what;
        if (c.with_obj) {
            EXPECT_EQ(out, nullptr) << c.what;
        }
        // A leaked instance keeps its worker thread; a refused one's worker was joined, though it
        // can linger in /proc for a moment (under emulation above all).
        EXPECT_EQ(wait_for_live_instances(before), before) << c.what;
    }
}

TEST(Vst3FactoryTest, TheComponentAnswersEveryOfferedInterfaceThroughItsOwnPointer) {
    Instance instance;
    IComponent* component = instance.component.get();

    Ref<FUnknown> unknown = query<FUnknown>(component);
    Ref<IPluginBase> base = query<IPluginBase>(component);
    // Both pointers are compared as plain addresses, because pointers of related types would be
    // converted before the comparison.
    EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(base.get()));
    // COM identifies an object by the pointer it returns for FUnknown. The query starts from the
    // controller this time and must still arrive at the pointer obtained from the component.
    EXPECT_EQ(static_cast<void*>(query<FUnknown>(instance.controller.get()).get()), static_cast<void*>(unknown.get()))
        << "every face leads back to one identity";

    TUID controller_class{};
    // Component and controller are one object here, so there is no separate controller class to
    // name and the host has to query the component instead.
    EXPECT_EQ(query<IComponent>(component)->getControllerClassId(controller_class), kNoInterface);
    EXPECT_EQ(query<IAudioProcessor>(component)->canProcessSampleSize(kSample32), kResultOk);
    // The sum of the six flags spelled out in the ABI layout test.
    EXPECT_EQ(query<IProcessContextRequirements>(component)->getProcessContextRequirements(), 0x4DCu);
    // Three parameters, so valid indices run from 0 to 2.
    EXPECT_EQ(query<IEditController>(component)->getParameterCount(), 3);
    EXPECT_EQ(query<IUnitInfo>(component)->getUnitCount(), 0);
    ParamID mapped = 0;
    // Refused with kResultFalse, not an error: the question is valid but no parameter is assigned
    // to this controller.
    EXPECT_EQ(query<IMidiMapping>(component)->getMidiControllerAssignment(0, 0, 7, mapped), kResultFalse);
    EXPECT_EQ(query<INoteExpressionController>(component)->getNoteExpressionCount(0, 0), 0);
    EXPECT_EQ(query<ChannelContext::IInfoListener>(component)->setChannelContextInfos(nullptr), kInvalidArgument);
    EXPECT_EQ(base->initialize(nullptr), kResultOk);
    EXPECT_EQ(base->terminate(), kResultOk);

    for (const char* iid : {IPluginFactory::iid, IConnectionPoint_iid, IBStream::iid, IComponentHandler::iid}) {
        void* obj = &obj;
        EXPECT_EQ(instance.controller->queryInterface(iid, &obj), kNoInterface);
        EXPECT_EQ(obj, nullptr);
    }
}

// The interfaces of one object share a single count. It goes 1 after creation, 2 after addRef and
// 3 after the query; the release through the processor interface brings it to 2, and the two
// through the controller to 1 and 0. A count per interface would answer differently at the first
// release.
TEST(Vst3FactoryTest, ReferencesAreCountedAcrossFaces) {
    Ref<IPluginFactory> factory = make_factory();
    const int before = live_instances();
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(class_id, IEditController::iid, &obj), kResultOk);
    auto* controller = static_cast<IEditController*>(obj);
    EXPECT_EQ(controller->addRef(), 2u);
    void* processor = nullptr;
    ASSERT_EQ(controller->queryInterface(IAudioProcessor::iid, &processor), kResultOk);
    EXPECT_EQ(static_cast<IAudioProcessor*>(processor)->release(), 2u);
    EXPECT_EQ(controller->release(), 1u);
    // One reference is left, so the object must still be alive; it goes away with the next release
    // and not earlier.
    EXPECT_EQ(wait_for_live_instances(before + 1), before + 1);
    EXPECT_EQ(controller->release(), 0u);
    EXPECT_EQ(wait_for_live_instances(before), before);
}

TEST(Vst3FactoryTest, LifecycleAnswers) {
    Instance instance;
    EXPECT_EQ(instance.component->setIoMode(kAdvanced), kResultOk);
    // A null host context is accepted.
    EXPECT_EQ(instance.controller->initialize(nullptr), kResultOk);
    EXPECT_EQ(instance.controller->terminate(), kResultOk);
    IPlugView* view = instance.controller->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->release(), 0u) << "the host holds the only reference";
}

} // namespace
} // namespace veltrane::vst3::test
