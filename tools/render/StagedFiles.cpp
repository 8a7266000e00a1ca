#include "StagedFiles.h"

#include <vector>

juce::File StagedFiles::stage (const juce::File& target)
{
    return files.add (new juce::TemporaryFile (target, juce::TemporaryFile::useHiddenFile))->getFile();
}

juce::Result StagedFiles::checkTargetsStillFree (bool replaceExisting) const
{
    for (auto* file : files)
    {
        const auto& target = file->getTargetFile();

        if (target.isDirectory())
            return juce::Result::fail ("cannot write " + target.getFullPathName() + ": a directory is in the way");

        // Without replacing, every target was free when the render was checked: one there now appeared since.
        if (target.exists() && ! replaceExisting)
            return juce::Result::fail (target.getFullPathName() + " appeared while rendering; nothing was replaced (use --force to replace it)");
    }

    return juce::Result::ok();
}

namespace
{
    /** A target that commit() replaced (or created), and where the file it replaced waits. */
    struct Replacement
    {
        juce::File target;
        juce::File setAside;   // empty when there was no file to replace

        /** Puts the replaced file back (or removes the new one where there was none); false if it cannot. */
        bool undo() const
        {
            return setAside == juce::File() ? target.deleteFile() : setAside.replaceFileIn (target);
        }
    };

    /** Undoes the replacements, the last first; the message names any replaced file that stays aside. */
    juce::String undoAll (const std::vector<Replacement>& done)
    {
        juce::String notRestored;

        for (auto it = done.rbegin(); it != done.rend(); ++it)
            if (! it->undo())
                notRestored << "; " << it->target.getFullPathName() << " could not be put back"
                            << (it->setAside == juce::File() ? juce::String() : ": it is at " + it->setAside.getFullPathName());

        return notRestored.isEmpty() ? "; nothing was replaced" : notRestored;
    }
}

juce::Result StagedFiles::commit()
{
    for (auto* file : files)
        if (! file->getFile().existsAsFile())
            return juce::Result::fail ("cannot write " + file->getTargetFile().getFullPathName() + ": its temporary file is gone");

    // Every file that is replaced first moves aside, beside its target, and is removed only once
    // every temporary file is in place: a rename that fails halfway can then put them all back.
    std::vector<Replacement> done;

    for (auto* file : files)
    {
        Replacement replacement { file->getTargetFile(), {} };

        if (replacement.target.existsAsFile())
        {
            replacement.setAside = juce::TemporaryFile (replacement.target, juce::TemporaryFile::useHiddenFile).getFile();

            if (! replacement.target.moveFileTo (replacement.setAside))
                return juce::Result::fail ("cannot replace " + replacement.target.getFullPathName() + undoAll (done));
        }

        // Whatever still stands at the target now (a directory) stays: moveFileTo would remove an empty one.
        if (replacement.target.exists() || ! file->getFile().moveFileTo (replacement.target))
        {
            if (replacement.setAside != juce::File())
                replacement.setAside.moveFileTo (replacement.target);

            return juce::Result::fail ("cannot move " + file->getFile().getFullPathName() + " to "
                                       + replacement.target.getFullPathName() + undoAll (done));
        }

        done.push_back (replacement);
    }

    for (const auto& replacement : done)
        if (replacement.setAside != juce::File())
            replacement.setAside.deleteFile();

    return juce::Result::ok();
}

juce::Result StagedFiles::nameTargetsIn (const juce::Result& result) const
{
    if (result.wasOk())
        return result;

    auto message = result.getErrorMessage();

    for (auto* file : files)
        message = message.replace (file->getFile().getFullPathName(), file->getTargetFile().getFullPathName());

    return juce::Result::fail (message);
}

bool isOpenAndEmpty (juce::FileOutputStream& stream)
{
    return ! stream.failedToOpen() && stream.setPosition (0) && stream.truncate().wasOk();
}
