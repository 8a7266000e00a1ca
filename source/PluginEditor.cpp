/*
 * Draws the plug-in's window: a rotary knob look, a three-column meter bar, and the editor that
 * arranges them with the title, instance and read-out labels. BleedMeterBar polls the processor's
 * atomic display values every 33 ms, smooths them, tracks a held peak and repaints. The editor's
 * own 100 ms timer refreshes the text read-outs and the instance count from SharedBleedManager.
 * The six knobs come from getKnobs(), which pairs each parameter ID with its slider, caption and
 * attachment. Construction, layout and teardown all loop over that one list.
 */
#include "PluginEditor.h"
#include "SharedBleedManager.h"

#include <cmath>

//==============================================================================
namespace
{
    // Alpha bytes of the translucent variants: 0.8, 0.7, 0.6 and 0.3 of full opacity.
    constexpr juce::uint8 alpha80 = 0xCC;
    constexpr juce::uint8 alpha70 = 0xB2;
    constexpr juce::uint8 alpha60 = 0x99;
    constexpr juce::uint8 alpha30 = 0x4C;

    /** The maker's name as the window spells it (hosts list the vendor without the space). */
    constexpr const char* makerName = "Velmora Audio";

    /** The footer: "v1.0  |  Velmora Audio", the plug-in's major and minor version and its maker. */
    const juce::String& getVersionLine()
    {
        // The major version is the top byte of the version code and the minor version the next
        // one, so 0x010200 gives "v1.2".
        static const juce::String line = "v" + juce::String (JucePlugin_VersionCode >> 16) + "."
                                       + juce::String ((JucePlugin_VersionCode >> 8) & 0xff) + "  |  " + makerName;
        return line;
    }

    // The arcs are drawn 3 px wide and the pointer 1.5 px wide, both with rounded ends.
    const juce::PathStrokeType knobStroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType pointerStroke (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    /** One step of a glide towards a target. Once the step is too small to change a float,
        the value lands on the target instead of stalling a few ulps short of it, so a steady
        read-out is shown exactly (-30 dB fills exactly half the column).
    */
    float glide (float current, float target, float k) noexcept
    {
        // With k = 0.4, current 0 and target 1, the next value is 0.4. The step keeps shrinking
        // until next == current, and then the target itself is returned.
        const auto next = current + k * (target - current);
        return next == current ? target : next;
    }

    /** Moves a displayed value towards its target: quickly when it rises, slowly otherwise. */
    float approach (float current, float target) noexcept
    {
        // The fast rise of 0.4 and the slow fall of 0.06 per tick make the meters jump up and sink
        // gently.
        return glide (current, target, current < target ? 0.4f : 0.06f);
    }

    /** The gain read-out: "-inf dB" within 1 dB of the meters' floor, "0.0 dB" within 0.1 dB of unity.
        Compared in float, so that a published -0.1f reads "0.0 dB" as it should.
    */
    juce::String gainReadoutText (float gainDb)
    {
        return gainDb <= meterFloorDb + 1.0f ? juce::String ("-inf dB")
             : gainDb >= -0.1f               ? juce::String ("0.0 dB")
                                             : juce::String ((double) gainDb, 1) + " dB";
    }

    /** The noise-floor read-out: "NF: < -80 dB" within 1 dB of the lowest Noise Floor. */
    juce::String noiseFloorReadoutText (float thresholdDb)
    {
        // The lowest value is the threshold parameter's minimum, rounded to a whole number of dB
        // for the label.
        const auto lowestDb = getParameterDefinition (ParameterIDs::threshold).minimum;

        return thresholdDb <= lowestDb + 1.0f ? "NF: < " + juce::String (juce::roundToInt (lowestDb)) + " dB"
                                              : "NF: " + juce::String ((double) thresholdDb, 1) + " dB";
    }

    /** Where a dB value sits on a meter column: 0 at the floor and below, 1 at 0 dB and above. */
    float meterProportion (float db) noexcept
    {
        // Computes (db - floor) / -floor. For a floor of -60 dB, -30 dB gives 30 / 60 = 0.5.
        return juce::jlimit (0.0f, 1.0f, (db - meterFloorDb) / -meterFloorDb);
    }

    /** One meter column: its empty track, then a translucent fill of the given height rising
        from the track's bottom, or hanging from its top.
    */
    void drawMeterColumn (juce::Graphics& g, juce::Rectangle<float> track, float fillHeight,
                          juce::Colour fillColour, bool hangsFromTop)
    {
        g.setColour (BColors::meterBg);
        g.fillRoundedRectangle (track, 3.0f);

        if (fillHeight > 0.0f)
        {
            // A hanging fill starts at the track's top. A rising fill starts fillHeight above its
            // bottom.
            const auto top = hangsFromTop ? track.getY() : track.getBottom() - fillHeight;
            g.setColour (fillColour.withAlpha (alpha70));
            g.fillRoundedRectangle ({ track.getX(), top, track.getWidth(), fillHeight }, 3.0f);
        }
    }
}

//==============================================================================
BleedSliderLookAndFeel::BleedSliderLookAndFeel()
{
    // These are the default text-box colours for sliders that use this look and feel.
    setColour (juce::Slider::textBoxTextColourId,       BColors::textBright);
    setColour (juce::Slider::textBoxBackgroundColourId, BColors::valueBg);
    setColour (juce::Slider::textBoxOutlineColourId,    BColors::valueBorder);
}

BleedSliderLookAndFeel::~BleedSliderLookAndFeel() = default;

void BleedSliderLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The knob is inset by 6 px on every side, and the size is clamped so a tiny slider gets zero,
    // not a negative box.
    const auto left = (float) x + 6.0f;
    const auto top = (float) y + 6.0f;
    const auto bw = juce::jmax (0.0f, (float) width - 12.0f);
    const auto bh = juce::jmax (0.0f, (float) height - 12.0f);

    const auto radius = juce::jmin (bw, bh) * 0.5f;
    const auto cx = left + bw * 0.5f;
    const auto cy = top + bh * 0.5f;

    // Below these sizes the arc or the pointer would turn inside out: clamp them at zero.
    const auto arcRadius = juce::jmax (0.0f, radius - 2.0f);
    const auto pointerLength = juce::jmax (0.0f, radius - 8.0f);

    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (BColors::knobTrack);
    g.strokePath (track, knobStroke);

    const auto fillColour = slider.findColour (juce::Slider::rotarySliderFillColourId, false);
    // sliderPos runs from 0 to 1 along the rotary span, so 0.5 puts the value arc's end halfway
    // between the start and end angles.
    const auto toAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, toAngle, true);
    g.setColour (fillColour);
    g.strokePath (valueArc, knobStroke);

    g.setColour (BColors::textBright);
    g.fillEllipse (cx - 3.0f, cy - 3.0f, 6.0f, 6.0f);

    // Rotary angles count clockwise from 12 o'clock, while cos/sin count from 3 o'clock.
    // Subtracting π/2 makes angle 0 point straight up, giving cos = 0 and sin = -1.
    const auto pointerAngle = toAngle - juce::MathConstants<float>::halfPi;
    juce::Path pointer;
    pointer.startNewSubPath (cx, cy);
    pointer.lineTo (cx + pointerLength * std::cos (pointerAngle), cy + pointerLength * std::sin (pointerAngle));
    g.setColour (BColors::textBright.withAlpha (alpha80));
    g.strokePath (pointer, pointerStroke);
}

//==============================================================================
BleedMeterBar::BleedMeterBar (ZIDodavAzaviduroProcessor& p)
    : processorRef (p)
{
    // Polls at about 30 Hz.
    startTimer (33);
}

BleedMeterBar::~BleedMeterBar()
{
    stopTimer();
}

float BleedMeterBar::levelToProportion (float level) noexcept
{
    // gainToDecibels() maps a level of 0 to the floor, so silence gives proportion 0.
    return meterProportion (juce::Decibels::gainToDecibels (level, meterFloorDb));
}

void BleedMeterBar::timerCallback()
{
    // Each value is read on its own for display. Relaxed loads need no ordering between them.
    const auto level = processorRef.displayLevel.load (std::memory_order_relaxed);
    const auto gain = processorRef.displayGain.load (std::memory_order_relaxed);
    const auto thresholdDb = processorRef.displayThresholdDb.load (std::memory_order_relaxed);

    smoothedLevel = approach (smoothedLevel, level);
    smoothedGain = approach (smoothedGain, gain);
    // The threshold marker glides at 0.1 in both directions.
    smoothedThresholdDb = glide (smoothedThresholdDb, thresholdDb, 0.1f);

    // A new peak resets the hold count. After the hold runs out, the peak decays by 5% per tick
    // until the level overtakes it again.
    if (smoothedLevel > peakLevel)
    {
        peakLevel = smoothedLevel;
        peakHoldTicks = peakHoldTickCount;
    }
    else if (peakHoldTicks > 0)
    {
        --peakHoldTicks;
    }
    else
    {
        peakLevel *= 0.95f;
    }

    repaint();
}

void BleedMeterBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (BColors::panelBg);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (BColors::panelBorder);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 6.0f, 0.5f);

    // The inner area leaves 14 px at each side, and each column takes a third of what is left.
    const auto innerWidth = juce::jmax (0.0f, w - 28.0f);
    const auto innerHeight = juce::jmax (0.0f, h - 20.0f);
    const auto colW = innerWidth / 3.0f;
    const auto meterTop = 26.0f;
    // The meter height is the inner height less 18 px, and never negative.
    const auto mh = juce::jmax (0.0f, juce::jmax (0.0f, innerHeight - 16.0f) - 2.0f);
    const auto bottom = meterTop + mh;
    const auto meterWidth = 50.0f;

    // Centres each 50 px column in its third, offset by the 14 px margin.
    const auto columnLeft = [colW] (int i) { return 14.0f + (float) i * colW + (colW - 50.0f) / 2.0f; };
    // Heights are cut to whole pixels, so with mh = 100 a proportion of 0.555 fills 55 px.
    const auto fillHeight = [mh] (float proportion) { return (float) (int) (mh * proportion); };

    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.setColour (BColors::textDim);
    const char* captions[] = { "INPUT", "GAIN", "GR" };

    for (int i = 0; i < 3; ++i)
        g.drawText (captions[i], juce::Rectangle<int> ((int) (14.0f + (float) i * colW), 10, (int) colW, 14),
                    juce::Justification::centred, true);

    const auto column = [&] (int i) { return juce::Rectangle<float> (columnLeft (i), meterTop, meterWidth, mh); };

    // INPUT, coloured by loudness, with its noise-floor marker and peak line
    const auto x0 = columnLeft (0);
    const auto n = levelToProportion (smoothedLevel);
    // Below 0.7 of the column the input is green, up to 0.9 warm, and above that red.
    const auto levelColour = n < 0.7f ? BColors::accentGreen
                           : n < 0.9f ? BColors::accentWarm
                                      : BColors::accentRed;
    drawMeterColumn (g, column (0), fillHeight (n), levelColour, false);

    const auto t = meterProportion (smoothedThresholdDb);

    // Markers under 1% of the column are not drawn, so a threshold or peak at the floor leaves no
    // line at the bottom.
    if (t > 0.01f)
    {
        g.setColour (BColors::accentCyan.withAlpha (alpha70));
        // The 1.5 px line is centred on the threshold's height.
        g.fillRect (juce::Rectangle<float> (x0 + 1.0f, bottom - t * mh - 0.5f, 48.0f, 1.5f));
    }

    const auto p = levelToProportion (peakLevel);

    if (p > 0.01f)
    {
        g.setColour (BColors::textBright.withAlpha (alpha60));
        g.fillRect (juce::Rectangle<float> (x0 + 1.0f, bottom - p * mh, 48.0f, 1.0f));
    }

    // GAIN, from the bottom; GR, hanging from the top
    drawMeterColumn (g, column (1), fillHeight (juce::jlimit (0.0f, 1.0f, smoothedGain)), BColors::accent, false);
    drawMeterColumn (g, column (2), fillHeight (juce::jlimit (0.0f, 1.0f, 1.0f - smoothedGain)), BColors::accentWarm, true);
}

//==============================================================================
ZIDodavAzaviduroEditor::ZIDodavAzaviduroEditor (ZIDodavAzaviduroProcessor& p)
    : AudioProcessorEditor (p), processorRef (p), meterBar (p)
{
    // The children use knobLookAndFeel through the editor. The destructor clears it before the
    // member is destroyed.
    setLookAndFeel (&knobLookAndFeel);

    const auto setupLabel = [this] (juce::Label& label, const juce::String& text, juce::Font font, juce::Colour colour)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);
    };

    // The labels show the default Noise Floor and unity gain until the first timer tick replaces
    // them.
    const auto defaultNoiseFloorDb = getParameterDefinition (ParameterIDs::threshold).defaultValue;

    setupLabel (titleLabel,        JucePlugin_Name,                             juce::Font (22.0f, juce::Font::bold),  BColors::textBright);
    setupLabel (instanceLabel,     {},                                          juce::Font (12.0f, juce::Font::plain), BColors::textDim);
    setupLabel (gainReadout,       gainReadoutText (0.0f),                      juce::Font (15.0f, juce::Font::bold),  BColors::accentWarm);
    setupLabel (noiseFloorReadout, noiseFloorReadoutText (defaultNoiseFloorDb), juce::Font (12.0f, juce::Font::plain), BColors::accentCyan);

    addAndMakeVisible (meterBar);

    for (auto& knob : getKnobs())
    {
        const auto& definition = getParameterDefinition (knob.parameterID);

        knob.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 68, 18);
        knob.slider.setColour (juce::Slider::rotarySliderFillColourId,  getKnobColour (definition.knobColour));
        knob.slider.setColour (juce::Slider::textBoxTextColourId,       BColors::textBright);
        knob.slider.setColour (juce::Slider::textBoxBackgroundColourId, BColors::valueBg);
        knob.slider.setColour (juce::Slider::textBoxOutlineColourId,    BColors::valueBorder);
        knob.slider.setColour (juce::Slider::textBoxHighlightColourId,  BColors::accentCyan.withAlpha (alpha30));
        addAndMakeVisible (knob.slider);

        knob.caption.setText (definition.knobCaption, juce::dontSendNotification);
        knob.caption.setJustificationType (juce::Justification::centred);
        knob.caption.setColour (juce::Label::textColourId, BColors::textDim);
        knob.caption.setFont (juce::Font (12.0f, juce::Font::plain));
        addAndMakeVisible (knob.caption);

        // The attachment is made last, after the slider's style and colours are set, and it takes
        // its parameter from the processor's parameter tree.
        knob.attachment = std::make_unique<SliderAttachment> (processorRef.parameters, knob.parameterID, knob.slider);
    }

    // The labels refresh every 100 ms.
    startTimer (100);
    setSize (380, 620);
}

ZIDodavAzaviduroEditor::~ZIDodavAzaviduroEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

//==============================================================================
void ZIDodavAzaviduroEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // The background is a vertical gradient across the whole height.
    g.setGradientFill (juce::ColourGradient (BColors::bg, 0.0f, 0.0f, BColors::bgBottom, 0.0f, h, false));
    g.fillAll();

    g.setColour (BColors::accentCyan.withAlpha (alpha60));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, 3.0f));

    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.setColour (BColors::accentCyan);
    g.drawText (makerName, juce::Rectangle<float> (14.0f, 6.0f, 120.0f, 16.0f),
                juce::Justification::centredLeft, true);

    // The separator is drawn only when the window is wider than 40 px, so its width w - 40 stays
    // positive.
    if (w - 20.0f > 20.0f)
    {
        g.setColour (BColors::panelBorder);
        g.fillRect (juce::Rectangle<float> (20.0f, 58.0f, w - 40.0f, 1.0f));
    }

    // Re-sizing the current font keeps it bold.
    g.setColour (BColors::textVeryDim);
    g.setFont (9.0f);
    // The version line sits right-aligned in the bottom 14 px.
    g.drawText (getVersionLine(), juce::Rectangle<float> (8.0f, h - 14.0f, juce::jmax (0.0f, w - 16.0f), 14.0f),
                juce::Justification::centredRight, true);
}

void ZIDodavAzaviduroEditor::resized()
{
    auto area = getLocalBounds();

    // The top 22 px are left to the maker's name that paint() draws.
    area.removeFromTop (22);
    titleLabel.setBounds (area.removeFromTop (26));
    instanceLabel.setBounds (area.removeFromTop (16));
    area.removeFromTop (4);
    // The meter bar is 150 px tall and inset by 30 px on both sides.
    meterBar.setBounds (area.removeFromTop (150).reduced (30, 0));

    auto readoutRow = area.removeFromTop (18);
    // The gain read-out takes the left half of its row and the noise floor the rest.
    gainReadout.setBounds (readoutRow.removeFromLeft (getWidth() / 2));
    noiseFloorReadout.setBounds (readoutRow);

    area.removeFromTop (8);

    // Two rows of three: each cell is a caption over its knob; the last column takes what is left.
    const auto columnWidth = getWidth() / 3;
    const auto knobs = getKnobs();
    auto row = area.removeFromTop (100);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        // The fourth knob starts the second row, 12 px below the first.
        if (i == 3)
        {
            area.removeFromTop (12);
            row = area.removeFromTop (100);
        }

        // The third cell takes the remainder of the row, so at 380 px the cells are 126, 126 and
        // 128 px wide.
        auto cell = i % 3 < 2 ? row.removeFromLeft (columnWidth) : row;
        knobs[i].caption.setBounds (cell.removeFromTop (16));
        knobs[i].slider.setBounds (cell);
    }
}

std::array<ZIDodavAzaviduroEditor::Knob, 6> ZIDodavAzaviduroEditor::getKnobs() noexcept
{
    // The order here is the layout order: the first three knobs form the top row and the last
    // three the bottom.
    return { { { ParameterIDs::rmsWindow,   rmsWindowSlider,   rmsWindowLabel,   rmsWindowAttachment },
               { ParameterIDs::bleedReject, bleedRejectSlider, bleedRejectLabel, bleedRejectAttachment },
               { ParameterIDs::threshold,   thresholdSlider,   thresholdLabel,   thresholdAttachment },
               { ParameterIDs::smoothing,   smoothingSlider,   smoothingLabel,   smoothingAttachment },
               { ParameterIDs::weight,      weightSlider,      weightLabel,      weightAttachment },
               { ParameterIDs::maxAtten,    maxAttenSlider,    maxAttenLabel,    maxAttenAttachment } } };
}

//==============================================================================
void ZIDodavAzaviduroEditor::timerCallback()
{
    const auto slot = processorRef.slotIndex;
    const auto activeCount = SharedBleedManager::getInstance().getActiveCount();
    // Slots count from 0 and the label from 1, so slot 0 reads "Instance #1".
    instanceLabel.setText ("Instance #" + juce::String (slot + 1) + "  |  " + juce::String (activeCount) + " active",
                           juce::dontSendNotification);

    gainReadout.setText (gainReadoutText (processorRef.displayGainDb.load (std::memory_order_relaxed)),
                         juce::dontSendNotification);
    noiseFloorReadout.setText (noiseFloorReadoutText (processorRef.displayThresholdDb.load (std::memory_order_relaxed)),
                               juce::dontSendNotification);
}
