#pragma once

/**
    The K-weighting filter of loudness measurement for one channel: a high shelf (+4 dB above
    about 1.7 kHz, the head's effect) followed by a high pass (about 38 Hz). The coefficients are
    derived for the actual sample rate by the bilinear transform of the two analog prototypes
    (shelf: 1681.97 Hz, +4.0 dB, Q 0.7072; high pass: 38.135 Hz, Q 0.5003), which reproduces the
    tabulated 48 kHz coefficients and holds at other rates.
*/
class KWeighting
{
public:
    /** The two stages' coefficients at a sample rate: [0] the shelf, [1] the high pass (a0 is 1). */
    struct Coefficients
    {
        double b0[2], b1[2], b2[2], a1[2], a2[2];
    };

    static Coefficients coefficientsFor (double sampleRate) noexcept;

    explicit KWeighting (double sampleRate) noexcept;

    /** Filters one sample. */
    double process (double x) noexcept
    {
        // Direct form II for each stage, as the two sections are cascaded.
        const auto shelfState = x - c.a1[0] * s1[0] - c.a2[0] * s2[0];
        const auto shelfOut = c.b0[0] * shelfState + c.b1[0] * s1[0] + c.b2[0] * s2[0];
        s2[0] = s1[0];
        s1[0] = shelfState;

        const auto passState = shelfOut - c.a1[1] * s1[1] - c.a2[1] * s2[1];
        const auto out = c.b0[1] * passState + c.b1[1] * s1[1] + c.b2[1] * s2[1];
        s2[1] = s1[1];
        s1[1] = passState;
        return out;
    }

    /** Clears the filter's memory. */
    void reset() noexcept;

private:
    Coefficients c;
    double s1[2] {}, s2[2] {};
};
