// The edit controller as a host talks to it: a NaN sent with setParamNormalized must not be
// what the host reads back with getParamNormalized. The controller is a second one from the
// bundle's factory, connected to a hosted instance's component.

#include "BundleModule.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <cmath>
#include <cstring>

namespace
{
    using namespace Steinberg;

    /** A new controller from the bundle's factory (the module JUCE's host already loaded). */
    Vst::IEditController* createController()
    {
        // onlyIfLoaded reaches the copy that JUCE's host loaded for the instance, so the
        // controller comes from the same module as the component it is connected to below.
        const BundleModule library (HostedPlugin::bundle(), true);

        using FactoryFunction = IPluginFactory* (PLUGIN_API*) ();
        auto getFactory = reinterpret_cast<FactoryFunction> (library.getFunction ("GetPluginFactory"));
        auto* factory = getFactory != nullptr ? getFactory() : nullptr;
        Vst::IEditController* controller = nullptr;

        // Every class is scanned, and an instance is created for any whose category names the
        // controller class; nullptr comes back when the factory or such a class is missing.
        for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            PClassInfo info {};

            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstComponentControllerClass) == 0)
                factory->createInstance (info.cid, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
        }

        return controller;
    }

    template <typename Interface>
    Interface* query (FUnknown* object)
    {
        Interface* result = nullptr;
        // On success queryInterface adds a reference, which the test drops with release at its
        // end; result stays nullptr when the interface is not supported.
        object->queryInterface (Interface::iid, reinterpret_cast<void**> (&result));
        return result;
    }
}

TEST (Controller, NanFromTheHostReadsBackAsTheDefault)
{
    auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    auto* controller = createController();
    ASSERT_NE (controller, nullptr);
    // Initialised with no host context.
    ASSERT_EQ (controller->initialize (nullptr), kResultTrue);

    auto* controllerPoint = query<Vst::IConnectionPoint> (controller);
    auto* componentPoint = query<Vst::IConnectionPoint> (HostedPlugin::componentOf (*instance));
    ASSERT_NE (controllerPoint, nullptr);
    ASSERT_NE (componentPoint, nullptr);
    // Connecting the two points lets the controller and the component exchange messages, as a host
    // wires them.
    ASSERT_EQ (controllerPoint->connect (componentPoint), kResultTrue);
    ASSERT_EQ (controller->getParameterCount(), 7);

    // The controller reports seven parameters, and only the first six are checked here.
    for (int32 index = 0; index < 6; ++index)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo (index, info), kResultTrue);

        // Moving the value off its default first means a NaN that was simply ignored would read
        // back as 0.5 rather than as the default.
        controller->setParamNormalized (info.id, 0.5);
        controller->setParamNormalized (info.id, std::nan (""));
        const auto readBack = controller->getParamNormalized (info.id);

        EXPECT_NEAR (readBack, info.defaultNormalizedValue, 1e-6) << "parameter " << index;

        Vst::String128 text {};
        ASSERT_EQ (controller->getParamStringByValue (info.id, readBack, text), kResultTrue);
        // The text shown for the value read back must not spell NaN in any letter case.
        EXPECT_FALSE (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)))
                          .containsIgnoreCase ("nan")) << "parameter " << index;
    }

    // Teardown runs in reverse: disconnect, drop the two references taken by query, terminate,
    // then release the controller the factory created.
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    controller->release();
}
