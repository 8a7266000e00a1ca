#include <render/RenderJob.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <exception>
#include <iostream>

namespace
{
    int runRenderer (int argc, char* argv[])
    {
        // VST3 hosting and the plug-in's own code need a message manager on this thread.
        const juce::ScopedJuceInitialiser_GUI juce;

        juce::StringArray arguments;

        for (int i = 1; i < argc; ++i)
            arguments.add (juce::String::fromUTF8 (argv[i]));

        return runRenderJob (arguments, juce::File::getCurrentWorkingDirectory(), std::cout, std::cerr);
    }
}

int main (int argc, char* argv[])
{
    // The job turns its own failures into one line; this catches what escapes around it.
    try
    {
        return runRenderer (argc, argv);
    }
    catch (const std::exception& e)
    {
        std::cerr << "hestrel-render: error: " << e.what() << std::endl;
    }
    catch (...)
    {
        std::cerr << "hestrel-render: error: an unexpected failure" << std::endl;
    }

    return 1;
}
