/*
 * Shows the engine's analysis printout as a table with one row per track. show parses the report
 * text: for each track name, the first line starting with that name and ": trim " supplies its
 * fields by regex. A line starting with "every track: " becomes the label under the table. The
 * paint callbacks then read the parsed rows, indexing each row's strings by column ID.
 */
#include "AnalysisTable.h"

#include "StudioLook.h"

#include <HestrelPalette.h>

#include <regex>

namespace
{
    // IDs start at 1 because a table column ID of 0 is not allowed; paintCell maps ID n to the nth
    // entry of its texts array, so this order must match that array.
    enum Column { trackColumn = 1, trimColumn, noiseFloorColumn, talkerColumn, shareColumn, loudnessColumn };

    /** The first match's group in the line, or a dash where the engine printed none. */
    juce::String field (const std::string& line, const char* pattern)
    {
        std::smatch match;

        // Compiles the pattern on each call and returns capture group 1 of the first match.
        if (std::regex_search (line, match, std::regex (pattern)))
            return juce::String (match[1].str());

        return juce::String::fromUTF8 ("\xe2\x80\x93");
    }
}

AnalysisTable::AnalysisTable()
{
    auto& header = table.getHeader();
    header.addColumn ("Track", trackColumn, 150);
    header.addColumn ("Trim", trimColumn, 70);
    header.addColumn ("Noise Floor", noiseFloorColumn, 90);
    header.addColumn ("Talker level", talkerColumn, 90);
    header.addColumn ("Share of session", shareColumn, 110);
    header.addColumn ("Speech loudness", loudnessColumn, 110);
    header.setStretchToFitActive (true);
    table.setComponentID ("analysisTable");
    table.setRowHeight (22);
    table.setColour (juce::ListBox::backgroundColourId, BColors::panelBg);
    addAndMakeVisible (table);

    shared.setFont (StudioLook::labelFont());
    shared.setColour (juce::Label::textColourId, BColors::accentCyan);
    addAndMakeVisible (shared);
}

std::vector<TrackAnalysisRow> AnalysisTable::parse (const juce::String& report, const juce::StringArray& trackNames)
{
    std::vector<TrackAnalysisRow> parsed;
    const auto lines = juce::StringArray::fromLines (report);

    // Rows follow trackNames' order; a track with no matching line gets no row, so there can be
    // fewer rows than names.
    for (const auto& name : trackNames)
    {
        for (const auto& text : lines)
        {
            // Requiring ": trim " after the name keeps "mic1" from matching a line for "mic10".
            if (! text.startsWith (name + ": trim "))
                continue;

            const auto line = text.toStdString();
            // The noise floor pattern also admits i, n and f, so "-inf dB" is captured; any field
            // the pattern misses becomes field's placeholder.
            parsed.push_back ({ name,
                                field (line, "trim ([-+0-9.]+ dB)"),
                                field (line, "Noise Floor ([-+0-9.inf]+ dB)"),
                                field (line, "talker ([-+0-9.]+ dB)"),
                                field (line, "talks ([0-9]+ %) of the session"),
                                field (line, "speech loudness ([-+0-9.]+ LUFS)") });
            // Only the first matching line for each track counts.
            break;
        }
    }

    return parsed;
}

juce::String AnalysisTable::findSharedSettings (const juce::String& report)
{
    // Returns the rest of the first such line after its prefix, re-capitalised, or an empty string
    // when there is none.
    for (const auto& line : juce::StringArray::fromLines (report))
        if (line.startsWith ("every track: "))
            return "Every track: " + line.fromFirstOccurrenceOf ("every track: ", false, false);

    return {};
}

void AnalysisTable::show (const juce::String& report, const juce::StringArray& trackNames)
{
    rows = parse (report, trackNames);
    // The clip-gain hint is added only when at least one track row was parsed.
    shared.setText (findSharedSettings (report) + (rows.empty() ? "" : "   (set each track's clip gain to its trim first)"),
                    juce::dontSendNotification);
    table.updateContent();
    repaint();
}

void AnalysisTable::paint (juce::Graphics& g)
{
    g.fillAll (BColors::panelBg);
}

void AnalysisTable::resized()
{
    auto area = getLocalBounds();
    shared.setBounds (area.removeFromBottom (22));
    table.setBounds (area);
}

void AnalysisTable::paintRowBackground (juce::Graphics& g, int, int, int, bool selected)
{
    g.fillAll (selected ? BColors::accentCyan.withAlpha (0.15f) : BColors::panelBg);
}

void AnalysisTable::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    // Skips rows asked for outside the parsed rows.
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;

    const auto& r = rows[(size_t) row];
    const juce::String* texts[] { &r.track, &r.trim, &r.noiseFloor, &r.talkerLevel, &r.sessionShare, &r.speechLoudness };
    // Only the noise floor column is drawn in the accent colour.
    g.setColour (column == noiseFloorColumn ? BColors::accentCyan : BColors::textBright);
    g.setFont (StudioLook::labelFont());
    g.drawText (*texts[column - 1], 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}
