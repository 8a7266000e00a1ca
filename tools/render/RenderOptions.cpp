#include "RenderOptions.h"

#include <HestrelIdentity.h>
#include <HostedParameters.h>

namespace
{
    bool parseWholeNumber (const juce::String& text, int& result)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
            return false;

        result = trimmed.getIntValue();
        return true;
    }

    constexpr double maxLookAheadMs = 200.0;

    /** A plain decimal number, as in "20" or "12.5"; units, signs and exponents are refused. */
    bool parseMilliseconds (const juce::String& text, double& result)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.')
            || trimmed == "." || trimmed.length() > 12)
            return false;

        result = trimmed.getDoubleValue();
        return true;
    }

    constexpr double minLoudnessLufs = -40.0, maxLoudnessLufs = -5.0;
    constexpr double minTruePeakDbtp = -20.0, maxTruePeakDbtp = 0.0;

    /** A plain decimal number with an optional sign, as in "-16" or "-0.5"; units and exponents are refused. */
    bool parseSignedDecimal (const juce::String& text, double& result)
    {
        const auto trimmed = text.trim();
        const auto magnitude = trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed;

        if (magnitude.isEmpty() || ! magnitude.containsOnly ("0123456789.") || magnitude.indexOfChar ('.') != magnitude.lastIndexOfChar ('.')
            || magnitude == "." || magnitude.length() > 12)
            return false;

        result = trimmed.getDoubleValue();
        return true;
    }

    /** Splits "ID=VALUE"; false when there is no '=' or no ID. */
    bool splitAssignment (const juce::String& text, juce::String& id, juce::String& value)
    {
        const auto equals = text.indexOfChar ('=');

        if (equals <= 0)
            return false;

        id = text.substring (0, equals).trim();
        value = text.substring (equals + 1).trim();
        return id.isNotEmpty();
    }
}

ParsedCommandLine parseRenderCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    ParsedCommandLine parsed;
    auto& options = parsed.options;
    options.outputDirectory = workingDirectory.getChildFile ("hestrel-out");

    juce::StringArray givenForRenderOnly;

    auto fail = [&parsed] (const juce::String& message)
    {
        parsed.error = message;
        return parsed;
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        auto nextValue = [&] (juce::String& value)
        {
            if (i + 1 >= arguments.size())
                return false;

            value = arguments[++i];
            return true;
        };

        juce::String value;

        // Everything but the inputs, --split and --help shapes the render, which --analyze skips.
        if (argument.startsWith ("--") && argument != "--split" && argument != "--help" && argument != "--analyze")
            givenForRenderOnly.add (argument);

        if (argument == "--help" || argument == "-h")
        {
            options.showHelp = true;
        }
        else if (argument == "--force")
        {
            options.force = true;
        }
        else if (argument == "--split")
        {
            options.split = true;
        }
        else if (argument == "--split-outputs")
        {
            options.split = true;
            options.splitOutputs = true;
        }
        else if (argument == "--auto")
        {
            options.autoMix = true;
        }
        else if (argument == "--analyze")
        {
            options.analyzeOnly = true;
        }
        else if (argument == "--balance")
        {
            options.balance = true;
        }
        else if (argument == "--plugin" || argument == "--out" || argument == "--block" || argument == "--mix"
                 || argument == "--set" || argument == "--set-track" || argument == "--lookahead"
                 || argument == "--loudness" || argument == "--true-peak")
        {
            if (! nextValue (value) || value.isEmpty())
                return fail (argument + " needs a value");

            if (argument == "--loudness")
            {
                double lufs = 0.0;

                if (! parseSignedDecimal (value, lufs) || lufs < minLoudnessLufs || lufs > maxLoudnessLufs)
                    return fail ("--loudness must be a number of LUFS from " + juce::String (minLoudnessLufs, 0) + " to "
                                 + juce::String (maxLoudnessLufs, 0) + ", not \"" + value + "\"");

                options.loudnessLufs = lufs;
            }
            else if (argument == "--true-peak")
            {
                if (! parseSignedDecimal (value, options.truePeakDbtp) || options.truePeakDbtp < minTruePeakDbtp
                    || options.truePeakDbtp > maxTruePeakDbtp)
                    return fail ("--true-peak must be a number of dBTP from " + juce::String (minTruePeakDbtp, 0) + " to "
                                 + juce::String (maxTruePeakDbtp, 0) + ", not \"" + value + "\"");
            }
            else if (argument == "--plugin")
            {
                options.plugin = workingDirectory.getChildFile (value);
            }
            else if (argument == "--mix")
            {
                options.mix = workingDirectory.getChildFile (value);
            }
            else if (argument == "--out")
            {
                options.outputDirectory = workingDirectory.getChildFile (value);
            }
            else if (argument == "--lookahead")
            {
                if (! parseMilliseconds (value, options.lookAheadMs) || options.lookAheadMs < 0.0 || options.lookAheadMs > maxLookAheadMs)
                    return fail ("--lookahead must be a number of milliseconds from 0 to " + juce::String (maxLookAheadMs, 0) + ", not \"" + value + "\"");
            }
            else if (argument == "--block")
            {
                if (! parseWholeNumber (value, options.blockSize) || options.blockSize < 1 || options.blockSize > 65536)
                    return fail ("--block must be a whole number of samples from 1 to 65536, not \"" + value + "\"");
            }
            else if (argument == "--set")
            {
                ParameterSetting setting;

                if (! splitAssignment (value, setting.parameterID, setting.valueText))
                    return fail ("--set needs ID=VALUE, not \"" + value + "\"");

                options.settings.add (setting);
            }
            else
            {
                ParameterSetting setting;
                const auto colon = value.indexOfChar (':');
                int trackNumber = 0;

                if (colon <= 0 || ! parseWholeNumber (value.substring (0, colon), trackNumber)
                    || ! splitAssignment (value.substring (colon + 1), setting.parameterID, setting.valueText))
                    return fail ("--set-track needs N:ID=VALUE with a track number N, not \"" + value + "\"");

                if (trackNumber < 1)
                    return fail ("track numbers start at 1: \"" + value + "\"");

                setting.track = trackNumber - 1;
                options.settings.add (setting);
            }
        }
        else if (argument.startsWith ("-") && argument.length() > 1)
        {
            return fail ("unknown option " + argument + " (see --help)");
        }
        else
        {
            options.inputs.add (workingDirectory.getChildFile (argument));
        }
    }

    if (options.showHelp)
        return parsed;

    if (options.inputs.isEmpty())
        return fail ("no input tracks given (see --help)");

    if (options.analyzeOnly && ! givenForRenderOnly.isEmpty())
        return fail ("--analyze only measures and writes nothing: " + givenForRenderOnly[0] + " does not go with it");

    if (givenForRenderOnly.contains ("--lookahead") && ! options.autoMix)
        return fail ("--lookahead goes with --auto");

    for (const auto* loudnessOption : { "--balance", "--loudness", "--true-peak" })
        if (givenForRenderOnly.contains (loudnessOption) && ! isLoudnessAvailable())
            return fail (juce::String (loudnessOption) + " is not available in this build (it has no loudness measurement)");

    if (options.balance && options.mix == juce::File())
        return fail ("--balance goes with --mix: it sets each track's gain in the mix");

    if (options.loudnessLufs && options.mix == juce::File())
        return fail ("--loudness goes with --mix: it sets the loudness of the mix");

    if (givenForRenderOnly.contains ("--true-peak") && ! options.loudnessLufs)
        return fail ("--true-peak goes with --loudness");

    // Without --loudness the mix is the 32-bit float WAV it always was, whatever its name; a
    // 24-bit FLAC needs the limiter to keep the sum under full scale.
    if (options.loudnessLufs && ! options.mix.hasFileExtension ("wav;flac"))
        return fail ("unsupported mix format: " + options.mix.getFileName() + " (with --loudness the mix can be .wav or .flac)");

    if (! options.loudnessLufs && options.mix.hasFileExtension ("flac"))
        return fail ("a .flac mix is written with --loudness (24-bit, its limiter keeps it under full scale); without it, write a .wav mix");

    // With --split a file may hold many tracks; their count is known once the files are open.
    for (const auto& setting : options.settings)
        if (! options.split && setting.track >= options.inputs.size())
            return fail ("track " + juce::String (setting.track + 1) + " is out of range: there "
                         + (options.inputs.size() == 1 ? "is 1 input track" : "are " + juce::String (options.inputs.size()) + " input tracks"));

    return parsed;
}

bool isLoudnessAvailable() noexcept
{
   #if HESTREL_WITH_LOUDNESS
    return true;
   #else
    return false;
   #endif
}

juce::String getRenderUsage()
{
    return "usage: hestrel-render [--plugin PATH] [--out DIR] [--set ID=VALUE]... [--set-track N:ID=VALUE]...\n"
           "                      [--block N] [--split | --split-outputs] [--force] [--auto [--lookahead MS]]\n"
           "                      [--mix FILE.wav [--balance] [--loudness LUFS [--true-peak DBTP]]] IN1.wav IN2.wav ...\n"
           "       hestrel-render --analyze [--split] IN1.wav IN2.wav ...\n"
           "\n"
           "Cleans a multitrack recording through Hestrel: one instance per track, all in one process,\n"
           "block k of every track before block k+1 of any.\n"
           "\n"
           "  --plugin PATH   the Hestrel.vst3 or Hestrel.lv2 bundle (default: ~/.vst3/Hestrel.vst3,\n"
           "                  then /usr/lib/vst3/Hestrel.vst3, then the build tree's)\n"
           "  --out DIR       where the outputs go (default: ./hestrel-out)\n"
           "  --set ID=VALUE  set a parameter on every track, VALUE as typed into the knob's box (e.g. "
           + juce::String (ParameterIDs::threshold) + "=-45)\n"
           "  --set-track N:ID=VALUE   the same for track N only (tracks count from 1)\n"
           "  --block N       block size in samples (default 512)\n"
           "  --split         take every channel of a multichannel (recorder) file as its own track;\n"
           "                  the cleaned channels go back into one <file>-hestrel.wav per input\n"
           "  --split-outputs the same, but write one mono <file>-ch<k>-hestrel.wav per channel\n"
           "  --mix FILE      also write the sum of the cleaned tracks (32-bit float; stereo if any track is)\n"
           "  --balance       with --mix: one gain per track in the mix, so that every talker's speech is\n"
           "                  as loud as the loudest talker's (at most +12 dB); the cleaned tracks stay as they are\n"
           "  --loudness LUFS with --mix: bring the mix to this integrated loudness (-40 to -5; -16 for a\n"
           "                  stereo podcast, -19 for a mono one, -23 for EBU R128 broadcast), its true peak\n"
           "                  held under the ceiling by a limiter; the mix can then be FILE.wav (32-bit float)\n"
           "                  or FILE.flac (24-bit), and mix-loudness.json goes beside gains.csv\n"
           "  --true-peak DBTP   with --loudness: the true-peak ceiling (-20 to 0, default -1 dBTP)\n"
           "  --force         replace outputs of an earlier run\n"
           "  --auto          measure the session first, then render with what was measured: each track\n"
           "                  trimmed to the others' level on its way into Hestrel (and back on its way\n"
           "                  out), a Noise Floor per track, RMS Window and Bleed Rejection for this\n"
           "                  session, gains made up to unity power, mics opened early; --set wins\n"
           "  --lookahead MS  with --auto: open a mic up to MS early (0 to 200, default 40; 0: off)\n"
           "  --analyze       only measure, and print the settings and input trims to dial into Hestrel\n"
           "                  in a DAW, and each talker's speech loudness; renders and writes nothing\n"
           "\n"
           "Parameter IDs: " + HestrelHost::listParameterIDs() + ".\n"
           "Writes <input name>-hestrel.wav per input, gains.csv and gains.png; nothing is replaced unless\n"
           "the whole render succeeds.\n"
          #if JUCE_WINDOWS
           "This Windows build reads WAV and AIFF only (no FLAC or Ogg Vorbis), and its default --plugin\n"
           "is C:\\Program Files\\Common Files\\VST3\\Hestrel.vst3.\n"
           "It has no loudness measurement: --balance, --loudness and --true-peak are not available.\n"
          #endif
           ;
}
