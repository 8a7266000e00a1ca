/*
 * Helpers for the render tests: temporary directories whose contents can be snapshotted as
 * digests, runs of the external render tool through /bin/sh with stdout and stderr captured in
 * temporary files, audio file reading and writing, and synthetic signals and gain-frame summaries.
 * A tool run is either synchronous (runRenderTool, optionally with --plugin prepended or with a
 * file-size limit) or a forked BackgroundToolRun that can be signalled, polled for hidden files
 * and then waited on. RenderTestPaths::tool and plugin are read by toolCommand and withPlugin, so
 * main must set them before any run.
 */
#include "RenderTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Empty until main fills them from --tool and --plugin.
juce::File RenderTestPaths::tool;
juce::File RenderTestPaths::plugin;

namespace
{
    /** mkdtemp picks the name and creates the directory in one step, so test runs that share
        the machine (two worktrees, a developer and CI) never get the same one.
    */
    juce::File makeUniqueTemporaryDirectory()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern lives in a std::string
        // whose data() is writable.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("hestrel-render-test-XXXXXX").getFullPathName().toStdString();

        // Without a directory no test can run, so the whole process stops with the same exit code
        // as a usage error.
        if (mkdtemp (pattern.data()) == nullptr)
        {
            std::cerr << "hestrel_render_tests: cannot create a temporary directory " << pattern << std::endl;
            std::exit (2);
        }

        return juce::File (pattern);
    }
}

TemporaryDirectory::TemporaryDirectory()
    : directory (makeUniqueTemporaryDirectory())
{
}

// Removes everything a test wrote under the directory, subfolders included.
TemporaryDirectory::~TemporaryDirectory()
{
    directory.deleteRecursively();
}

// Walks the tree recursively and maps each path relative to the directory to "<dir>" or the file's
// digest, so tests can compare the tree before and after a run by comparing two maps.
std::map<juce::String, juce::String> TemporaryDirectory::snapshot() const
{
    std::map<juce::String, juce::String> files;

    for (const auto& entry : juce::RangedDirectoryIterator (directory, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        files[file.getRelativePathFrom (directory)] = file.isDirectory() ? juce::String ("<dir>")
                                                                         : fileDigest (file);
    }

    return files;
}

// 64-bit FNV-1a hash of the file's bytes followed by its byte count, e.g. a 3-byte file gives
// "<hex>/3".
juce::String fileDigest (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);

    juce::uint64 hash = 14695981039346656037ull;

    for (size_t i = 0; i < data.getSize(); ++i)
        hash = (hash ^ (juce::uint8) data[i]) * 1099511628211ull;

    // The cast to int64 lets toHexString print all 64 bits; the size suffix also tells apart files
    // of different length whose hashes match.
    return juce::String::toHexString ((juce::int64) hash) + "/" + juce::String ((juce::int64) data.getSize());
}

namespace
{
    // Wraps text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
    // reopen), so an argument with spaces or quotes reaches the tool as one word.
    juce::String shellQuote (const juce::String& text)
    {
        return "'" + text.replace ("'", "'\\''") + "'";
    }

    /** The shell command that runs the tool in a folder with its output in two files; with
        replaceShell the tool takes the shell's process, so signals reach it directly.
    */
    juce::String toolCommand (const juce::StringArray& arguments, const juce::File& workingDirectory,
                              const juce::File& outFile, const juce::File& errFile, bool replaceShell)
    {
        // The cd comes first so relative paths in the arguments resolve inside workingDirectory;
        // && skips the tool if the cd fails.
        juce::String command = "cd " + shellQuote (workingDirectory.getFullPathName()) + " && "
                             + (replaceShell ? "exec " : "") + shellQuote (RenderTestPaths::tool.getFullPathName());

        for (const auto& argument : arguments)
            command << " " << shellQuote (argument);

        // stdin from /dev/null keeps the tool from reading the test runner's terminal.
        command << " > " << shellQuote (outFile.getFullPathName()) << " 2> " << shellQuote (errFile.getFullPathName()) << " < /dev/null";
        return command;
    }

    /** What the tool said, from its two files. */
    ToolRun collectRun (int exitCode, const juce::File& outFile, const juce::File& errFile)
    {
        ToolRun run;
        run.exitCode = exitCode;
        run.out = outFile.loadFileAsString();

        // A Debug build of JUCE greets on stderr; that is not the tool speaking.
        auto errLines = juce::StringArray::fromLines (errFile.loadFileAsString());
        // Only a line equal to the version string is dropped, and empty lines go too, so err is
        // empty when the tool printed nothing else.
        errLines.removeString (juce::SystemStats::getJUCEVersion());
        errLines.removeEmptyStrings();
        run.err = errLines.joinIntoString ("\n");
        return run;
    }

    // Puts --plugin and the configured bundle path ahead of the caller's arguments.
    juce::StringArray withPlugin (const juce::StringArray& arguments)
    {
        juce::StringArray all { "--plugin", RenderTestPaths::plugin.getFullPathName() };
        all.addArray (arguments);
        return all;
    }
}

// Blocks until the shell exits; std::system returns a wait status, so a run ended by a signal
// reports exitCode -1 here, unlike wait(), which reports 128 plus the signal.
ToolRun runRenderTool (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    // Each run gets fresh temporary files, deleted once their contents are loaded into the
    // ToolRun.
    const auto outFile = juce::File::createTempFile ("out.txt");
    const auto errFile = juce::File::createTempFile ("err.txt");

    const auto status = std::system (toolCommand (arguments, workingDirectory, outFile, errFile, false).toRawUTF8());
    const auto run = collectRun (WIFEXITED (status) ? WEXITSTATUS (status) : -1, outFile, errFile);

    outFile.deleteFile();
    errFile.deleteFile();
    return run;
}

ToolRun runRenderToolWithPlugin (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    return runRenderTool (withPlugin (arguments), workingDirectory);
}

ToolRun runRenderToolWithFileSizeLimit (const juce::StringArray& arguments, const juce::File& workingDirectory, long maxBytes)
{
    // The shell and the tool inherit the limit; this process writes nothing big meanwhile.
    rlimit previous {};
    getrlimit (RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    // Only the soft limit is lowered; the shell and tool inherit it when std::system starts them.
    limited.rlim_cur = (rlim_t) maxBytes;
    setrlimit (RLIMIT_FSIZE, &limited);

    const auto run = runRenderToolWithPlugin (arguments, workingDirectory);
    // Restored straight after the run so later tests in this process write without the limit.
    setrlimit (RLIMIT_FSIZE, &previous);
    return run;
}

// Forks a child that runs the command through /bin/sh; because the command uses exec, the shell is
// replaced by the tool, so pid is the tool's own process and signal() reaches it.
BackgroundToolRun::BackgroundToolRun (const juce::StringArray& arguments, const juce::File& workingDirectory)
    : outFile (juce::File::createTempFile ("out.txt")), errFile (juce::File::createTempFile ("err.txt"))
{
    const auto command = toolCommand (withPlugin (arguments), workingDirectory, outFile, errFile, true);

    pid = fork();

    if (pid == 0)
    {
        // _exit leaves the parent's atexit handlers and buffered output alone if exec fails; 127
        // is the shell's usual code for a command that could not run.
        execl ("/bin/sh", "sh", "-c", command.toRawUTF8(), (char*) nullptr);
        _exit (127);
    }
}

// If wait() was never called, the child is killed and reaped so no process or zombie outlives the
// test.
BackgroundToolRun::~BackgroundToolRun()
{
    if (pid > 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    outFile.deleteFile();
    errFile.deleteFile();
}

void BackgroundToolRun::signal (int signalNumber) const
{
    if (pid > 0)
        kill (pid, signalNumber);
}

// Polls every 10 ms: true once any dot-file appears in directory, false if the tool has exited
// first or timeoutMs passes.
bool BackgroundToolRun::waitForHiddenFileIn (const juce::File& directory, int timeoutMs) const
{
    for (int waited = 0; waited < timeoutMs; waited += 10)
    {
        // Has it ended? (Looked at without reaping it, so wait() still gets its status.)
        siginfo_t info {};

        // With WNOHANG, si_pid stays 0 when no child has exited yet, which is why info is zeroed
        // first.
        if (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
            return false;

        if (! hiddenFilesIn (directory).isEmpty())
            return true;

        juce::Thread::sleep (10);
    }

    return false;
}

// Blocks until the tool ends; pid becomes -1 so the destructor and signal() no longer touch the
// reaped process.
ToolRun BackgroundToolRun::wait()
{
    int status = 0;
    waitpid (pid, &status, 0);
    pid = -1;

    // An exit by signal reports 128 plus the signal number, as shells do, e.g. SIGTERM (15) gives
    // 143.
    return collectRun (WIFEXITED (status) ? WEXITSTATUS (status) : WIFSIGNALED (status) ? 128 + WTERMSIG (status) : -1,
                       outFile, errFile);
}

// Looks at the top level only and returns bare names starting with '.', without their path.
juce::StringArray hiddenFilesIn (const juce::File& directory)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (directory, false, "*", juce::File::findFilesAndDirectories))
        if (entry.getFile().getFileName().startsWithChar ('.'))
            names.add (entry.getFile().getFileName());

    return names;
}

// Picks the format from the file extension among JUCE's basic formats; the existing file is
// deleted first because the output stream would otherwise append to it.
void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                     const juce::StringPairArray& metadata)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    jassert (format != nullptr);

    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                              (unsigned int) audio.getNumChannels(),
                                                                              bitsPerSample, metadata, 0));
    jassert (writer != nullptr);
    // The writer now owns the stream, so the unique_ptr lets go of it; the writer's destruction at
    // scope end closes the file.
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Returns an empty buffer when no format can read the file, leaving the optional out-parameters
// untouched.
juce::AudioBuffer<float> readAudioFile (const juce::File& file, double* sampleRate, int* bitsPerSample)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    // The two trues ask for both the left and the right channel.
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;

    if (bitsPerSample != nullptr)
        *bitsPerSample = (int) reader->bitsPerSample;

    return audio;
}

// Writes a minimal RIFF/WAVE file of 32-bit integer PCM by hand: a 16-byte fmt chunk and one data
// chunk, little-endian as MemoryOutputStream writes.
void writeInteger32WavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto channels = audio.getNumChannels();
    const auto dataBytes = (juce::uint32) (audio.getNumSamples() * channels * 4);
    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt header and body (8 +
    // 16), the data header (8) and the samples, e.g. 2 channels of 100 samples give 36 + 800 =
    // 836.
    wav.writeInt ((int) (4 + 8 + 16 + 8 + dataBytes));
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (1);   // integer PCM
    wav.writeShort ((short) channels);
    wav.writeInt ((int) sampleRate);
    // Byte rate and block align: 48000 Hz stereo gives 384000 bytes per second and 8 bytes per
    // frame.
    wav.writeInt ((int) sampleRate * channels * 4);
    wav.writeShort ((short) (channels * 4));
    wav.writeShort (32);
    wav.write ("data", 4);
    wav.writeInt ((int) dataBytes);

    // Samples interleave channel by channel; clamping to just under 1.0 keeps the product within
    // int range, so +1.0 maps to 2147483647 and -1.0 to -2147483648.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            wav.writeInt ((int) std::lround (juce::jlimit (-1.0, 1.0 - 1.0 / 2147483648.0, (double) audio.getSample (ch, i)) * 2147483648.0));

    file.replaceWithData (wav.getData(), wav.getDataSize());
}

// Default-constructed details when no format can read the file.
AudioFileDetails readAudioFileDetails (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    AudioFileDetails details;

    if (reader != nullptr)
        details = { (int) reader->numChannels, reader->sampleRate, (int) reader->bitsPerSample,
                    reader->usesFloatingPointData, reader->lengthInSamples, reader->metadataValues };

    return details;
}

// The burst period is counted in samples (7680 = 4800 on + 2880 off), so it matches the stated
// timing only at 48 kHz; every channel gets the same value, and a fixed seed repeats the bursts
// from run to run.
juce::AudioBuffer<float> makeNoiseBursts (int channels, int length, float level, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> audio (channels, length);

    for (int i = 0; i < length; ++i)
    {
        // 100 ms on, 60 ms off, like words and the gaps between them.
        const auto on = (i % 7680) < 4800;
        const auto value = on ? level * (random.nextFloat() * 2.0f - 1.0f) : 0.0f;

        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, value);
    }

    return audio;
}

std::vector<float> makeSyllables (int length, double sampleRate, int seed, const std::function<double (double)>& levelAt)
{
    std::vector<float> speech ((size_t) length, 0.0f);
    juce::Random random (seed);
    double lowPassed = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        // A one-pole low-pass of uniform noise dulls the hiss; sin² of 4πt gives four syllable
        // humps per second, each 0.25 s long, scaled by levelAt (t).
        lowPassed = 0.7 * lowPassed + 0.3 * (random.nextDouble() * 2.0 - 1.0);
        const auto syllable = std::pow (std::sin (juce::MathConstants<double>::pi * 4.0 * t), 2.0);
        speech[(size_t) i] = (float) (levelAt (t) * lowPassed * syllable);
    }

    return speech;
}

juce::AudioBuffer<float> makeConstant (int channels, int length, float value)
{
    juce::AudioBuffer<float> audio (channels, length);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (audio.getWritePointer (ch), value, length);

    return audio;
}

// Collects the frames GainFrameBuilder emits through its callback, feeding only as many samples as
// both input and gain hold; finish() follows add, and the test's 1000 samples at 48 kHz come out
// as frames of 480, 480 and 40.
GainFrames makeGainFrames (const juce::AudioBuffer<float>& input, const std::vector<float>& gain, double sampleRate)
{
    GainFrames frames;

    GainFrameBuilder builder (sampleRate, [&frames] (float level, float meanGain)
    {
        frames.level.push_back (level);
        frames.gain.push_back (meanGain);
    });

    builder.add (input, gain.data(), juce::jmin (input.getNumSamples(), (int) gain.size()));
    builder.finish();
    return frames;
}

// Feeds each frame's level and mean gain to a TrackSummary with the given floor; an empty
// GainFrames yields the summary as constructed.
TrackSummary summariseTrack (const GainFrames& frames, float noiseFloorDb)
{
    TrackSummary summary (noiseFloorDb);

    for (size_t f = 0; f < frames.size(); ++f)
        summary.add (frames.level[f], frames.gain[f]);

    return summary;
}
