// Hosts tell the plug-in's objects apart by the FUnknown they answer, and may ask any interface
// for any other: every interface the component hands out leads back to the component, every one
// the edit controller hands out leads back to the controller, and each answer carries a reference
// of its own, so that the host's releases leave the objects alive.

#include "HostTestSupport.h"

#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace guardhost
{
namespace
{
/** The object's FUnknown, as the host compares it. */
sb::FUnknown* identityOf (sb::FUnknown* object)
{
    void* unknown = nullptr;

    if (object == nullptr || object->queryInterface (sb::FUnknown::iid, &unknown) != sb::kResultOk || unknown == nullptr)
        return nullptr;

    auto* identity = static_cast<sb::FUnknown*> (unknown);
    identity->release();
    return identity;
}

struct Asked
{
    const char* name;
    const sb::TUID& iid;
};

/** Asks the object for each interface, then each answer for the object's FUnknown. */
void expectOneObject (sb::FUnknown* object, std::initializer_list<Asked> interfaces)
{
    const auto* expected = identityOf (object);
    ASSERT_NE (expected, nullptr);

    for (const auto& asked : interfaces)
    {
        void* answer = nullptr;
        ASSERT_EQ (sb::kResultOk, object->queryInterface (asked.iid, &answer)) << asked.name;
        ASSERT_NE (answer, nullptr) << asked.name;

        // Every interface starts with its FUnknown.
        auto* face = static_cast<sb::FUnknown*> (answer);
        EXPECT_EQ (identityOf (face), expected) << asked.name << " leads to another object";
        face->release();
    }
}

class InterfaceIdentity : public Hosted<>
{
};

TEST_F (InterfaceIdentity, EveryInterfaceLeadsBackToItsObject)
{
    auto plugin = makePlugin();
    ASSERT_TRUE (plugin != nullptr);

    expectOneObject (plugin->component(), { { "IComponent", vst::IComponent::iid },
                                            { "IAudioProcessor", vst::IAudioProcessor::iid },
                                            { "IConnectionPoint", vst::IConnectionPoint::iid },
                                            { "IUnitInfo", vst::IUnitInfo::iid },
                                            { "IProcessContextRequirements", vst::IProcessContextRequirements::iid },
                                            { "IPluginBase", sb::IPluginBase::iid } });

    expectOneObject (plugin->controller(), { { "IEditController", vst::IEditController::iid },
                                             { "IEditController2", vst::IEditController2::iid },
                                             { "IConnectionPoint", vst::IConnectionPoint::iid },
                                             { "IUnitInfo", vst::IUnitInfo::iid },
                                             { "IMidiMapping", vst::IMidiMapping::iid },
                                             { "IInfoListener", vst::ChannelContext::IInfoListener::iid },
                                             { "IPluginBase", sb::IPluginBase::iid } });

    // Both still work after all those references came and went.
    ProcessingSetup setup;
    ASSERT_TRUE (plugin->start (setup)) << plugin->error();
    const auto rendered = render (*plugin, testSignal (2, setup.maxBlock * 2), setup.maxBlock, Transport {}, {});
    EXPECT_TRUE (rendered.allProcessed && rendered.outputWritten);
    EXPECT_FALSE (parameterValuesIn (plugin->state()).empty());
    EXPECT_GT (plugin->controller()->getParameterCount(), 0);
}
} // namespace
} // namespace guardhost
