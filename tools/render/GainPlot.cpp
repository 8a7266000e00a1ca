/*
 * Keeps each track's level and gain per frame and draws them as the panels of gains.png. A
 * GainPlotTrace keeps every frame when the expected frame count is at most the one-by-one limit;
 * otherwise it folds each frame into a pixel column chosen from its index, so add() must be called
 * once per frame, in order. Talking marks are counted per column whichever way the frames are
 * kept. drawGainPlot gives all panels one time scale taken from the longest trace, and
 * writeGainPlot encodes the picture as PNG and checks the stream.
 */
#include "GainPlot.h"

#include "StagedFiles.h"

#include <algorithm>

namespace
{
    using namespace GainPlotGeometry;

    /** A line through every frame, as long as there are few enough to keep. */
    juce::Path tracePath (const std::vector<float>& values, juce::Rectangle<float> area, double seconds)
    {
        juce::Path path;

        for (size_t f = 0; f < values.size(); ++f)
        {
            // x is the middle of frame f on the longest session's scale, so frame 0 sits half a
            // frame in from the left edge.
            const auto x = area.getX() + (float) (((double) f + 0.5) * frameSeconds / seconds) * area.getWidth();
            const auto y = yOf (values[f], area);

            if (f == 0)
                path.startNewSubPath (x, y);
            else
                path.lineTo (x, y);
        }

        return path;
    }

    /** For a long session: per column, a stroke from the lowest to the highest value in it. */
    void drawEnvelope (juce::Graphics& g, const std::vector<GainPlotTrace::ValueSpan>& columns, juce::Rectangle<float> area, float thickness)
    {
        // jmax keeps the width finite when there are no columns.
        const auto columnWidth = area.getWidth() / (float) juce::jmax ((size_t) 1, columns.size());
        float previousY = 0.0f;

        for (size_t c = 0; c < columns.size(); ++c)
        {
            const auto x = area.getX() + ((float) c + 0.5f) * columnWidth;
            auto top = yOf (columns[c].highest, area), bottom = yOf (columns[c].lowest, area);

            // Join the columns, so a steady trace reads as a line.
            if (c > 0)
            {
                // Stretching each column to reach the previous column's midpoint leaves no gaps: a
                // column spanning y 100 to 102 after one centred at 110 is drawn from 100 to 110.
                top = juce::jmin (top, previousY);
                bottom = juce::jmax (bottom, previousY);
            }

            // The rectangle reaches half a thickness past each end, so a column whose lowest and
            // highest are equal still shows as a square dot.
            g.fillRect (x - thickness * 0.5f, top - thickness * 0.5f, thickness, bottom - top + thickness);
            previousY = (top + bottom) * 0.5f;
        }
    }

    void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& name,
                    const GainPlotTrace& trace, double seconds, double tickSpacing)
    {
        GainPlotParts::drawPanelGrid (g, area, seconds, tickSpacing);

        if (trace.isEnvelope())
        {
            g.setColour (GainPlotColours::level);
            drawEnvelope (g, trace.getLevelColumns(), area, 1.2f);
            g.setColour (GainPlotColours::gain);
            drawEnvelope (g, trace.getGainColumns(), area, 2.0f);
        }
        else
        {
            const auto& frames = trace.getFrames();
            g.setColour (GainPlotColours::level);
            g.strokePath (tracePath (frames.level, area, seconds), juce::PathStrokeType (1.2f));

            g.setColour (GainPlotColours::gain);
            g.strokePath (tracePath (frames.gain, area, seconds), juce::PathStrokeType (2.0f));
        }

        // Who talks: a band along the bottom, as dark as the share of the column's frames.
        if (const auto shares = trace.getTalkingShares(); ! shares.empty())
        {
            // The band covers only this trace's share of the plot's length: a trace half as long
            // as the longest one spreads its columns over half the width.
            const auto columnWidth = area.getWidth() * (float) (trace.getSeconds() / seconds) / (float) shares.size();
            const auto band = area.withTop (area.getBottom() - talkingBandHeight);

            for (size_t c = 0; c < shares.size(); ++c)
                if (shares[c] > 0.0f)
                {
                    g.setColour (GainPlotColours::talking.withMultipliedAlpha (shares[c]));
                    g.fillRect (band.getX() + (float) c * columnWidth, band.getY(), columnWidth, band.getHeight());
                }
        }

        GainPlotParts::drawPanelFrame (g, area, name);
    }
}

juce::Image drawGainPlot (const juce::StringArray& trackNames, const std::vector<GainPlotTrace>& traces)
{
    // At least one panel, as heightFor gives, even with no track names.
    const auto numTracks = juce::jmax (1, trackNames.size());
    juce::Image image (juce::Image::RGB, imageWidth, heightFor (numTracks), true);
    juce::Graphics g (image);
    g.fillAll (GainPlotColours::background);

    double seconds = 0.0;

    for (const auto& trace : traces)
        seconds = juce::jmax (seconds, trace.getSeconds());

    // At least one frame's length, so the tick spacing and every division by seconds never meet
    // zero.
    seconds = juce::jmax (seconds, frameSeconds);
    const auto tickSpacing = GainPlotParts::niceTickSpacing (seconds);

    GainPlotParts::drawTitleAndLegend (g, (float) imageWidth,
                                       std::any_of (traces.begin(), traces.end(), [] (const GainPlotTrace& trace) { return trace.hasTalking(); }));

    // Only tracks that have both a name and a trace get a panel.
    for (int t = 0; t < trackNames.size() && (size_t) t < traces.size(); ++t)
        drawPanel (g, plotArea (t), trackNames[t], traces[(size_t) t], seconds, tickSpacing);

    // Sub-second spacings get one decimal, so a spacing of 0.5 labels 0.0, 0.5, 1.0 and so on.
    GainPlotParts::drawTimeAxis (g, numTracks, (float) plotWidth, seconds, tickSpacing, tickSpacing < 1.0 ? 1 : 0);
    return image;
}

juce::Result writeGainPlot (const juce::File& file, const juce::StringArray& trackNames,
                            const std::vector<GainPlotTrace>& traces)
{
    const auto image = drawGainPlot (trackNames, traces);
    juce::FileOutputStream stream (file);

    if (! isOpenAndEmpty (stream))
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    juce::PNGImageFormat png;
    const auto written = png.writeImageToStream (image, stream);
    stream.flush();

    if (! written || ! stream.getStatus().wasOk())
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": the disk may be full or the file too large");

    return juce::Result::ok();
}

GainPlotTrace::GainPlotTrace (juce::int64 totalFrames)
    : numFrames (juce::jmax ((juce::int64) 1, totalFrames))
{
    // The choice is made once, from the expected count; isEnvelope() is true exactly when the
    // columns were sized here.
    if (numFrames > maxFramesDrawnOneByOne)
    {
        levelColumns.resize ((size_t) envelopeColumns);
        gainColumns.resize ((size_t) envelopeColumns);
    }
}

void GainPlotTrace::add (float level, float gain)
{
    if (! isEnvelope())
    {
        frames.level.push_back (level);
        frames.gain.push_back (gain);
        ++added;
        return;
    }

    // The column is the frame's share of the expected total: with 200000 expected frames and 1306
    // columns, frame 100000 lands in column 653; jmin keeps frames beyond the expected count in
    // the last column.
    const auto column = (size_t) juce::jmin ((juce::int64) envelopeColumns - 1, added++ * envelopeColumns / numFrames);
    levelColumns[column].include (level);
    gainColumns[column].include (gain);
}

void GainPlotTrace::addTalking (juce::int64 frame, bool talking)
{
    // The counters are allocated on the first mark, so hasTalking() stays false for a trace that
    // was never marked.
    if (markedFrames.empty())
    {
        markedFrames.assign ((size_t) envelopeColumns, 0);
        talkingFrames.assign ((size_t) envelopeColumns, 0);
    }

    // jlimit also sends negative frame numbers to the first column and frames past the expected
    // total to the last.
    const auto column = (size_t) juce::jlimit ((juce::int64) 0, (juce::int64) envelopeColumns - 1, frame * envelopeColumns / numFrames);
    ++markedFrames[column];
    talkingFrames[column] += talking ? 1 : 0;
}

std::vector<float> GainPlotTrace::getTalkingShares() const
{
    std::vector<float> shares;

    for (size_t c = 0; c < markedFrames.size(); ++c)
        shares.push_back (markedFrames[c] > 0 ? (float) talkingFrames[c] / (float) markedFrames[c] : 0.0f);

    return shares;
}

double GainPlotTrace::getSeconds() const noexcept
{
    // This counts the frames added, not the expected total, so a session that stopped early
    // reports its shorter length.
    return (double) added * frameSeconds;
}
