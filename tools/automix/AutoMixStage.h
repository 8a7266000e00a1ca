#pragma once

#include "GainOpening.h"
#include "KeyExpansion.h"
#include "SpeechBandMeter.h"
#include "TalkerPath.h"

#include <measure/AppliedGainMeter.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <optional>
#include <vector>

/** Openings of a closed mic shorter than this are the pauses of another talker's turn, not a
    talker of its own, and dips of an open mic shorter than this are pauses inside its own
    talker's turn: --auto removes both.
*/
inline constexpr double autoShortestOpeningMs = 200.0, autoShortestDipMs = 200.0;

/** How far, within what the decision of who talks allows, the instances' gain shapes a mic
    whose talker's pattern stands out on it by standOutDb (0: not at all, the decision alone
    opens it; 1: fully).
*/
float instanceShaping (float standOutDb) noexcept;

/** The shortest opening of a mic that --auto keeps (ms). The short openings removed are the
    instances' chatter between another talker's syllables; where the decision of who talks runs
    and the instances shape the gain within it, an opening must pass both, and the short ones
    left are interjections: they are kept down to half autoShortestOpeningMs, as far as the
    instances shape the session's mics on average (a mic without a talker counting as not
    shaped). Without the decision, autoShortestOpeningMs.
*/
double autoShortestOpeningMsFor (const std::optional<TalkerModel>& talkers) noexcept;

/** What --auto puts around the instances, per track and for the session. */
struct AutoMixSettings
{
    /** Per track: the gain (dB) that levels its talker with the others before its instance hears it. */
    std::vector<float> trimsDb;

    /** How the instances hear the trimmed tracks. */
    KeyExpansion key;

    /** Per track: the Noise Floor (dB) and RMS Window (ms) its instance uses on its key. */
    std::vector<float> keyNoiseFloorsDb, rmsWindowsMs;

    /** How early a mic may open before its instance opened it (samples). */
    int lookAheadSamples = 0;

    /** Dips and openings of a mic's gain shorter than these are removed (samples; 0 keeps them all). */
    int shortestDipSamples = 0, shortestOpeningSamples = 0;

    /** Who talks in the session, learnt on the first pass; where it can be read, only the mics
        of those talking may open.
    */
    std::optional<TalkerModel> talkers;
};

/**
    What --auto does around the instances. Each instance hears its track's key (the track
    trimmed, then expanded as the KeyExpansion says), so that its decisions compare talkers at
    one level and with wide margins; what is written is the original track times the gain the
    instance chose (read as output over key), with that gain

    - made up: the participating tracks' gains rescaled so that their power sum is unity at
      every sample (a lone talker's mic at unity, two talkers sharing it), never above 1;
    - held while nobody talks: where every key is under its Noise Floor, the instances open all
      mics; the stage keeps each mic's last gain instead, so closed mics stay closed through
      the pauses of a talker's turn and the hiss and room tone do not pump;
    - where the talkers were learnt (TalkerModel), allowed open only on the mics of those who
      talk, as a path through the frames decides them from all mics at once (TalkerPath): a mic
      whose talker talks may open, every other closes, and while nobody talks the last
      talkers' mics stay open; the allowance moves in ramps, never a step. Within it the
      instances' gain shapes the mic as far as its talker stands out (fully in an ordinary
      room, not at all where every mic hears everyone), and as far as it does, the instances
      may also open a mic the decision closed where their gain says its talker clearly leads;
      two talkers heard together for a while each keep at least the share of one of two;
    - cleaned of short dips and short openings, and opened early (GainOpening).

    Every written sample is the original's times a gain in [0, 1], and the cleaned tracks stay
    aligned with the originals: the stage holds samples back until their gain is decided. Rounds
    go in with push() and aligned (original, cleaned, gain) samples come out with pull(), the rest
    after finish(). Memory is fixed by the block size and the windows.
*/
class AutoMixStage
{
public:
    /** The first numParticipating tracks share the make-up; the others (tracks no instance slot
        was left for) keep the gain their instance gave.
    */
    AutoMixStage (const juce::Array<int>& channelsPerTrack, const AutoMixSettings& settings,
                  int numParticipating, double sampleRate, int blockSize);

    /** Writes every track's key for its first numSamples: what its instance will process. */
    void makeKeys (const juce::Array<juce::AudioBuffer<float>*>& inputs,
                   const juce::Array<juce::AudioBuffer<float>*>& keys, int numSamples);

    /** Takes one round: the original blocks, their keys and what the instances made of those.
        At most blockSize samples, and no more than pull() has left room for.
    */
    void push (const juce::Array<juce::AudioBuffer<float>*>& inputs,
               const juce::Array<juce::AudioBuffer<float>*>& keys,
               const juce::Array<juce::AudioBuffer<float>*>& processed, int numSamples);

    /** The session has ended: the samples still held need no more look-ahead. */
    void finish();

    /** Whether the talker of track's mic talks in the session's 10 ms frame number frame, as the
        decision found; nothing where the decision does not run or the frame is no longer kept
        (the frames whose samples have not all been pulled yet are).
    */
    std::optional<bool> isTalking (juce::int64 frame, int track) const noexcept;

    /** Samples that pull() can hand out now. */
    int getNumReady() const noexcept;

    /** Hands out up to maxSamples aligned samples of every track: the original into inputs, the
        cleaned into cleaned (both with the track's channels) and the gain applied into gains
        (room for maxSamples per track). Returns how many.
    */
    int pull (const juce::Array<juce::AudioBuffer<float>*>& inputs,
              const juce::Array<juce::AudioBuffer<float>*>& cleaned,
              const std::vector<float*>& gains, int maxSamples);

private:
    struct Track
    {
        float trim = 1.0f;

        // The key: the trimmed track's short-term power, and what the key's level is measured against.
        double keyPower = 0.0;

        // The instance's own level detector, followed here to tell when it hears nothing.
        float detectorCoefficient = 0.0f, detectorPower = 0.0f, noiseFloorPower = 0.0f;

        AppliedGainMeter meter;           // the instance's gain, read as output over key
        std::vector<float> recentGains;   // the made-up gains of the last samples someone talked, as a ring

        juce::AudioBuffer<float> held;   // the original samples not yet handed out, as a ring
        std::vector<float> heldGains;    // their decided gains, as a ring
        std::vector<float> undecided;    // gains waiting for the talkers' decision, as a ring
        float allowance = 1.0f;          // how far the decision lets the mic open now
        float shaping = 1.0f;            // how far the instances' gain shapes it within that
        float instanceAllowance = 0.0f;  // how far the instances open it where the decision does not
        float unattributed = 0.0f;       // how far the instances may open it whatever the room (speech the path cannot name)
        float pairFloor = 0.0f;          // how far its talker's long overlap holds it up
        int framesHeardTogether = 0;     // frames the decision heard its talker with another, in the overlap now running
        bool allowed = true, togetherLongEnough = false;   // what the frame being applied says of it
    };

    std::vector<Track> tracks;
    int numParticipating;
    KeyExpansion key;
    double keyCoefficient, referencePower;

    /** Samples held per track: room for a round beyond the windows, a power of two so that a
        sample's place in the rings is its index masked.
    */
    int capacity;
    juce::int64 slotMask;
    juce::int64 pushed = 0, pulled = 0, decided = 0, talkingSamples = 0;
    std::vector<std::vector<float>> gains;

    // The decision of who talks: frames of the participating tracks' speech band, and the path.
    std::optional<SpeechBandMeter> bandMeter;
    std::optional<TalkerPath> path;
    std::vector<float> bandLevels;
    int frameLength = 1, inFrame = 0;
    float allowanceStep = 1.0f;
    juce::int64 framesDecided = 0;
    TalkersInFrame lastTalkers;
    std::vector<TalkersInFrame> recentDecisions;   // a ring of the last frames decided
    bool anyoneYet = false;

    void measureBands (const juce::Array<juce::AudioBuffer<float>*>& inputs, int numSamples);
    void endBandFrame();
    void applyDecision (const TalkersInFrame& talkers, juce::int64 end);
    /** Passes numSamples rows of openingRows to the openings; what they decide goes to the tracks' rings. */
    void passToOpenings (int numSamples) noexcept;
    void holdDecidedRow() noexcept;
    float rampTowards (float current, bool open) const noexcept;

    // Per sample of the round being pushed: whether anyone talks, the participating live
    // tracks' power sum, the make-up factor, and the sample's place in the rings of recent gains.
    std::vector<std::uint8_t> talkingAt;
    std::vector<double> livePowerSums;
    std::vector<float> makeUpFactors;
    std::vector<int> recentSlots;

    // Every track's gain curve cleaned side by side; a run of their gains on the way in, a
    // sample's gains of every track side by side, and a row that the openings decided.
    GainOpening openings;
    std::vector<float> openingRows, decidedRow;

    std::vector<float> keyFactors;   // a round's key gains of one track, less its trim

    // Per track, a round's key levels (trimmed power, then short-term power) and detector
    // powers (the key's mean square, then the detector's), with the filters' states.
    std::vector<double> keyPowerStorage, keyPowerStates;
    std::vector<double*> keyPowerRuns;
    std::vector<float> detectorStorage, detectorStates;
    std::vector<float*> detectorRuns;

    void applyKeyFactors (const double* keyPowers, int numSamples) noexcept;
    void findTalkers (const juce::Array<juce::AudioBuffer<float>*>& keys, int numSamples) noexcept;
    void makeUp (int numSamples) noexcept;
    void holdThroughPauses (int numSamples) noexcept;
};
