/*
 * Decides what a correct loader should do with a state blob without the framework's reader: the
 * framing comes first (magic, a length field clamped to the bytes present, text cut at its first
 * NUL), then the text's UTF-8 structure, then a parse by expat. ExpatReading is expat's user data:
 * its handlers record the document element's name, the depth and whether everything is plain, and
 * stop the parser when the document element closes. An unclosed document is refused only for
 * faults any reader sees; a closed one is refused for a wrong root name, accepted only when plain
 * throughout, else left to either.
 */
#include "StateBlobJudge.h"

#include <HestrelIdentity.h>

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace
{
    /** Structural UTF-8: every sequence complete, as its lead byte says. Looser than any decoder. */
    bool isStructuralUtf8 (std::string_view text) noexcept
    {
        for (size_t i = 0; i < text.size();)
        {
            const auto lead = (unsigned char) text[i++];
            // Extra bytes by lead byte: 0 below 0x80, 1 for 0xC0-0xDF, 2 for 0xE0-0xEF, 3 for
            // 0xF0-0xF7; a stray continuation byte (0x80-0xBF) or 0xF8 and above give -1. Overlong
            // forms and surrogates pass.
            const auto extra = lead < 0x80 ? 0 : lead < 0xc0 ? -1 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : lead < 0xf8 ? 3 : -1;

            // i never passes the size here, so the subtraction cannot wrap; a lead of 0xE2 with
            // only one byte left fails, as it wants two.
            if (extra < 0 || (size_t) extra > text.size() - i)
                return false;

            for (int k = 0; k < extra; ++k)
                if (((unsigned char) text[i++] & 0xc0) != 0x80)
                    return false;
        }

        return true;
    }

    bool isPlainName (std::string_view name) noexcept
    {
        // Letters and underscore may start a name, and digits, '.' and '-' may follow; a colon is
        // not allowed, so "a:b" and "1x" both fail.
        const auto isLetter = [] (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };

        if (name.empty() || ! isLetter (name[0]))
            return false;

        for (auto c : name)
            if (! isLetter (c) && ! (c >= '0' && c <= '9') && c != '.' && c != '-')
                return false;

        return true;
    }

    /** A short decimal number: -12, 0.5, 25.399999618530273, 1e-05. */
    bool isPlainNumber (std::string_view text) noexcept
    {
        size_t i = 0;
        // Consumes at most the given count of digits and tells whether it consumed any; a longer
        // run leaves digits behind, which fail the end check, so a 16-digit integer is refused.
        const auto digits = [&] (size_t most)
        {
            const auto start = i;

            while (i < text.size() && i - start < most && text[i] >= '0' && text[i] <= '9')
                ++i;

            return i > start;
        };

        if (i < text.size() && text[i] == '-')
            ++i;

        if (! digits (15))
            return false;

        // The comma operator steps over the point before requiring fraction digits, so "1." and
        // ".5" both fail; "25.399999618530273" passes with 2 and 15 digits.
        if (i < text.size() && text[i] == '.' && ! (++i, digits (17)))
            return false;

        if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
        {
            ++i;

            if (i < text.size() && text[i] == '-')
                ++i;

            if (! digits (3))
                return false;
        }

        return i == text.size();
    }

    /** The document as expat reads it, up to the end of its document element. */
    struct ExpatReading
    {
        XML_Parser parser = nullptr;
        int depth = 0, deepest = 0;
        std::string rootName;
        bool rootClosed = false;
        // Starts true and only ever turns false, for any name, attribute or construct that is not
        // plain.
        bool plain = true;

        static void XMLCALL start (void* data, const XML_Char* name, const XML_Char** attributes)
        {
            auto& r = *static_cast<ExpatReading*> (data);

            if (r.depth == 0)
                r.rootName = name;

            // Incremented before the comparison, so the document element counts as depth 1.
            r.deepest = std::max (r.deepest, ++r.depth);
            r.plain = r.plain && isPlainName (name);
            int count = 0;

            // Attributes come as name, value pairs ending in a null name; only an attribute named
            // exactly "value" must hold a plain number.
            for (auto** a = attributes; *a != nullptr; a += 2, ++count)
                r.plain = r.plain && isPlainName (a[0]) && (std::strcmp (a[0], "value") != 0 || isPlainNumber (a[1]));

            r.plain = r.plain && count <= 16;
        }

        static void XMLCALL end (void* data, const XML_Char*)
        {
            auto& r = *static_cast<ExpatReading*> (data);

            // What follows the document element is not the state's: stop reading there.
            if (--r.depth == 0)
            {
                r.rootClosed = true;
                // XML_FALSE stops for good; XML_Parse then reports an aborted parse, which
                // rootClosed tells apart from a real fault.
                XML_StopParser (r.parser, XML_FALSE);
            }
        }

        static void XMLCALL notPlain (void* data, const XML_Char*, const XML_Char*)
        {
            static_cast<ExpatReading*> (data)->plain = false;
        }

        // Adapters from expat's differing handler signatures to the one that clears plain.
        static void XMLCALL notPlainComment (void* data, const XML_Char*)       { notPlain (data, nullptr, nullptr); }
        static void XMLCALL notPlainCdata (void* data)                          { notPlain (data, nullptr, nullptr); }
        static void XMLCALL notPlainDoctype (void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            notPlain (data, nullptr, nullptr);
        }
    };
}

StateBlobVerdict judgeStateBlob (const juce::MemoryBlock& blob)
{
    using namespace StateBlobLayout;

    const auto* bytes = static_cast<const char*> (blob.getData());
    const auto size = (int) blob.getSize();

    // Refuses a blob with no byte past the header or without the magic at its start.
    if (size <= textOffset || juce::ByteOrder::littleEndianInt (bytes) != magic)
        return StateBlobVerdict::refuse;

    const auto lengthField = (int) juce::ByteOrder::littleEndianInt (bytes + lengthOffset);
    // The text length is the smaller of the bytes present and the length field, never below 0: 100
    // bytes after the header and a field of 40 give 40, a field of 500 gives 100, a field read as
    // negative gives an empty text.
    std::string_view text (bytes + textOffset, (size_t) juce::jmax (0, juce::jmin (size - textOffset, lengthField)));
    // Cut at the first NUL; without one, find() gives npos and the text stays whole.
    text = text.substr (0, text.find ('\0'));

    if (text.empty() || ! isStructuralUtf8 (text))
        return StateBlobVerdict::refuse;

    ExpatReading reading;
    // The encoding is fixed to UTF-8, whatever the document's declaration names.
    reading.parser = XML_ParserCreate ("UTF-8");
    XML_SetUserData (reading.parser, &reading);
    XML_SetElementHandler (reading.parser, ExpatReading::start, ExpatReading::end);
    XML_SetProcessingInstructionHandler (reading.parser, ExpatReading::notPlain);
    XML_SetCommentHandler (reading.parser, ExpatReading::notPlainComment);
    XML_SetStartCdataSectionHandler (reading.parser, ExpatReading::notPlainCdata);
    XML_SetStartDoctypeDeclHandler (reading.parser, ExpatReading::notPlainDoctype);
    // One call with the whole text as the final piece; its return value is not used, the error
    // code below is.
    XML_Parse (reading.parser, text.data(), (int) text.size(), XML_TRUE);
    const auto error = XML_GetErrorCode (reading.parser);
    XML_ParserFree (reading.parser);

    // The document element never closed: expat met an error before its end, or the text ran out.
    if (! reading.rootClosed)
    {
        // Malformed in a way every reader sees: cut short, end tags that do not match, no
        // element. A document type is left out: the framework's reader skips it by its
        // brackets alone, where expat reads the declarations inside.
        const auto hasDocumentType = text.find ("<!DOCTYPE") != std::string_view::npos;
        const XML_Error obviousFaults[] = { XML_ERROR_NO_ELEMENTS, XML_ERROR_UNCLOSED_TOKEN, XML_ERROR_PARTIAL_CHAR,
                                            XML_ERROR_TAG_MISMATCH, XML_ERROR_DUPLICATE_ATTRIBUTE };
        // Any other error, such as an undefined entity or an invalid token, leads to either.
        const auto isObvious = std::find (std::begin (obviousFaults), std::end (obviousFaults), error) != std::end (obviousFaults);

        return isObvious && ! hasDocumentType ? StateBlobVerdict::refuse : StateBlobVerdict::either;
    }

    // The framework matches the document element's name without regard to case.
    if (! juce::String (juce::CharPointer_UTF8 (reading.rootName.c_str())).equalsIgnoreCase ("Parameters"))
        return StateBlobVerdict::refuse;

    static constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The text before "</Parameters>", without the standard declaration when the text starts with
    // exactly it; what follows the document element is left out.
    const auto body = text.substr (0, text.find ("</Parameters>")).substr (text.rfind (declaration, 0) == 0 ? declaration.size() : 0);
    const auto plainText = std::all_of (body.begin(), body.end(), [] (char c)
    {
        // Printable ASCII plus tab, line feed and carriage return; no '&', so no entity or
        // character references, and no '?', so no instruction beyond the dropped declaration.
        return (c >= 0x20 && c < 0x7f && c != '&' && c != '?') || c == '\t' || c == '\n' || c == '\r';
    });

    // Accepted only when every test holds, with the root named exactly "Parameters" and at most 16
    // deep; any other closed Parameters document is either.
    return reading.plain && plainText && reading.rootName == "Parameters" && reading.deepest <= 16 ? StateBlobVerdict::accept
                                                                                                    : StateBlobVerdict::either;
}
