#!/usr/bin/python3
"""How often the noise pumps in a mix, measured apart from the renderer, as the quality report
measures it on the cleaned tracks (tools/report/QualityMeasures): the noise components of all
mics through the gains they went through, summed as in the mix, levelled in 20 ms frames (RMS,
dB), and every jump of more than 6 dB from one frame to the next, both frames wholly inside a turn
of any talker, counted per minute of such frames.

    scripts/mix-noise-jumps.py SESSION CLEANED MIX [PUBLISHED]

SESSION: a demo or test session (micN.wav, components/micN-noise.wav, turns.csv); CLEANED: the
folder of the render's cleaned tracks (micN-hestrel.wav); MIX: that render's mix without
--loudness; PUBLISHED (optional): the same render's mix with --loudness.

A track's gain in the mix is found from the files alone: its cleaning gain is the cleaned track
over the mic, sample by sample (held where the mic is near silence), as the report reads it; its
mix gain (the balance, and the leveler's curve) is fitted by least squares to MIX as a straight
line between the middles of the 20 ms frames, which follows any gain that moves more slowly (the
renderer's moves in straight lines between points 100 ms apart); and the loudness stage's gain
(normalisation, compressor, limiter, the same for every track) is PUBLISHED over MIX, sample by
sample. Prints the jumps in the mix (and in the published mix), and how much of the mix the fit
leaves unexplained. Mono sessions at any one rate; needs numpy and scipy and ffmpeg.
"""

import csv
import os
import subprocess
import sys

import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.linalg import spsolve

FRAME_SECONDS, JUMP_DB = 0.020, 6.0
TINY = 1.0e-6          # inputs at or below this read no gain (AppliedGainMeter's)
CHUNK = 512            # frames fitted per step, so that memory stays flat


def fail(message):
    sys.exit(f"mix-noise-jumps.py: error: {message}")


def read_audio(path):
    """A mono file as float samples and its rate, decoded by ffmpeg to 32-bit float."""
    if not os.path.isfile(path):
        fail(f"{path} does not exist")
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=sample_rate,channels", "-of", "csv=p=0", path], capture_output=True, text=True)
    fields = probe.stdout.strip().split(",")
    if probe.returncode != 0 or len(fields) != 2:
        fail(f"{path} is not an audio file ffmpeg can read")
    rate, channels = int(fields[0]), int(fields[1])
    if channels != 1:
        fail(f"{path} has {channels} channels: only mono sessions and mixes are measured")
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-acodec", "pcm_f32le", "-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<f4").astype(np.float64), rate


def applied_gain(before, after):
    """after over before, sample by sample, held where before is too small to read it (from 1)."""
    readable = np.abs(before) > TINY
    gain = np.ones_like(before)
    gain[readable] = after[readable] / before[readable]
    last = np.maximum.accumulate(np.where(readable, np.arange(len(before)), -1))
    return np.where(last >= 0, gain[np.maximum(last, 0)], 1.0)


def speech_frames(turns, num_frames, frame_length):
    """Frames wholly inside a turn of any talker."""
    inside = np.zeros(num_frames * frame_length + 1, dtype=np.int64)
    for start, end in turns:
        start, end = min(max(start, 0), len(inside) - 1), min(max(end, 0), len(inside) - 1)
        if start < end:
            inside[start] += 1
            inside[end] -= 1
    return (np.cumsum(inside[:-1]) > 0).reshape(num_frames, frame_length).all(axis=1)


def knot_weights(length, frame_length):
    """For every sample, the two knots (frame middles) it lies between and the weight of each."""
    position = (np.arange(length) - frame_length / 2) / frame_length
    num_knots = (length + frame_length - 1) // frame_length
    first = np.clip(np.floor(position), 0, num_knots - 1).astype(np.int64)
    along = np.clip(position - first, 0.0, 1.0)
    along[position < 0] = 0.0
    second = np.minimum(first + 1, num_knots - 1)
    return first, second, along, num_knots


def fit_mix_gains(cleaned, mix, frame_length):
    """Each track's gain in the mix at every knot (num_knots x tracks), by least squares, held
    near the track's one best gain where the track is too quiet to tell, and the residual (dB
    under the mix)."""
    num_tracks, length = cleaned.shape
    first, second, along, num_knots = knot_weights(length, frame_length)
    size = num_knots * num_tracks
    rows, cols, values = [], [], []
    rhs = np.zeros(size)

    # Normal equations, chunk by chunk: each sample ties its two knots, each track with each.
    # Samples are grouped by their first knot, whose second knot is then the same for all.
    for start in range(0, length, CHUNK * frame_length):
        end = min(length, start + CHUNK * frame_length)
        c, y = cleaned[:, start:end], mix[start:end]
        group = first[start:end] - first[start]
        groups = np.unique(group)
        knots = {"first": first[start] + groups, "second": second[start:end][np.searchsorted(group, groups)]}
        b = along[start:end]
        for name_a, weight_a in (("first", 1.0 - b), ("second", b)):
            weighted = weight_a[None, :] * c
            for m in range(num_tracks):
                rhs_index = knots[name_a] * num_tracks + m
                np.add.at(rhs, rhs_index, np.bincount(group, weights=weighted[m] * y)[groups])
            for name_b, weight_b in (("first", 1.0 - b), ("second", b)):
                for m in range(num_tracks):
                    for j in range(num_tracks):
                        rows.append(knots[name_a] * num_tracks + m)
                        cols.append(knots[name_b] * num_tracks + j)
                        values.append(np.bincount(group, weights=weighted[m] * weight_b * c[j])[groups])

    normal = coo_matrix((np.concatenate(values), (np.concatenate(rows), np.concatenate(cols))), shape=(size, size)).tocsr()

    # The one best gain per track, over the whole session, where a knot tells nothing.
    whole = np.einsum("mn,jn->mj", cleaned, cleaned)
    static = np.linalg.lstsq(whole + 1e-12 * np.trace(whole) * np.eye(num_tracks), cleaned @ mix, rcond=None)[0]
    ridge = 1e-9 * normal.diagonal().max()
    prior = np.tile(static, num_knots)
    gains = spsolve(normal + ridge * coo_matrix((np.ones(size), (np.arange(size), np.arange(size))), shape=(size, size)).tocsr(),
                    rhs + ridge * prior).reshape(num_knots, num_tracks)

    fitted = np.zeros(length)
    for m in range(num_tracks):
        fitted += ((1.0 - along) * gains[first, m] + along * gains[second, m]) * cleaned[m]
    residual_db = 10 * np.log10(max(np.sum((mix - fitted) ** 2), 1e-30) / max(np.sum(mix ** 2), 1e-30))
    return gains, first, second, along, residual_db


def count_jumps(noise_in_mix, speech, frame_length, rate):
    num_frames = len(speech)
    energy = (noise_in_mix[:num_frames * frame_length].reshape(num_frames, frame_length) ** 2).mean(axis=1)
    level = 10 * np.log10(np.maximum(energy, 1e-20))
    jumps = int(np.sum(speech[1:] & speech[:-1] & (np.abs(np.diff(level)) > JUMP_DB)))
    minutes = speech.sum() * frame_length / rate / 60.0
    return jumps, minutes


def describe(what, jumps, minutes):
    per_minute = jumps / minutes if minutes > 0 else 0.0
    return f"{what}: {jumps} noise jumps in {minutes:.2f} min of speech, {per_minute:.1f} a minute"


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: scripts/mix-noise-jumps.py SESSION CLEANED MIX [PUBLISHED]")
    session, cleaned_dir, mix_path = sys.argv[1:4]
    turns_path = os.path.join(session, "turns.csv")
    if not os.path.isfile(turns_path):
        fail(f"not a test session: {turns_path} is missing")

    mics, noises, cleaned, rate = [], [], [], None
    for m in range(1, 65):
        mic_path = os.path.join(session, f"mic{m}.wav")
        if not os.path.isfile(mic_path):
            break
        mic, rate = read_audio(mic_path)
        mics.append(mic)
        noises.append(read_audio(os.path.join(session, "components", f"mic{m}-noise.wav"))[0])
        cleaned.append(read_audio(os.path.join(cleaned_dir, f"mic{m}-hestrel.wav"))[0])
    if not mics:
        fail(f"{session} has no mic1.wav")

    mix, mix_rate = read_audio(mix_path)
    length = min(len(mix), *(len(x) for x in mics + noises + cleaned))
    if mix_rate != rate or length < len(mix) - 1:
        fail(f"{mix_path} does not match the session's mics in rate or length")
    mix = mix[:length]
    mics, noises, cleaned = (np.array([x[:length] for x in xs]) for xs in (mics, noises, cleaned))

    frame_length = max(1, int(round(FRAME_SECONDS * rate)))
    num_frames = length // frame_length
    with open(turns_path) as f:
        turns = [(int(round(float(row["start_s"]) * rate)), int(round(float(row["end_s"]) * rate))) for row in csv.DictReader(f)]
    speech = speech_frames(turns, num_frames, frame_length)

    gains, first, second, along, residual_db = fit_mix_gains(cleaned, mix, frame_length)
    noise_in_mix = np.zeros(length)
    for m in range(len(mics)):
        mix_gain = (1.0 - along) * gains[first, m] + along * gains[second, m]
        noise_in_mix += mix_gain * applied_gain(mics[m], cleaned[m]) * noises[m]

    print(f"fit: the mix less the fitted tracks {residual_db:.0f} dB under the mix")
    print(describe("mix", *count_jumps(noise_in_mix, speech, frame_length, rate)))

    if len(sys.argv) == 5:
        published, published_rate = read_audio(sys.argv[4])
        if published_rate != rate or len(published) < length:
            fail(f"{sys.argv[4]} does not match the mix in rate or length")
        loudness_gain = applied_gain(mix, published[:length])
        print(describe("published mix", *count_jumps(loudness_gain * noise_in_mix, speech, frame_length, rate)))


if __name__ == "__main__":
    main()
