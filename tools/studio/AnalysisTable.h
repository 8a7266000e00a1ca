#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One track's line of the engine's analysis, as the table shows it. */
struct TrackAnalysisRow
{
    juce::String track, trim, noiseFloor, talkerLevel, sessionShare, speechLoudness;
};

/**
    What Analyse found, as a table: per track the trim, the Noise Floor to dial in, the talker's
    level, the talker's share of the session and their speech loudness, with the settings every
    track shares beneath. Read from the lines the engine prints for --analyze.
*/
class AnalysisTable  : public juce::Component,
                       private juce::TableListBoxModel
{
public:
    AnalysisTable();

    /** Reads the engine's --analyze report; the tracks are named as in the session. */
    static std::vector<TrackAnalysisRow> parse (const juce::String& report, const juce::StringArray& trackNames);

    /** The line of settings every track shares ("every track: RMS Window ..."), or nothing. */
    static juce::String findSharedSettings (const juce::String& report);

    /** Shows this report. */
    void show (const juce::String& report, const juce::StringArray& trackNames);

    int getNumRows() override    { return (int) rows.size(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::vector<TrackAnalysisRow> rows;
    juce::TableListBox table { "Analysis", this };
    juce::Label shared;

    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisTable)
};
