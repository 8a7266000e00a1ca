/*
 * Checks that a saved state's XML text has a shape the framework's reader handles, before that
 * reader sees it. The text may open with comments, processing instructions and at most one
 * document type, followed by one element whose depth, attributes, entities and "value" numbers
 * stay within StateTextCheck's limits. isSafeToParse builds a Scanner over the bytes, and check
 * runs skipProlog and then readElement, which recurses through readContent for each child element.
 * Every reader advances one shared position and returns false at the first thing it refuses. Text
 * after the document element's end tag is never examined.
 */
#include "StateTextCheck.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

namespace
{
    using Name = std::string_view;

    /** A stretch the reader passes over whole, from its opener to its terminator. */
    struct Section
    {
        const char* opener;
        const char* terminator;
    };

    // Openers and terminators are matched byte for byte with memcmp, so "<!doctype" in lower case
    // is not a document type here.
    constexpr Section comment { "<!--", "-->" };
    constexpr Section processingInstruction { "<?", "?>" };
    constexpr Section characterData { "<![CDATA[", "]]>" };
    constexpr const char* documentTypeOpener = "<!DOCTYPE";

    /** A cursor over the text that never reads past its end. */
    class Scanner
    {
    public:
        Scanner (const char* text, size_t numBytes) noexcept
            : position (text), end (text + numBytes)
        {
            // Scanning stops at the first zero byte, so the zero that ends a saved text, and
            // anything after it, is never read; with no zero, end stays at numBytes.
            if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, numBytes)))
                end = zero;
        }

        bool check()
        {
            return skipProlog() && readElement (1);
        }

    private:
        const char* position;
        const char* end;

        //==============================================================================
        bool atEnd() const noexcept                  { return position >= end; }
        // Past the end this gives 0, which matches no quote, '<', '>', '=' or name character, so
        // callers can test it without a separate end check.
        char peek (size_t offset = 0) const noexcept { return offset < (size_t) (end - position) ? position[offset] : 0; }

        bool startsWith (const char* prefix) const noexcept
        {
            const auto length = std::strlen (prefix);
            // The length test comes first so that memcmp never reads beyond end.
            return (size_t) (end - position) >= length && std::memcmp (position, prefix, length) == 0;
        }

        static bool isSpace (char c) noexcept        { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

        /** The characters the framework's reader takes as part of a name (ASCII only here). */
        static bool isNameChar (char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                    || c == '_' || c == '-' || c == ':' || c == '.';
        }

        /** Raw control characters are not XML; the framework writes them as references. */
        static bool isAllowedRaw (char c) noexcept
        {
            // The cast makes bytes 0x80 and above pass, so UTF-8 text is accepted; only bytes
            // below 0x20 other than the four whitespace characters fail.
            return (unsigned char) c >= 0x20 || isSpace (c);
        }

        void skipSpace() noexcept
        {
            while (! atEnd() && isSpace (*position))
                ++position;
        }

        /** The first of these sections that opens here, or nullptr. */
        const Section* sectionHere (std::initializer_list<const Section*> kinds) const noexcept
        {
            for (const auto* kind : kinds)
                if (startsWith (kind->opener))
                    return kind;

            return nullptr;
        }

        /** Moves past the section that opens here; false when the text ends, or holds a raw
            control character, before its terminator.
        */
        bool skipSection (const Section& section) noexcept
        {
            // Callers have already matched the opener through sectionHere.
            position += std::strlen (section.opener);

            for (; ! atEnd(); ++position)
            {
                if (startsWith (section.terminator))
                {
                    position += std::strlen (section.terminator);
                    return true;
                }

                // The terminator is tested first at each position, so a control character is only
                // refused while the section is still open.
                if (! isAllowedRaw (*position))
                    return false;
            }

            return false;
        }

        bool readName (Name& name) noexcept
        {
            const auto* start = position;

            while (! atEnd() && isNameChar (*position))
                ++position;

            name = Name (start, (size_t) (position - start));
            return ! name.empty();
        }

        //==============================================================================
        /** Declaration, comments, processing instructions and at most one document type. */
        bool skipProlog() noexcept
        {
            bool seenDocumentType = false;

            for (;;)
            {
                skipSpace();

                if (const auto* section = sectionHere ({ &comment, &processingInstruction }))
                {
                    if (! skipSection (*section))
                        return false;
                }
                else if (startsWith (documentTypeOpener))
                {
                    // A second document type, or one that fails to close, ends the whole check.
                    if (seenDocumentType || ! skipDocumentType())
                        return false;

                    seenDocumentType = true;
                }
                else
                {
                    // The prolog passes only when the next thing is '<' followed by a name
                    // character, the document element's start tag; empty text gives 0 here and
                    // fails.
                    return peek() == '<' && isNameChar (peek (1));
                }
            }
        }

        /** Ends where the reader ends it: where its '<' and '>' balance, quotes or not. The
            reader consults it only for entities other than the five predefined ones, which
            this check refuses, so its content does not matter.
        */
        bool skipDocumentType() noexcept
        {
            position += std::strlen (documentTypeOpener);

            // Example: "<!DOCTYPE a [<!ENTITY x 'y'>]>" starts with open at 1, the inner '<'
            // raises it to 2, the inner '>' lowers it to 1, and the final '>' reaches 0 and steps
            // past it.
            for (int open = 1; ! atEnd(); ++position)
            {
                if (! isAllowedRaw (*position))
                    return false;

                if (*position == '<')
                    ++open;
                else if (*position == '>' && --open == 0)
                {
                    ++position;
                    return true;
                }
            }

            return false;
        }

        //==============================================================================
        /** One entity after its '&': appends what it stands for to decoded, if given. */
        bool readEntity (std::string* decoded)
        {
            ++position;

            // Each name includes its ';', and equalIgnoringCase compares them without regard to
            // case, so "&AMP;" is also accepted.
            static const char* const names[] = { "amp;", "lt;", "gt;", "quot;", "apos;" };
            static const char replacements[] = { '&', '<', '>', '"', '\'' };

            for (size_t i = 0; i < 5; ++i)
            {
                const auto length = std::strlen (names[i]);

                if ((size_t) (end - position) >= length && equalIgnoringCase (position, names[i], length))
                {
                    position += length;

                    if (decoded != nullptr)
                        decoded->push_back (replacements[i]);

                    return true;
                }
            }

            // A named entity outside these five, or an ampersand on its own, fails here.
            if (peek() != '#')
                return false;

            ++position;
            const auto hex = peek() == 'x' || peek() == 'X';

            if (hex)
                ++position;

            std::uint32_t code = 0;
            int digits = 0;

            // Example: "&#x41;" is read as hex, the digits 4 and 1 give code 65, the ';' is
            // consumed and 'A' is appended.
            for (; ! atEnd() && *position != ';'; ++position)
            {
                const auto digit = digitValue (*position, hex);

                // At most seven digits keeps code below 2^28 even in hex, so it cannot overflow
                // before the range test below.
                if (digit < 0 || ++digits > 7)
                    return false;

                code = code * (hex ? 16u : 10u) + (std::uint32_t) digit;
            }

            // atEnd here means no ';' was found; zero, code points above the Unicode range and
            // surrogates are all refused.
            if (atEnd() || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;

            ++position;

            if (decoded != nullptr)
                decoded->push_back (code < 0x80 ? (char) code : 'x');

            return true;
        }

        static bool equalIgnoringCase (const char* text, const char* lowerCase, size_t length) noexcept
        {
            for (size_t i = 0; i < length; ++i)
            {
                auto c = text[i];

                if (c >= 'A' && c <= 'Z')
                    c = (char) (c - 'A' + 'a');

                if (c != lowerCase[i])
                    return false;
            }

            return true;
        }

        static int digitValue (char c, bool hex) noexcept
        {
            if (c >= '0' && c <= '9')
                return c - '0';

            if (hex && c >= 'a' && c <= 'f')
                return c - 'a' + 10;

            if (hex && c >= 'A' && c <= 'F')
                return c - 'A' + 10;

            return -1;
        }

        //==============================================================================
        bool readAttributeValue (std::string* decoded)
        {
            const auto quote = peek();

            if (quote != '"' && quote != '\'')
                return false;

            ++position;

            while (! atEnd())
            {
                const auto c = *position;

                if (c == quote)
                {
                    ++position;
                    return true;
                }

                // A raw '<' inside a quoted value fails, as does any control character.
                if (c == '<' || ! isAllowedRaw (c))
                    return false;

                if (c == '&')
                {
                    if (! readEntity (decoded))
                        return false;
                }
                else
                {
                    if (decoded != nullptr)
                        decoded->push_back (c);

                    ++position;
                }
            }

            return false;
        }

        /** The number at the start of a "value", read the way the framework reads numbers. */
        static bool hasSaneNumber (const std::string& value) noexcept
        {
            size_t i = 0;
            // Past the end at gives '\0', which ends every loop below.
            const auto at = [&value] (size_t index) { return index < value.size() ? value[index] : '\0'; };

            while (at (i) == ' ' || (at (i) >= '\t' && at (i) <= '\r'))
                ++i;

            if (at (i) == '-' || at (i) == '+')
                ++i;

            int mantissaLength = 0;

            // Digits and dots are counted together. Example: "  -12.5e3" skips two spaces and the
            // sign, counts a mantissa of 4 and then 1 exponent digit.
            for (; (at (i) >= '0' && at (i) <= '9') || at (i) == '.'; ++i)
                if (++mantissaLength > StateTextCheck::maxNumberLength)
                    return false;

            // With no mantissa or no exponent marker, the value passes; whatever follows is not
            // inspected.
            if (mantissaLength == 0 || (at (i) != 'e' && at (i) != 'E'))
                return true;

            ++i;

            if (at (i) == '-' || at (i) == '+')
                ++i;

            int exponentDigits = 0;

            for (; at (i) >= '0' && at (i) <= '9'; ++i)
                if (++exponentDigits > StateTextCheck::maxExponentDigits)
                    return false;

            return true;
        }

        //==============================================================================
        /** An element from its '<'; depth counts the document element as 1. */
        bool readElement (int depth)
        {
            // Depth is tested before anything is read, so nesting, and with it recursion, is
            // bounded by maxDepth.
            if (depth > StateTextCheck::maxDepth)
                return false;

            // Callers reach this with position on '<' and a name character after it.
            ++position;
            Name tag;

            if (! readName (tag))
                return false;

            // The views point into the text, so the set copies no names and lasts only for this
            // element.
            std::unordered_set<Name> attributes;

            for (;;)
            {
                // An attribute has to follow whitespace, so "<a b='1'c='2'>" fails at c.
                const auto hadSpace = ! atEnd() && isSpace (*position);
                skipSpace();

                if (startsWith ("/>"))
                {
                    position += 2;
                    return true;
                }

                if (peek() == '>')
                {
                    ++position;
                    return readContent (tag, depth);
                }

                Name attribute;

                if (! hadSpace || ! readName (attribute))
                    return false;

                // The reader keeps both copies of a repeated attribute; the state would bind one
                // and save the other.
                if (attributes.size() >= StateTextCheck::maxAttributes || ! attributes.insert (attribute).second)
                    return false;
                skipSpace();

                if (peek() != '=')
                    return false;

                ++position;
                skipSpace();

                // Only an attribute named exactly "value" is decoded and checked as a number;
                // others are only scanned.
                const auto isValue = attribute == "value";
                std::string decoded;

                if (! readAttributeValue (isValue ? &decoded : nullptr))
                    return false;

                if (isValue && ! hasSaneNumber (decoded))
                    return false;
            }
        }

        bool readContent (const Name& tag, int depth)
        {
            while (! atEnd())
            {
                const auto c = *position;

                // Content entities are checked but not decoded.
                if (c == '&')
                {
                    if (! readEntity (nullptr))
                        return false;

                    continue;
                }

                if (c != '<')
                {
                    if (! isAllowedRaw (c))
                        return false;

                    ++position;
                    continue;
                }

                if (startsWith ("</"))
                {
                    position += 2;
                    Name endTag;

                    // The end tag has to repeat the start tag's name exactly, so "<a></b>" fails.
                    if (! readName (endTag) || endTag != tag)
                        return false;

                    skipSpace();

                    if (peek() != '>')
                        return false;

                    ++position;
                    return true;
                }

                // Inside an element only comments and CDATA sections are skipped; processing
                // instructions and document types are refused below.
                if (const auto* section = sectionHere ({ &comment, &characterData }))
                {
                    if (! skipSection (*section))
                        return false;
                }
                else if (isNameChar (peek (1)))
                {
                    // A '<' followed by a name character opens a child one level deeper.
                    if (! readElement (depth + 1))
                        return false;
                }
                else
                {
                    // A processing instruction, a document type or anything else in here.
                    return false;
                }
            }

            // Reaching the end before the matching end tag fails.
            return false;
        }
    };
}

bool StateTextCheck::isSafeToParse (const char* text, size_t numBytes)
{
    // Null text fails without a Scanner being built.
    return text != nullptr && Scanner (text, numBytes).check();
}
