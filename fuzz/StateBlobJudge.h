#pragma once

#include <juce_core/juce_core.h>

/** What a correct loader does with a state blob, as the fuzzer judges it apart from the
    plug-in's own checks and the framework's XML reader.
*/
enum class StateBlobVerdict
{
    refuse,     ///< not a state: damaged framing, malformed XML, another document
    accept,     ///< a plain, well-formed state document
    either      ///< well-formed or not, beyond what the judge decides
};

/** Judges a blob by its framing and by expat, a conforming XML parser:

    - refuse: the framing is damaged (magic, length), the text is empty or not structurally
      UTF-8, expat finds it cut short, with end tags that do not match or without an element
      (unless it has a document type, which the framework's reader skips by its brackets), or
      the document element is not "Parameters" in any case;
    - accept: a well-formed "Parameters" document in plain ASCII without entities, comments,
      instructions, CDATA or a document type (the standard declaration aside), at most 16 deep,
      16 attributes to an element, every "value" a short decimal number;
    - either: everything else.

    What follows the document element is not read, as the framework's reader ignores it.
*/
StateBlobVerdict judgeStateBlob (const juce::MemoryBlock& blob);
