"""A test session recorded in a room: talkers seated around a table in a simulated shoebox room,
each with an omni mic 15 to 40 cm in front of them, every talker reaching every mic through the
room (their own mic included: its "direct" component is the talker's whole room response, early
reflections and reverb too), one talker leaving their seat and coming back during the session,
mics of different responses (a low cut on one, a presence rise on another), and room tone on
every mic. The preamps and their hiss or hum are the caller's.
"""

import numpy as np
from scipy.signal import butter, lfilter, oaconvolve, sosfilt

from shoebox_room import ShoeboxRoom, response_length, schroeder_rt60

MOUTH_HEIGHT = 1.2          # seated
MIC_BELOW_MOUTH = 0.1
POSITION_STEPS = 12         # responses along a moving talker's path
SEGMENT_HOP_SECONDS = 0.05  # overlapping segments of 0.1 s cross-fade between those responses


def place_talkers(rng, talkers, rate):
    """A room, and talkers around a table in it: their mouths, their mics, and one talker's trip
    away from the table (its displacement)."""
    radius = rng.uniform(0.7, 1.0) * max(1.0, talkers / 4)
    trip = rng.uniform(0.4, 1.0)
    needed = 2 * (radius + trip + 0.6)
    size = np.array([max(rng.uniform(5.0, 8.0), needed), max(rng.uniform(4.5, 6.5), needed), rng.uniform(2.6, 3.2)])
    rt60 = rng.uniform(0.2, 0.6)
    centre = size[:2] / 2 + rng.uniform(-0.3, 0.3, 2)

    angles = 2 * np.pi * np.arange(talkers) / talkers + rng.uniform(0, 2 * np.pi) + rng.uniform(-0.2, 0.2, talkers)
    outward = np.stack([np.cos(angles), np.sin(angles), np.zeros(talkers)], axis=1)
    mouths = np.column_stack([centre + radius * outward[:, :2], MOUTH_HEIGHT + rng.uniform(-0.05, 0.05, talkers)])

    distances = rng.uniform(0.15, 0.40, talkers)
    across = np.sqrt(distances ** 2 - MIC_BELOW_MOUTH ** 2)
    mics = mouths - across[:, None] * outward - np.array([0.0, 0.0, MIC_BELOW_MOUTH])

    mover = int(rng.integers(talkers))
    displacement = trip * outward[mover] + np.array([0.0, 0.0, rng.uniform(0.0, 0.4)])   # back, and maybe up
    return ShoeboxRoom(size, rt60, rate), mouths, mics, distances, mover, displacement


def trip_profile(rng, length, rate):
    """How far along its path the moving talker is, 0 (seated) to 1, at every segment boundary:
    two trips away and back, each move taking 2 to 4 s."""
    hop = int(SEGMENT_HOP_SECONDS * rate)
    times = np.arange(length // hop + 2) * hop / rate
    seconds = length / rate
    profile = np.zeros(len(times))

    for earliest, latest in ((0.1, 0.35), (0.55, 0.75)):
        leave = rng.uniform(earliest, latest) * seconds
        going, staying, returning = rng.uniform(2, 4), rng.uniform(5, 12), rng.uniform(2, 4)
        rise = np.clip((times - leave) / going, 0, 1)
        fall = np.clip((times - leave - going - staying) / returning, 0, 1)
        profile = np.maximum(profile, 0.5 - 0.5 * np.cos(np.pi * (rise - fall)))

    return profile


def segment_weights(profile, length, rate):
    """Per position step, where its weight is not zero (from a sample on) and the weight there:
    raised-cosine segments two hops long centred on each boundary, each weighted to the step
    nearest its boundary's position; over all steps they sum to one at every sample."""
    hop = int(SEGMENT_HOP_SECONDS * rate)
    steps = np.rint(profile * (POSITION_STEPS - 1)).astype(int)
    weights = {}

    for step in np.unique(steps):
        boundaries = np.flatnonzero(steps == step)
        start = max(0, (boundaries[0] - 1) * hop)
        end = min(length, (boundaries[-1] + 1) * hop)
        if start >= end:
            continue
        index = np.arange(start, end)
        segment = index // hop
        earlier = 0.5 + 0.5 * np.cos(np.pi * (index - segment * hop) / hop)
        weights[int(step)] = (start, earlier * (steps[segment] == step) + (1 - earlier) * (steps[segment + 1] == step))

    return weights


def convolve_into(target, signal, response):
    """Adds signal through response to target, computing only where the signal is not zero."""
    active = np.flatnonzero(signal)
    if not len(active):
        return
    start, end = active[0], active[-1] + 1
    out = oaconvolve(signal[start:end], response)[:len(target) - start]
    target[start:start + len(out)] += out


def mic_colours(rng, talkers, rate):
    """One mic with a low cut (second-order high-pass at 100 to 200 Hz), another with a presence
    rise (+4 to +7 dB at 3 to 5 kHz); the rest flat."""
    chosen = rng.permutation(talkers)
    low_cut, presence = int(chosen[0]), int(chosen[1])
    cutoff = rng.uniform(100, 200)
    high_pass = butter(2, cutoff, btype="highpass", fs=rate, output="sos")

    # A peaking biquad (the audio EQ cookbook's), Q 0.9.
    gain_db, centre = rng.uniform(4, 7), rng.uniform(3000, 5000)
    a = 10 ** (gain_db / 40)
    w0 = 2 * np.pi * centre / rate
    alpha = np.sin(w0) / (2 * 0.9)
    b_peak = [1 + alpha * a, -2 * np.cos(w0), 1 - alpha * a]
    a_peak = [1 + alpha / a, -2 * np.cos(w0), 1 - alpha / a]

    colours = [lambda x: x] * talkers
    colours[low_cut] = lambda x: sosfilt(high_pass, x)
    colours[presence] = lambda x: lfilter(b_peak, a_peak, x)
    return colours, f"low cut {cutoff:.0f} Hz on mic{low_cut + 1}, presence +{gain_db:.1f} dB on mic{presence + 1}"


def level_db(signal, mask):
    return 10 * np.log10(np.mean(signal[mask] ** 2) + 1e-30)


def record_in_room(rng, voice, talking, rate, room_tone, description):
    """Yields every mic's own talker and the others' bleed (both through the room and the mic)
    and its room tone through the mic, one mic at a time; when done, description (a list) holds
    a line on the room and what was measured in it.

    voice: each talker's dry speech (talkers x samples); talking: per talker, a mask of the
    samples inside their turns; room_tone(rng, length): a mic's room tone."""
    talkers, length = voice.shape
    room, mouths, mics, distances, mover, displacement = place_talkers(rng, talkers, rate)
    weights = segment_weights(trip_profile(rng, length, rate), length, rate)

    taps = response_length(room.rt60, rate, np.linalg.norm(room.size))
    tails = rng.standard_normal((talkers, talkers, taps))   # one late-reverb draw per path

    def path(talker, mic, step=0):
        mouth = mouths[talker] + displacement * step / (POSITION_STEPS - 1) if talker == mover else mouths[talker]
        return room.response(mouth, mics[mic], tails[talker, mic])

    colours, colour_text = mic_colours(rng, talkers, rate)
    margins, decays = [], []

    for mic in range(talkers):
        # The mic's sensitivity: its own talker, seated, at unit energy (about -20 dBFS RMS).
        sensitivity = 1.0 / np.sqrt(np.sum(path(mic, mic) ** 2))
        direct, bleed = np.zeros(length), np.zeros(length)
        others = []

        for talker in range(talkers):
            picked_up = np.zeros(length)
            if talker == mover:
                for step, (start, weight) in weights.items():
                    convolve_into(picked_up[start:], voice[talker, start:start + len(weight)] * weight,
                                  path(talker, mic, step) * sensitivity)
            else:
                response = path(talker, mic) * sensitivity
                convolve_into(picked_up, voice[talker], response)
                if talker != mic:
                    decays.append(schroeder_rt60(response, rate))
            picked_up = colours[mic](picked_up)

            if talker == mic:
                direct = picked_up
            else:
                bleed += picked_up
                if talking[talker].any():
                    others.append(level_db(picked_up, talking[talker]))

        if talking[mic].any():
            margins += [level_db(direct, talking[mic]) - other for other in others]
        yield direct, bleed, colours[mic](room_tone(rng, length))

    size = " x ".join(f"{side:.1f}" for side in room.size)
    margin_text = (f"talker over bleed {min(margins):.1f} to {max(margins):.1f} dB (median {np.median(margins):.1f})"
                   if margins else "no talker over bleed to measure")
    description.append(f"room {size} m, RT60 {room.rt60:.2f} s (Schroeder {np.median(decays) if decays else room.rt60:.2f} s), "
                       f"mics {100 * distances.min():.0f} to {100 * distances.max():.0f} cm from their talkers, {margin_text}, "
                       f"mic{mover + 1}'s talker moves {np.linalg.norm(displacement):.1f} m away and back twice, {colour_text}")
