"""A test session recorded in a room: talkers seated around a table in a simulated shoebox room,
each with an omni mic in front of them, every talker reaching every mic through the room (their
own mic included: its "direct" component is the talker's whole room response, early reflections
and reverb too), one talker leaving their seat and coming back during the session, mics of
different responses (a low cut on one, a presence rise on another), and room tone on every mic.
The preamps and their hiss or hum are the caller's.

Two kinds of room: a meeting room (RT60 0.2 to 0.6 s, mics 15 to 40 cm from their talkers),
whatever margins over the bleed its layout gives; and a larger, livelier room (RT60 0.5 to 0.8 s,
mics 35 to 50 cm away) laid out again until each talker's own mic stands only 2 to 7 dB above
every other talker, as predicted from the responses, with the talkers' levels evened to get there.
"""

from collections import namedtuple

import numpy as np
from scipy.signal import butter, lfilter, oaconvolve, sosfilt

from shoebox_room import ShoeboxRoom, response_length, schroeder_rt60

MOUTH_HEIGHT = 1.2          # seated
MIC_BELOW_MOUTH = 0.1
POSITION_STEPS = 12         # responses along a moving talker's path
SEGMENT_HOP_SECONDS = 0.05  # overlapping segments of 0.1 s cross-fade between those responses
LAYOUT_TRIES = 60           # layouts tried for a room with margins to meet
SPECTRUM_SIZE = 1 << 16     # rfft size of the margins' prediction, longer than any response

RoomKind = namedtuple("RoomKind", "length width height rt60 mic_distance table_radius margins")
RoomKind.__doc__ = """The ranges a kind of room draws from: its sides, its RT60, the mics' distance
from their talkers and the table's radius for up to four talkers (m, s); margins, the range (dB)
its layouts' predicted talker-over-bleed margins must fall in, or None."""

MEETING_ROOM = RoomKind((5.0, 8.0), (4.5, 6.5), (2.6, 3.2), (0.2, 0.6), (0.15, 0.40), (0.7, 1.0), None)
# 2 to 7 dB, with 0.3 dB to spare for the prediction's error (within 0.2 dB of the measured margins).
LIVE_ROOM = RoomKind((7.0, 10.0), (5.5, 8.0), (2.8, 3.4), (0.5, 0.8), (0.35, 0.50), (0.6, 0.8), (2.3, 6.7))


def place_talkers(rng, talkers, rate, kind):
    """A room, and talkers around a table in it: their mouths, their mics, and one talker's trip
    away from the table (its displacement)."""
    radius = rng.uniform(*kind.table_radius) * max(1.0, talkers / 4)
    trip = rng.uniform(0.4, 1.0)
    needed = 2 * (radius + trip + 0.6)
    size = np.array([max(rng.uniform(*kind.length), needed), max(rng.uniform(*kind.width), needed), rng.uniform(*kind.height)])
    rt60 = rng.uniform(*kind.rt60)
    centre = size[:2] / 2 + rng.uniform(-0.3, 0.3, 2)

    angles = 2 * np.pi * np.arange(talkers) / talkers + rng.uniform(0, 2 * np.pi) + rng.uniform(-0.2, 0.2, talkers)
    outward = np.stack([np.cos(angles), np.sin(angles), np.zeros(talkers)], axis=1)
    mouths = np.column_stack([centre + radius * outward[:, :2], MOUTH_HEIGHT + rng.uniform(-0.05, 0.05, talkers)])

    distances = rng.uniform(*kind.mic_distance, talkers)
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


RoomLayout = namedtuple("RoomLayout", "room mouths mics distances mover displacement weights tails colours talker_gains_db predicted_db")
RoomLayout.__doc__ = """A room and everyone's place in it (place_talkers' values), the moving talker's
segment weights, one late-reverb draw per path (talkers x mics x taps), the mics' colours
(mic_colours' values, or None to draw them when recording), the gain on each talker's voice (dB)
and, for a room with margins to meet, each talker's level at each mic predicted from the
responses (talkers x mics, dB; None otherwise)."""


def talker_path(room, mouths, mics, mover, displacement, tails, talker, mic, step=0):
    """The response from a talker's mouth to a mic, the moving talker at a step along their path."""
    mouth = mouths[talker] + displacement * step / (POSITION_STEPS - 1) if talker == mover else mouths[talker]
    return room.response(mouth, mics[mic], tails[talker, mic])


def power_spectrum(signal):
    """The mean power of a signal per bin of an rfft of SPECTRUM_SIZE, over segments of that size
    (the last one zero-padded): the signal's mean square through a filter is, within a constant,
    the sum over the bins of this times the filter's power response."""
    segments = np.concatenate([signal, np.zeros(-len(signal) % SPECTRUM_SIZE)]).reshape(-1, SPECTRUM_SIZE)
    return np.sum(np.abs(np.fft.rfft(segments, axis=1)) ** 2, axis=0) / max(len(signal), 1)


def power_response(response):
    return np.abs(np.fft.rfft(response, SPECTRUM_SIZE)) ** 2


def speech_shares(voice, talking, weights):
    """How a moving talker's speech energy over their turns divides between the steps of their
    trip (segment_weights' weights), steps with under 1 % of it left out."""
    shares = {step: np.sum((voice[start:start + len(weight)] * weight)[talking[start:start + len(weight)]] ** 2)
              for step, (start, weight) in weights.items()}
    total = sum(shares.values())
    if total <= 0:
        return {0: 1.0}
    return {step: share / total for step, share in shares.items() if share >= 0.01 * total}


def predicted_margins(levels_db):
    """Each mic's own talker over each other talker, from their levels at the mics (talkers x mics)."""
    talkers = len(levels_db)
    return np.array([levels_db[mic, mic] - levels_db[talker, mic] for mic in range(talkers) for talker in range(talkers) if talker != mic])


def evening_gains(levels_db, target_db):
    """Gains on the talkers' voices (dB, summing to about zero) that bring every margin nearest to
    target_db in the least-squares sense: a talker's gain raises their mic's margins and lowers
    every other mic's margin over them. Clipped to 4 dB either way."""
    talkers = len(levels_db)
    rows, misses = [], []
    for mic in range(talkers):
        for talker in range(talkers):
            if talker != mic:
                row = np.zeros(talkers)
                row[mic], row[talker] = 1.0, -1.0
                rows.append(row)
                misses.append(target_db - (levels_db[mic, mic] - levels_db[talker, mic]))
    # A light ridge picks the solution that sums to zero; the margins are the same for any offset.
    system = np.vstack(rows + [0.3 * np.eye(talkers)])
    gains, *_ = np.linalg.lstsq(system, np.concatenate([misses, np.zeros(talkers)]), rcond=None)
    return np.clip(gains, -4.0, 4.0)


def lay_out_room(rng, voice, talking, rate, kind):
    """The room and its talkers, of the given kind (a RoomKind). A kind with margins to meet is laid
    out up to LAYOUT_TRIES times, the talkers' levels evened each time, and the first layout whose
    predicted margins all fall in its range is kept (the nearest one if none does). The prediction
    takes each talker's speech spectrum over their turns through the power response of each path
    and mic colour, the moving talker's paths weighted by how much of their speech each step of
    their trip carries.

    voice: each talker's dry speech (talkers x samples); talking: per talker, a mask of the
    samples inside their turns."""
    talkers, length = voice.shape

    if kind.margins is None:
        placed = place_talkers(rng, talkers, rate, kind)
        weights = segment_weights(trip_profile(rng, length, rate), length, rate)
        taps = response_length(placed[0].rt60, rate, np.linalg.norm(placed[0].size))
        tails = rng.standard_normal((talkers, talkers, taps))   # one late-reverb draw per path
        return RoomLayout(*placed, weights, tails, None, np.zeros(talkers), None)

    weights = segment_weights(trip_profile(rng, length, rate), length, rate)
    colours = mic_colours(rng, talkers, rate)
    colour_powers = [power_response(colour(np.eye(1, SPECTRUM_SIZE)[0])) for colour in colours[0]]
    spectra = [power_spectrum(voice[t, talking[t]]) for t in range(talkers)]
    low, high = kind.margins
    trip_shares = {}
    best = None

    for _ in range(LAYOUT_TRIES):
        placed = place_talkers(rng, talkers, rate, kind)
        room, mouths, mics, _, mover, displacement = placed
        tails = rng.standard_normal((talkers, talkers, response_length(room.rt60, rate, np.linalg.norm(room.size))))

        def power_at(talker, mic, step):
            return power_response(talker_path(room, mouths, mics, mover, displacement, tails, talker, mic, step))

        if mover not in trip_shares:
            trip_shares[mover] = speech_shares(voice[mover], talking[mover], weights)
        shares = trip_shares[mover]

        heard_db = np.zeros((talkers, talkers))
        for mic in range(talkers):
            # Each mic's sensitivity puts its own talker, seated, at unit energy.
            own = np.sum(talker_path(room, mouths, mics, mover, displacement, tails, mic, mic) ** 2)
            for talker in range(talkers):
                power = sum(share * np.sum(spectra[talker] * colour_powers[mic] * power_at(talker, mic, step))
                            for step, share in (shares.items() if talker == mover else [(0, 1.0)]))
                heard_db[talker, mic] = 10 * np.log10(power / own + 1e-30)

        gains_db = evening_gains(heard_db, (low + high) / 2)
        levels_db = heard_db + gains_db[:, None]
        margins = predicted_margins(levels_db)
        miss = max(low - margins.min(), margins.max() - high, 0.0)
        if best is None or miss < best[0]:
            best = (miss, placed, tails, gains_db, levels_db)
        if miss == 0.0:
            break

    _, placed, tails, gains_db, levels_db = best
    return RoomLayout(*placed, weights, tails, colours, gains_db, levels_db)


def record_in_room(rng, voice, talking, rate, room_tone, description, layout):
    """Yields every mic's own talker and the others' bleed (both through the room and the mic),
    its room tone through the mic, and how loud each talker's pick-up on it is over their turns
    (dB per talker, -inf for one without turns), one mic at a time; when done, description (a
    list) holds a line on the room and what was measured in it.

    voice: each talker's dry speech (talkers x samples); talking: per talker, a mask of the
    samples inside their turns; room_tone(rng, length): a mic's room tone; layout: lay_out_room's."""
    talkers, length = voice.shape
    room, mouths, mics, distances, mover, displacement, weights, tails = layout[:8]
    if layout.talker_gains_db.any():
        voice = voice * 10 ** (layout.talker_gains_db[:, None] / 20)

    def path(talker, mic, step=0):
        return talker_path(room, mouths, mics, mover, displacement, tails, talker, mic, step)

    colours, colour_text = layout.colours or mic_colours(rng, talkers, rate)
    margins, decays = [], []

    for mic in range(talkers):
        # The mic's sensitivity: its own talker, seated, at unit energy (about -20 dBFS RMS).
        sensitivity = 1.0 / np.sqrt(np.sum(path(mic, mic) ** 2))
        direct, bleed = np.zeros(length), np.zeros(length)
        heard = np.full(talkers, -np.inf)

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
                heard[talker] = level_db(picked_up, talking[talker])

        if talking[mic].any():
            margins += [heard[mic] - heard[t] for t in range(talkers) if t != mic and talking[t].any()]
        yield direct, bleed, colours[mic](room_tone(rng, length)), heard

    size = " x ".join(f"{side:.1f}" for side in room.size)
    margin_text = (f"talker over bleed {min(margins):.1f} to {max(margins):.1f} dB (median {np.median(margins):.1f})"
                   if margins else "no talker over bleed to measure")
    description.append(f"room {size} m, RT60 {room.rt60:.2f} s (Schroeder {np.median(decays) if decays else room.rt60:.2f} s), "
                       f"mics {100 * distances.min():.0f} to {100 * distances.max():.0f} cm from their talkers, {margin_text}, "
                       f"mic{mover + 1}'s talker moves {np.linalg.norm(displacement):.1f} m away and back twice, {colour_text}")
