/*
 * Gives the window the plug-in's look: it starts from JUCE's dark colour scheme, puts the
 * palette's colours into its UI slots, then sets colour IDs for single kinds of widget on top.
 * drawPanel is a static helper that components call from their own paint to draw a titled group.
 */
#include "StudioLook.h"

#include <HestrelPalette.h>

StudioLook::StudioLook()
{
    // Starting from the dark scheme keeps every slot that is not overridden dark as well.
    auto scheme = juce::LookAndFeel_V4::getDarkColourScheme();
    scheme.setUIColour (ColourScheme::windowBackground, BColors::bg);
    scheme.setUIColour (ColourScheme::widgetBackground, BColors::valueBg);
    scheme.setUIColour (ColourScheme::menuBackground, BColors::panelBg);
    scheme.setUIColour (ColourScheme::outline, BColors::valueBorder);
    scheme.setUIColour (ColourScheme::defaultText, BColors::textBright);
    scheme.setUIColour (ColourScheme::defaultFill, BColors::accentCyan);
    scheme.setUIColour (ColourScheme::highlightedText, BColors::textBright);
    scheme.setUIColour (ColourScheme::highlightedFill, BColors::accentCyan.withAlpha (0.3f));
    scheme.setUIColour (ColourScheme::menuText, BColors::textBright);
    setColourScheme (scheme);

    // These come after setColourScheme, which sets the widget colours from the scheme and would
    // overwrite any colours set earlier.
    setColour (juce::TextButton::buttonColourId, BColors::valueBg);
    setColour (juce::TextButton::buttonOnColourId, BColors::accentCyan.withAlpha (0.4f));
    setColour (juce::TextButton::textColourOffId, BColors::textBright);
    setColour (juce::ToggleButton::tickColourId, BColors::accentCyan);
    setColour (juce::ToggleButton::textColourId, BColors::textBright);
    setColour (juce::Label::textColourId, BColors::textBright);
    setColour (juce::TextEditor::backgroundColourId, BColors::valueBg);
    setColour (juce::TextEditor::outlineColourId, BColors::valueBorder);
    setColour (juce::TextEditor::focusedOutlineColourId, BColors::accentCyan);
    setColour (juce::ComboBox::backgroundColourId, BColors::valueBg);
    setColour (juce::ComboBox::outlineColourId, BColors::valueBorder);
    setColour (juce::ComboBox::focusedOutlineColourId, BColors::accentCyan);
    setColour (juce::ProgressBar::backgroundColourId, BColors::meterBg);
    // Progress bars use the general accent rather than cyan.
    setColour (juce::ProgressBar::foregroundColourId, BColors::accent);
    setColour (juce::ListBox::backgroundColourId, BColors::panelBg);
    setColour (juce::ListBox::outlineColourId, BColors::panelBorder);
    setColour (juce::ScrollBar::thumbColourId, BColors::textVeryDim);
    setColour (juce::Slider::thumbColourId, BColors::accentCyan);
    setColour (juce::Slider::trackColourId, BColors::knobTrack);
}

void StudioLook::drawPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    g.setColour (BColors::panelBg);
    g.fillRoundedRectangle (area.toFloat(), 6.0f);
    g.setColour (BColors::panelBorder);
    // Reduced by half a pixel so the 1-pixel outline falls on whole pixels inside the area.
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 6.0f, 1.0f);
    g.setColour (BColors::accentCyan);
    g.setFont (headingFont());
    // The title takes the top 18 pixels inside 10 and 6 pixel margins, so controls drawn on the
    // panel should leave that strip free.
    g.drawText (title, area.reduced (10, 6).removeFromTop (18), juce::Justification::centredLeft);
}
