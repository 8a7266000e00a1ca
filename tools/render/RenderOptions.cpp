/*
 * Turns hestrel-render's argument list into RenderOptions plus one error line, and supplies the
 * usage text. parseRenderCommandLine walks the arguments once and looks each one up in
 * optionTable. A row says whether a value follows, whether the option only shapes a render, and
 * which take function checks and stores it. Anything else that is not a dash option becomes an
 * input path. The first refused value stops the walk; after a complete walk, unless help was asked
 * for, checkCombinations judges how the options fit together and reports the first clash.
 */
#include "RenderOptions.h"

#include "LoudnessStage.h"

#include <HestrelIdentity.h>
#include <HostedParameters.h>

namespace
{
    // Accepts unsigned digits only, at most 9 of them, so every accepted value fits an int
    // (999999999 at most): "  64 " gives 64, while "-1", "+3" and "1.5" give false with result
    // untouched.
    bool parseWholeNumber (const juce::String& text, int& result)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
            return false;

        result = trimmed.getIntValue();
        return true;
    }

    // Whether parseDecimal lets a leading '-' or '+' through; with refused the sign stays in the
    // magnitude, where the digit check rejects it.
    enum class Sign { refused, allowed };

    /** A plain decimal number, as in "20", "12.5" (or with a sign where allowed, "-16"); units
        and exponents are refused.
    */
    bool parseDecimal (const juce::String& text, Sign sign, double& result)
    {
        const auto trimmed = text.trim();
        const auto hasSign = trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+');
        // The sign is stripped only for the checks below; the value converted at the end is
        // trimmed, sign included, so "-16" gives -16.
        const auto magnitude = hasSign && sign == Sign::allowed ? trimmed.substring (1) : trimmed;

        // Digits with at most one point, not a lone point, at most 12 characters: "12.5", ".5" and
        // "5." pass; "1.2.3", "1e3" and "10ms" are refused.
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

        // equals is -1 when there is no '=' and 0 for "=5"; both are refused here. " =5" gets past
        // this test but fails the trimmed-ID check below, and "threshold=" is accepted with an
        // empty value.
        if (equals <= 0)
            return false;

        id = text.substring (0, equals).trim();
        value = text.substring (equals + 1).trim();
        return id.isNotEmpty();
    }

    // Bounds shared by the checks and their messages; the messages print them with no decimals, as
    // "-40 to -5".
    constexpr double maxLookAheadMs = 200.0;
    constexpr double minLoudnessLufs = -40.0, maxLoudnessLufs = -5.0;
    constexpr double minTruePeakDbtp = -20.0, maxTruePeakDbtp = 0.0;
    constexpr int minMp3BitRate = 8, maxMp3BitRate = 320;

    /** Takes an option's value (empty for a flag without one) into the options, resolving paths
        against the working directory; returns why the value is refused, or nothing.
    */
    using TakeOption = juce::String (*) (RenderOptions&, const juce::String& value, const juce::File& workingDirectory);

    /** One option of the command line. */
    struct OptionRow
    {
        const char* flag;
        // When true the parser takes the next argument as the value, whatever it looks like.
        bool takesValue;
        bool shapesTheRender;   // everything but the inputs, --split, --help and --analyze: --analyze refuses it
        // Called once per occurrence: a repeated flag overwrites a scalar option, and a repeated
        // --set adds another setting.
        TakeOption take;
    };

    // Parses into a local so loudnessLufs stays empty unless an accepted value arrives;
    // checkCombinations treats an empty loudnessLufs as no --loudness at all.
    juce::String takeLoudness (RenderOptions& options, const juce::String& value, const juce::File&)
    {
        double lufs = 0.0;

        if (! parseDecimal (value, Sign::allowed, lufs) || lufs < minLoudnessLufs || lufs > maxLoudnessLufs)
            return "--loudness must be a number of LUFS from " + juce::String (minLoudnessLufs, 0) + " to "
                   + juce::String (maxLoudnessLufs, 0) + ", not \"" + value + "\"";

        options.loudnessLufs = lufs;
        return {};
    }

    // Parses straight into the field; whether --true-peak was given is known only from its entry
    // in givenForRenderOnly, since -1 is also the default.
    juce::String takeTruePeak (RenderOptions& options, const juce::String& value, const juce::File&)
    {
        if (! parseDecimal (value, Sign::allowed, options.truePeakDbtp) || options.truePeakDbtp < minTruePeakDbtp
            || options.truePeakDbtp > maxTruePeakDbtp)
            return "--true-peak must be a number of dBTP from " + juce::String (minTruePeakDbtp, 0) + " to "
                   + juce::String (maxTruePeakDbtp, 0) + ", not \"" + value + "\"";

        return {};
    }

    // Any whole number from 8 to 320 passes; the rates listed in the message are examples, not a
    // whitelist, so 100 is accepted.
    juce::String takeBitRate (RenderOptions& options, const juce::String& value, const juce::File&)
    {
        if (! parseWholeNumber (value, options.mp3BitRate) || options.mp3BitRate < minMp3BitRate || options.mp3BitRate > maxMp3BitRate)
            return "--bitrate must be an MP3 bit rate in kb/s, " + juce::String (minMp3BitRate) + " to " + juce::String (maxMp3BitRate)
                   + " (128, 160, 192, 256, 320, ...), not \"" + value + "\"";

        return {};
    }

    // Sign::refused makes "-5" fail the parse rather than the range; both give the same message. 0
    // is accepted, which the usage text describes as look-ahead off.
    juce::String takeLookAhead (RenderOptions& options, const juce::String& value, const juce::File&)
    {
        if (! parseDecimal (value, Sign::refused, options.lookAheadMs) || options.lookAheadMs < 0.0 || options.lookAheadMs > maxLookAheadMs)
            return "--lookahead must be a number of milliseconds from 0 to " + juce::String (maxLookAheadMs, 0) + ", not \"" + value + "\"";

        return {};
    }

    // Accepts 1 to 65536; the 9-digit limit in parseWholeNumber keeps a very long number from
    // wrapping before this range check.
    juce::String takeBlockSize (RenderOptions& options, const juce::String& value, const juce::File&)
    {
        if (! parseWholeNumber (value, options.blockSize) || options.blockSize < 1 || options.blockSize > 65536)
            return "--block must be a whole number of samples from 1 to 65536, not \"" + value + "\"";

        return {};
    }

    // track keeps its default of -1, so the setting applies to every track; settings are appended
    // in the order given.
    juce::String takeSetting (RenderOptions& options, const juce::String& value, const juce::File&)
    {
        ParameterSetting setting;

        if (! splitAssignment (value, setting.parameterID, setting.valueText))
            return "--set needs ID=VALUE, not \"" + value + "\"";

        options.settings.add (setting);
        return {};
    }

    juce::String takeTrackSetting (RenderOptions& options, const juce::String& value, const juce::File&)
    {
        ParameterSetting setting;
        const auto colon = value.indexOfChar (':');
        int trackNumber = 0;

        // "2:threshold=-45" splits at the first colon into "2" and "threshold=-45"; a missing or
        // leading colon, a non-digit track or a bad assignment all get this one message.
        if (colon <= 0 || ! parseWholeNumber (value.substring (0, colon), trackNumber)
            || ! splitAssignment (value.substring (colon + 1), setting.parameterID, setting.valueText))
            return "--set-track needs N:ID=VALUE with a track number N, not \"" + value + "\"";

        // 0 parses as a whole number, so it needs its own message; negatives never get here
        // because parseWholeNumber refuses the '-'.
        if (trackNumber < 1)
            return "track numbers start at 1: \"" + value + "\"";

        // Stored 0-based: track 2 on the command line becomes index 1. Whether it exists is
        // checked later against the inputs in checkCombinations.
        setting.track = trackNumber - 1;
        options.settings.add (setting);
        return {};
    }

    /** Every option: its flag, whether a value follows it, and what it sets. */
    const OptionRow optionTable[] {
        { "--help",          false, false, [] (RenderOptions& o, const juce::String&, const juce::File&) { o.showHelp = true; return juce::String(); } },
        { "-h",              false, false, [] (RenderOptions& o, const juce::String&, const juce::File&) { o.showHelp = true; return juce::String(); } },
        { "--analyze",       false, false, [] (RenderOptions& o, const juce::String&, const juce::File&) { o.analyzeOnly = true; return juce::String(); } },
        { "--split",         false, false, [] (RenderOptions& o, const juce::String&, const juce::File&) { o.split = true; return juce::String(); } },
        { "--split-outputs", false, true,  [] (RenderOptions& o, const juce::String&, const juce::File&) { o.split = o.splitOutputs = true; return juce::String(); } },
        { "--force",         false, true,  [] (RenderOptions& o, const juce::String&, const juce::File&) { o.force = true; return juce::String(); } },
        { "--auto",          false, true,  [] (RenderOptions& o, const juce::String&, const juce::File&) { o.autoMix = true; return juce::String(); } },
        { "--balance",       false, true,  [] (RenderOptions& o, const juce::String&, const juce::File&) { o.balance = true; return juce::String(); } },
        { "--level",         false, true,  [] (RenderOptions& o, const juce::String&, const juce::File&) { o.level = o.balance = true; return juce::String(); } },
        { "--plugin",        true,  true,  [] (RenderOptions& o, const juce::String& v, const juce::File& cwd) { o.plugin = cwd.getChildFile (v); return juce::String(); } },
        { "--out",           true,  true,  [] (RenderOptions& o, const juce::String& v, const juce::File& cwd) { o.outputDirectory = cwd.getChildFile (v); return juce::String(); } },
        { "--mix",           true,  true,  [] (RenderOptions& o, const juce::String& v, const juce::File& cwd) { o.mix = cwd.getChildFile (v); return juce::String(); } },
        { "--block",         true,  true,  takeBlockSize },
        { "--set",           true,  true,  takeSetting },
        { "--set-track",     true,  true,  takeTrackSetting },
        { "--lookahead",     true,  true,  takeLookAhead },
        { "--loudness",      true,  true,  takeLoudness },
        { "--true-peak",     true,  true,  takeTruePeak },
        { "--bitrate",       true,  true,  takeBitRate },
        { "--title",         true,  true,  [] (RenderOptions& o, const juce::String& v, const juce::File&) { o.title = v; return juce::String(); } },
    };

    // Exact, case-sensitive match against each row in table order, with no "--flag=value" form and
    // no abbreviations: "--out=x" is not found and the caller reports it as an unknown option.
    const OptionRow* findOption (const juce::String& argument)
    {
        for (const auto& row : optionTable)
            if (argument == row.flag)
                return &row;

        return nullptr;
    }

    /** Which options go together: one line on the first pair that does not, or nothing. */
    juce::String checkCombinations (const RenderOptions& options, const juce::StringArray& givenForRenderOnly)
    {
        // The checks run in this order and only the first failure is reported, so no inputs
        // together with a clash is reported as no inputs.
        if (options.inputs.isEmpty())
            return "no input tracks given (see --help)";

        // givenForRenderOnly[0] is the first render-only flag in command-line order: "--analyze
        // --force a.wav" names --force.
        if (options.analyzeOnly && ! givenForRenderOnly.isEmpty())
            return "--analyze only measures and writes nothing: " + givenForRenderOnly[0] + " does not go with it";

        // Tests whether the flag appeared, not its value: "--lookahead 40" without --auto is
        // refused even though 40 is the default.
        if (givenForRenderOnly.contains ("--lookahead") && ! options.autoMix)
            return "--lookahead goes with --auto";

        // The flags are tried in this list's order, so the message names the first of them in this
        // list that was given, not the first on the command line.
        for (const auto* loudnessOption : { "--balance", "--level", "--loudness", "--true-peak" })
            if (givenForRenderOnly.contains (loudnessOption) && ! LoudnessStage::isAvailable())
                return juce::String (loudnessOption) + " is not available in this build (it has no loudness measurement)";

        // Checked before balance: --level also sets balance, and in this order --level without
        // --mix gets the --level message.
        if (options.level && options.mix == juce::File())
            return "--level goes with --mix: it levels each talker in the mix";

        if (options.balance && options.mix == juce::File())
            return "--balance goes with --mix: it sets each track's gain in the mix";

        // loudnessLufs tests true whenever it holds a value, whatever the number.
        if (options.loudnessLufs && options.mix == juce::File())
            return "--loudness goes with --mix: it sets the loudness of the mix";

        if (givenForRenderOnly.contains ("--true-peak") && ! options.loudnessLufs)
            return "--true-peak goes with --loudness";

        // False when there is no mix, since an empty File has no extension; so --bitrate or
        // --title without --mix fails the checks below.
        const auto mp3Mix = options.mix.hasFileExtension ("mp3");

        if (givenForRenderOnly.contains ("--bitrate") && ! mp3Mix)
            return "--bitrate goes with an .mp3 mix: it sets the MP3's bit rate";

        if (givenForRenderOnly.contains ("--title") && ! mp3Mix)
            return "--title goes with an .mp3 mix: it is the MP3's title tag";

        // Without --loudness the mix is the 32-bit float WAV it always was, whatever its name; a
        // 24-bit FLAC needs the limiter to keep the sum under full scale.
        if (options.loudnessLufs && ! options.mix.hasFileExtension ("wav;flac;mp3"))
            return "unsupported mix format: " + options.mix.getFileName() + " (with --loudness the mix can be .wav, .flac or .mp3)";

        // Reached only for an .mp3 name with --loudness; refused when HESTREL_MP3 is false.
        if (options.loudnessLufs && mp3Mix && ! HESTREL_MP3)
            return "unsupported mix format: " + options.mix.getFileName() + " (MP3 is not available in this build: the mix can be .wav)";

        // An MP3 decodes to float, but players clip it at full scale: its peaks need the limiter.
        if (! options.loudnessLufs && mp3Mix)
            return "an .mp3 mix is written with --loudness (its limiter keeps the decoded peaks under the ceiling); without it, write a .wav mix";

        // The Windows build has no FLAC library.
        if (options.loudnessLufs && options.mix.hasFileExtension ("flac") && ! JUCE_USE_FLAC)
            return "unsupported mix format: " + options.mix.getFileName() + " (this build writes no FLAC: the mix can be .wav)";

        // Reached only when the .flac checks above passed or did not apply; without --loudness a
        // .flac mix is always refused here.
        if (! options.loudnessLufs && options.mix.hasFileExtension ("flac"))
            return "a .flac mix is written with --loudness (24-bit, its limiter keeps it under full scale); without it, write a .wav mix";

        // With --split a file may hold many tracks; their count is known once the files are open.
        for (const auto& setting : options.settings)
            if (! options.split && setting.track >= options.inputs.size())
                return "track " + juce::String (setting.track + 1) + " is out of range: there "
                       + (options.inputs.size() == 1 ? "is 1 input track" : "are " + juce::String (options.inputs.size()) + " input tracks");

        return {};
    }
}

// The default output directory is set before the walk so that --out replaces it; later scalar
// options overwrite earlier ones.
ParsedCommandLine parseRenderCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    ParsedCommandLine parsed;
    auto& options = parsed.options;
    options.outputDirectory = workingDirectory.getChildFile ("hestrel-out");

    // Every render-shaping flag as typed, repeats included; checkCombinations asks which flags
    // appeared rather than reading option values, since several options cannot tell a default from
    // a given value.
    juce::StringArray givenForRenderOnly;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto* option = findOption (argument);

        if (option == nullptr)
        {
            // A lone "-" is not an option and becomes an input path; "-x" or "--foo" ends the
            // parse with an error.
            if (argument.startsWith ("-") && argument.length() > 1)
            {
                parsed.error = "unknown option " + argument + " (see --help)";
                return parsed;
            }

            // Relative names resolve against workingDirectory: "a.wav" in /rec becomes /rec/a.wav.
            options.inputs.add (workingDirectory.getChildFile (argument));
            continue;
        }

        if (option->shapesTheRender)
            givenForRenderOnly.add (argument);

        juce::String value;

        if (option->takesValue)
        {
            // The value is the next argument as it stands, even one starting with '-', so "--out
            // --force" names a directory "--force"; only a missing or empty next argument is
            // refused.
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
            {
                parsed.error = argument + " needs a value";
                return parsed;
            }

            // The pre-increment consumes the value so the loop does not read it again as an input
            // or option.
            value = arguments[++i];
        }

        // take returns an empty string on success; any message becomes the error and ends the
        // parse with the options filled so far.
        if (parsed.error = option->take (options, value, workingDirectory); parsed.failed())
            return parsed;
    }

    // Help skips the combination checks, so "--help" alone succeeds despite having no inputs.
    if (! options.showHelp)
        parsed.error = checkCombinations (options, givenForRenderOnly);

    return parsed;
}

// Built from adjacent literals that the compiler joins, with + only where a juce::String is
// spliced in. The Windows paragraph joins the literal before it the same way, and the closing note
// is empty unless LoudnessStage is unavailable.
juce::String getRenderUsage()
{
    return "usage: hestrel-render [--plugin PATH] [--out DIR] [--set ID=VALUE]... [--set-track N:ID=VALUE]...\n"
           "                      [--block N] [--split | --split-outputs] [--force] [--auto [--lookahead MS]]\n"
           "                      [--mix FILE.wav [--balance | --level] [--loudness LUFS [--true-peak DBTP]]]\n"
           "                      [--bitrate KBPS] [--title TEXT] IN1.wav IN2.wav ...\n"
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
           "                  as loud as the loudest talker's (as far as the track's noise allows, at most\n"
           "                  +24 dB); the cleaned tracks stay as they are\n"
           "  --level         with --mix: --balance, and each talker's gain in the mix follows their speech's\n"
           "                  short-term loudness (3 s) slowly, within 9 dB, to one common level; it moves\n"
           "                  only while they talk (with --auto, as its decision of who talks finds them)\n"
           "  --loudness LUFS with --mix: bring the mix to this integrated loudness (-40 to -5; -16 for a\n"
           "                  stereo podcast, -19 for a mono one, -23 for EBU R128 broadcast), its true peak\n"
           "                  held under the ceiling by a limiter (peaks that would have it take off more than\n"
           "                  2.5 dB are first brought down by a gentle compressor); the mix can then be\n"
           "                  FILE.wav (32-bit float) or FILE.flac (24-bit), and mix-loudness.json goes beside gains.csv\n"
           "  --true-peak DBTP   with --loudness: the true-peak ceiling (-20 to 0, default -1 dBTP)\n"
           "                  With --loudness the mix can also be FILE.mp3: constant bit rate, its true\n"
           "                  peak as decoded under the ceiling\n"
           "  --bitrate KBPS  with an .mp3 mix: its bit rate (default 128 mono, 192 stereo)\n"
           "  --title TEXT    with an .mp3 mix: its title tag\n"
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
           "Inputs may be WAV, AIFF, FLAC, Ogg Vorbis or MP3; tracks at a lower sample rate than the\n"
           "session's highest are resampled to it on their way in.\n"
           "Writes <input name>-hestrel.wav per input, gains.csv and gains.png; nothing is replaced unless\n"
           "the whole render succeeds.\n"
          #if JUCE_WINDOWS
           "This Windows build reads WAV and AIFF only (no FLAC, Ogg Vorbis or MP3), resamples nothing (every\n"
           "input must be at one rate), writes a --loudness mix as .wav only, and its default --plugin is C:\\Program Files\\Common Files\\VST3\\Hestrel.vst3.\n"
          #endif
           + juce::String (LoudnessStage::isAvailable() ? "" : "This build has no loudness measurement: --balance, --level, --loudness and --true-peak\n"
                                                               "are not available.\n");
}
