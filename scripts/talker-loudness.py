#!/usr/bin/python3
"""Each talker's loudness in a mix, measured apart from the renderer: the mix K-weighted with the
filter coefficients tabulated in ITU-R BS.1770 for 48 kHz, then per talker the gated loudness
(400 ms blocks, 75 % overlap, absolute gate -70 LUFS, relative gate -10 LU) over the stretches of
that talker's turns (turns.csv of a demo or test session) in which nobody else talks.

    scripts/talker-loudness.py MIX TURNS.csv

Prints one line per talker and the spread (loudest minus quietest). Each line also says how
steady the talker is: their short-term loudness (3 s windows, every 0.5 s, over those stretches
joined end to end, windows more than 20 LU under their loudness left out as silence) and the
share of it within 3 LU of their own loudness, and its standard deviation. Needs numpy and scipy
(Debian's python3-numpy and python3-scipy) and a 48 kHz mix (WAV or FLAC, through soundfile or
ffmpeg).
"""

import csv
import subprocess
import sys

import numpy as np
from scipy.signal import lfilter

RATE = 48000

# BS.1770-4, table 1 and 2: the pre-filter (high shelf) and the RLB high pass at 48 kHz.
SHELF_B = [1.53512485958697, -2.69169618940638, 1.19839281085285]
SHELF_A = [1.0, -1.69065929318241, 0.73248077421585]
HIGHPASS_B = [1.0, -2.0, 1.0]
HIGHPASS_A = [1.0, -1.99004745483398, 0.99007225036621]


def read_mix(path):
    """The mix as float samples (frames x channels), decoded by ffmpeg to 32-bit float at 48 kHz."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=sample_rate,channels", "-of", "csv=p=0", path],
                           check=True, capture_output=True, text=True).stdout.strip().split(",")
    rate, channels = int(probe[0]), int(probe[1])
    if rate != RATE:
        sys.exit(f"talker-loudness.py: error: {path} is at {rate} Hz, not {RATE}")
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-acodec", "pcm_f32le", "-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<f4").reshape(-1, channels).astype(np.float64)


def solo_stretches(turns, talker, length):
    """Sample ranges in which this talker talks and nobody else does."""
    mine = np.zeros(length, dtype=bool)
    others = np.zeros(length, dtype=bool)
    for mic, start, end in turns:
        a, b = int(round(start * RATE)), min(length, int(round(end * RATE)))
        (mine if mic == talker else others)[a:b] = True
    return mine & ~others


def gated_loudness(weighted, stretches):
    """BS.1770 gating over 400 ms blocks that lie wholly inside the stretches."""
    block, step = int(0.4 * RATE), int(0.1 * RATE)
    energy = (weighted ** 2).sum(axis=1)
    inside = np.concatenate([[0], np.cumsum(stretches)])
    cumulative = np.concatenate([[0.0], np.cumsum(energy)])
    powers = []
    for start in range(0, len(energy) - block + 1, step):
        if inside[start + block] - inside[start] == block:
            powers.append((cumulative[start + block] - cumulative[start]) / block)
    powers = np.array(powers)
    if powers.size == 0:
        return None
    loud = lambda p: -0.691 + 10 * np.log10(p)
    powers = powers[loud(powers) > -70]
    if powers.size == 0:
        return None
    relative = loud(powers.mean()) - 10
    powers = powers[loud(powers) > relative]
    return loud(powers.mean())


def steadiness(weighted, stretches, loudness):
    """The share of the talker's 3 s short-term loudness within 3 LU of their loudness."""
    energy = (weighted ** 2).sum(axis=1)[stretches]
    window, step = 3 * RATE, RATE // 2
    if loudness is None or len(energy) < window:
        return None
    cumulative = np.concatenate([[0.0], np.cumsum(energy)])
    starts = np.arange(0, len(energy) - window + 1, step)
    short_term = -0.691 + 10 * np.log10(np.maximum((cumulative[starts + window] - cumulative[starts]) / window, 1e-20))
    short_term = short_term[short_term > loudness - 20]
    if short_term.size == 0:
        return None
    return float(np.mean(np.abs(short_term - loudness) <= 3.0)), float(np.std(short_term))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: scripts/talker-loudness.py MIX TURNS.csv")
    mix = read_mix(sys.argv[1])
    weighted = lfilter(HIGHPASS_B, HIGHPASS_A, lfilter(SHELF_B, SHELF_A, mix, axis=0), axis=0)
    with open(sys.argv[2]) as f:
        turns = [(int(row["mic"]), float(row["start_s"]), float(row["end_s"])) for row in csv.DictReader(f)]
    values = {}
    for talker in sorted({mic for mic, _, _ in turns}):
        stretches = solo_stretches(turns, talker, len(mix))
        value = gated_loudness(weighted, stretches)
        values[talker] = value
        steady = steadiness(weighted, stretches, value)
        print(f"talker {talker}: " + (f"{value:.1f} LUFS" if value is not None else "no solo speech")
              + (f", short-term within 3 LU {100 * steady[0]:.0f} % of the time (standard deviation {steady[1]:.1f} LU)"
                 if steady is not None else ""))
    measured = [v for v in values.values() if v is not None]
    if measured:
        print(f"spread: {max(measured) - min(measured):.1f} LU")


if __name__ == "__main__":
    main()
