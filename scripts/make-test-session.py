#!/usr/bin/python3
"""Builds a varied multi-mic test session like the demo's, from a seed: 2 to 6 talkers (espeak-ng
voices) with turns, pauses, short interjections and overlaps; every mic with its own preamp gain
(up to 12 dB apart), the other talkers as bleed 8 to 18 dB down and 2 to 10 ms late with a short
room tail, room noise, and one mic with preamp hiss or mains hum. The same seed gives the same
session.

    scripts/make-test-session.py DIR --seed N [--talkers N] [--format 16|24|float]
                                 [--noise hiss|hum|none] [--matched] [--room [--low-margin]] [--uneven]

--matched: every preamp at the same gain, no hiss or hum (a session already set up well).
--room: the same conversation and preamps recorded in a simulated room instead (room_recording.py):
every talker reaches every mic through the room (RT60 0.2 to 0.6 s, omni mics 15 to 40 cm from
their talkers), one talker leaves their seat and comes back, one mic has a low cut and another a
presence rise, and one or two mics hiss or hum (unless --matched or --noise none). The line it
prints gives the room, the RT60 measured back from its responses and the talker-over-bleed margins.
--room --low-margin: the same conversation in a larger, livelier room (RT60 0.5 to 0.8 s) with the
omni mics 35 to 50 cm from their talkers, laid out (and the talkers' levels evened) so that each
talker's own mic stands only 2 to 7 dB above every other talker it hears; preamps of its own: one
hot mic, which is also the loudest mic for a neighbour whose own mic is recorded about 8 dB low,
the others 2 to 6 dB below the hot one; the seed's hiss or hum on one mic and hiss on the low mic
(on another if the seed's noise is already there). Its line adds which mics are the loudest for
more than their own talker.

--uneven: the talkers as a speech leveler meets them: one talks 4 dB softer into a mic recorded
10 to 14 dB below the loudest preamp, another moves away from their mic over the session (8 dB
down by its end), and every talker's level changes from turn to turn (up to 3 dB either way) and
drops at the ends of sentences (5 dB over the last third). Its line names the soft talker and the
one who moves away.

Writes the demo's layout, which hestrel-report reads: micN.wav (48 kHz mono, in the format asked),
components/micN-{direct,bleed,noise}.wav (32-bit float) and turns.csv (mic,start_s,end_s).
"""

import argparse
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np
from scipy.io import wavfile
from scipy.signal import lfilter, oaconvolve, resample_poly

from room_recording import LIVE_ROOM, MEETING_ROOM, lay_out_room, record_in_room

RATE = 48000

VOICES = [
    ("en-us+f3", 165, 55), ("en-gb+m3", 150, 40), ("en-gb-scotland+m1", 158, 48),
    ("en-us+m7", 170, 35), ("en+f4", 155, 62), ("en-gb-x-rp+f2", 145, 50),
    # Only sessions of seven or eight talkers draw from these, so that the others stay as they were.
    ("en-029+m2", 160, 42), ("en-gb-x-gbclan+f1", 150, 58),
]
MOST_TALKERS_BEFORE_EXTRA_VOICES = 6

SENTENCES = [
    "Welcome back to the show, it is good to have everybody here today.",
    "I think the main problem with remote interviews is the sound of the room.",
    "That is a fair point, but most listeners will not notice it at all.",
    "Can you tell us a little more about how you started the project?",
    "We began with two microphones and a laptop on a kitchen table.",
    "The first episodes were rough, but people kept listening anyway.",
    "What surprised you most when you listened back to the recordings?",
    "Honestly, how much of the other voices every microphone picks up.",
    "So you spent hours cutting the bleed out by hand in the editor.",
    "Yes, and every time somebody laughed it ended up on all the tracks.",
    "Let us move on to the questions that came in from the audience.",
    "The next one asks whether a gate would have done the same job.",
    "A gate chops the beginnings of words, which sounds terrible on speech.",
    "We should probably wrap up soon, we are running out of time.",
    "Thanks to everyone for listening, and see you next week.",
    "I would add that the room itself matters more than the microphone.",
    "Maybe, although a good microphone in a bad room still helps a lot.",
    "Our producer keeps asking us to sit closer to the microphones.",
]

INTERJECTIONS = ["Yeah.", "Right.", "Exactly.", "Sure.", "Mm hm.", "Oh really?", "True."]


def speak(text, voice, directory, index):
    name, speed, pitch = voice
    path = os.path.join(directory, f"utt-{index}.wav")
    subprocess.run(["espeak-ng", "-v", name, "-s", str(speed), "-p", str(pitch), "-w", path, text], check=True)

    with wave.open(path, "rb") as w:
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(np.float64) / 32768.0

    audio = resample_poly(data, RATE, rate)
    active = np.flatnonzero(np.abs(audio) > 0.0005)
    audio = audio[active[0]:active[-1] + 1] if len(active) else audio[:0]
    return audio / (np.sqrt(np.mean(audio ** 2)) + 1e-12)   # unit RMS; the talker's level comes later


def room_tail(rng, seconds):
    """A short diffuse tail: decaying noise, its energy 10 to 14 dB below the direct path's."""
    n = int(seconds * RATE)
    decay = np.exp(-6.9 * np.arange(n) / n)
    tail = rng.standard_normal(n) * decay
    tail *= 10 ** (-rng.uniform(10, 14) / 20) / np.sqrt(np.sum(tail ** 2))
    response = np.zeros(n + int(0.003 * RATE))
    response[0] = 1.0
    response[int(0.003 * RATE):] += tail
    return response


def pink_noise(rng, n):
    white = rng.standard_normal(n)
    b = [0.049922035, -0.095993537, 0.050612699, -0.004408786]
    a = [1.0, -2.494956002, 2.017265875, -0.522189400]
    pink = lfilter(b, a, white)
    return pink / np.sqrt(np.mean(pink ** 2))


def room_tone(rng, length):
    return pink_noise(rng, length) * 10 ** (-rng.uniform(66, 74) / 20)


def preamp_noise(rng, length, kind, mains):
    """Preamp hiss at -45 dBFS, or mains hum (a few harmonics) at -42 dBFS RMS."""
    if kind == "hiss":
        return rng.standard_normal(length) * 10 ** (-45 / 20)
    t = np.arange(length) / RATE
    hum = sum(np.sin(2 * np.pi * mains * k * t + k) / k for k in (1, 2, 3, 5))
    return hum / np.sqrt(np.mean(hum ** 2)) * 10 ** (-42 / 20)


def hot_mic_preamps(rng, levels_db):
    """Preamps for a room with low margins: one hot mic at 0 dB; the mic of the talker it hears
    best, relative to that talker's own mic, recorded 7.5 to 8.5 dB low, so that the hot mic is
    the loudest for that talker too; the others 2 to 6 dB below the hot one. Tries the mics as hot
    in a random order until the predicted levels (talkers x mics, dB) put the hot mic 1 dB above
    every other for that talker. Returns the gains (dB) and the low mic."""
    talkers = len(levels_db)
    for hot in rng.permutation(talkers):
        relative = levels_db[:, hot] - np.diag(levels_db)   # each talker on the hot mic against their own
        relative[hot] = -np.inf
        low = int(np.argmax(relative))
        gains = -rng.uniform(2, 6, talkers)
        gains[hot], gains[low] = 0.0, -rng.uniform(7.5, 8.5)
        recorded = levels_db[low] + gains
        if recorded[hot] >= np.max(np.delete(recorded, hot)) + 1.0:
            break
    return gains, low


def loudest_mics_text(heard_db, gains_db):
    """Which mics are the loudest for more than their own talker, from each talker's level on
    each mic (talkers x mics, dB, -inf for a talker without turns) and the preamps."""
    recorded = heard_db + gains_db[None, :]
    loudest = {}
    for talker in np.flatnonzero(np.isfinite(recorded).all(axis=1)):
        loudest.setdefault(int(np.argmax(recorded[talker])), []).append(int(talker))
    shared = [f"mic{mic + 1} the loudest for " + ", ".join(f"mic{t + 1}'s" for t in talkers[:-1]) + f" and mic{talkers[-1] + 1}'s talkers"
              for mic, talkers in sorted(loudest.items()) if len(talkers) > 1]
    return ", ".join(shared) or "every talker loudest on their own mic"


def write_track(path, audio, fmt):
    if fmt == "float":
        wavfile.write(path, RATE, audio.astype(np.float32))
        return

    bits = int(fmt)
    full = 2 ** (bits - 1)
    ints = np.clip(np.round(audio * full), -full, full - 1).astype(np.int64)

    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(bits // 8)
        w.setframerate(RATE)
        if bits == 16:
            w.writeframes(ints.astype("<i2").tobytes())
        else:
            raw = ints.astype("<i4").view(np.uint8).reshape(-1, 4)[:, :3]
            w.writeframes(raw.tobytes())


def quantised(audio, fmt):
    """What the file will hold once read back, so the components add up to the recorded mic."""
    if fmt == "float":
        return audio.astype(np.float32).astype(np.float64)
    full = 2 ** (int(fmt) - 1)
    return np.clip(np.round(audio * full), -full, full - 1) / full


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--talkers", type=int, default=0, help="2 to 8 (default from the seed: 2 to 6)")
    parser.add_argument("--format", choices=["16", "24", "float"], default="float")
    parser.add_argument("--noise", choices=["hiss", "hum", "none"], default="hiss")
    parser.add_argument("--matched", action="store_true")
    parser.add_argument("--room", action="store_true", help="record the session in a simulated room")
    parser.add_argument("--low-margin", action="store_true",
                        help="with --room: a larger, livelier room where each talker's own mic stands only 2 to 7 dB above the others")
    parser.add_argument("--uneven", action="store_true",
                        help="a soft talker on a mic recorded 10 to 14 dB low, a talker who moves away, levels that change turn by turn")
    args = parser.parse_args()
    if args.low_margin and not args.room:
        sys.exit("make-test-session: error: --low-margin needs --room")

    rng = np.random.default_rng(args.seed)
    talkers = args.talkers or int(rng.integers(2, 7))
    if not 2 <= talkers <= len(VOICES):
        sys.exit(f"make-test-session: error: --talkers must be 2 to {len(VOICES)}")

    os.makedirs(os.path.join(args.directory, "components"), exist_ok=True)
    pool = VOICES if talkers > MOST_TALKERS_BEFORE_EXTRA_VOICES else VOICES[:MOST_TALKERS_BEFORE_EXTRA_VOICES]
    voices = [pool[i] for i in rng.permutation(len(pool))[:talkers]]
    loudness_db = rng.uniform(-3, 3, talkers)          # how loud each talker speaks
    gains_db = np.zeros(talkers) if args.matched else -rng.uniform(0, 12, talkers)
    if not args.matched:
        gains_db[rng.integers(talkers)] = 0.0
        gains_db[(np.argmax(gains_db) + 1 + rng.integers(talkers - 1)) % talkers] = -rng.uniform(9, 12)

    # The conversation: turns from a talker other than the last one, gaps from -0.4 s (an
    # overlap) to 1.2 s, and now and then a short interjection from someone else over a turn.
    with tempfile.TemporaryDirectory() as work:
        clips, turns = [], []
        end, last = 0.5, -1
        for index in range(10 + 3 * talkers):
            talker = int(rng.choice([t for t in range(talkers) if t != last]))
            clip = speak(str(rng.choice(SENTENCES)), voices[talker], work, index)
            start = max(0.0, end + rng.uniform(-0.4, 1.2))
            clips.append((talker, int(start * RATE), clip))
            turns.append((talker, start, start + len(clip) / RATE))
            if talkers > 1 and rng.random() < 0.3:
                other = int(rng.choice([t for t in range(talkers) if t != talker]))
                word = speak(str(rng.choice(INTERJECTIONS)), voices[other], work, 1000 + index)
                at = start + rng.uniform(0.3, 0.7) * len(clip) / RATE
                clips.append((other, int(at * RATE), word))
                turns.append((other, at, at + len(word) / RATE))
            end = max(end, start + len(clip) / RATE)
            last = talker

    length = int((end + 1.0) * RATE)
    # --uneven has a generator of its own, so that the conversation stays the seed's.
    uneven_rng = np.random.default_rng([args.seed, 3])
    soft, mover = (int(t) for t in uneven_rng.permutation(talkers)[:2])
    soft_low_db = uneven_rng.uniform(10, 14)
    if args.uneven:
        loudness_db[soft] -= 4.0
    voice = np.zeros((talkers, length))
    for talker, start, clip in clips:
        n = min(len(clip), length - start)
        spoken = clip[:n].copy()
        if args.uneven:
            spoken *= 10 ** (uneven_rng.uniform(-3, 3) / 20)
            tail = n // 3
            spoken[n - tail:] *= 10 ** (np.linspace(0.0, -5.0, tail) / 20)
        voice[talker, start:start + n] += spoken
    for t in range(talkers):
        voice[t] *= 10 ** ((-20 + loudness_db[t]) / 20)   # about -20 dBFS RMS while talking
    if args.uneven:
        voice[mover] *= 10 ** (np.linspace(0.0, -8.0, length) / 20)

    noisy_mic = int(rng.integers(talkers))
    mains = 50.0 if args.seed % 2 else 60.0
    noisy = {} if args.matched or args.noise == "none" else {noisy_mic: args.noise}

    def record(mic, direct, bleed, noise):
        """The preamp, the file's format, and the mic's files."""
        if args.uneven and mic == soft:
            gains_db[mic] = max(g for m, g in enumerate(gains_db) if m != soft) - soft_low_db
        gain = 10 ** (gains_db[mic] / 20)
        direct, bleed, noise = direct * gain, bleed * gain, noise * gain
        recorded = quantised(direct + bleed + noise, args.format)
        noise = recorded - direct - bleed   # the format's rounding counts as noise
        name = f"mic{mic + 1}"
        write_track(os.path.join(args.directory, name + ".wav"), recorded, args.format)
        for part, audio in (("direct", direct), ("bleed", bleed), ("noise", noise)):
            wavfile.write(os.path.join(args.directory, "components", f"{name}-{part}.wav"), RATE, audio.astype(np.float32))

    room_line = []
    if args.room:
        # The room has a generator of its own, so the conversation stays the dry session's (and in
        # a meeting room the preamps too).
        room_rng = np.random.default_rng([args.seed, 2 if args.low_margin else 1])
        talking = np.zeros((talkers, length), dtype=bool)
        for talker, start, stop in turns:
            talking[talker, int(start * RATE):int(stop * RATE)] = True
        if args.low_margin:
            layout = lay_out_room(room_rng, voice, talking, RATE, LIVE_ROOM)
            if not args.matched:
                gains_db, low_mic = hot_mic_preamps(room_rng, layout.predicted_db)
                if noisy:
                    hissing = low_mic if low_mic != noisy_mic else (low_mic + 1 + int(room_rng.integers(talkers - 1))) % talkers
                    noisy[hissing] = "hiss"
        else:
            if noisy and talkers > 2 and room_rng.random() < 0.5:
                second = (noisy_mic + 1 + int(room_rng.integers(talkers - 1))) % talkers
                noisy[second] = "hum" if args.noise == "hiss" else "hiss"
            layout = lay_out_room(room_rng, voice, talking, RATE, MEETING_ROOM)
        heard_db = np.zeros((talkers, talkers))
        for mic, (direct, bleed, tone, heard) in enumerate(record_in_room(room_rng, voice, talking, RATE, room_tone, room_line, layout)):
            noise = tone + preamp_noise(room_rng, length, noisy[mic], mains) if mic in noisy else tone
            record(mic, direct, bleed, noise)
            heard_db[:, mic] = heard
        if args.low_margin:
            room_line.append(loudest_mics_text(heard_db, gains_db))
    else:
        # Every mic: its own talker, the others through a bleed path, room noise; then the preamp.
        for mic in range(talkers):
            direct = voice[mic].copy()
            bleed = np.zeros(length)
            for talker in range(talkers):
                if talker == mic:
                    continue
                attenuation = rng.uniform(8, 18)
                delay = int(rng.uniform(0.002, 0.010) * RATE)
                path = np.concatenate([np.zeros(delay), room_tail(rng, rng.uniform(0.15, 0.35))]) * 10 ** (-attenuation / 20)
                bleed += oaconvolve(voice[talker], path)[:length]
            noise = room_tone(rng, length)
            if mic in noisy:
                noise += preamp_noise(rng, length, noisy[mic], mains)
            record(mic, direct, bleed, noise)

    with open(os.path.join(args.directory, "turns.csv"), "w") as f:
        f.write("mic,start_s,end_s\n")
        for talker, start, stop in sorted(turns, key=lambda turn: turn[1]):
            f.write(f"{talker + 1},{start:.6f},{stop:.6f}\n")

    noise_text = " and ".join(f"{kind} on mic{mic + 1}" for mic, kind in sorted(noisy.items())) or "no hiss or hum"
    print(f"test session: {args.directory} ({talkers} mics, {length / RATE:.1f} s, {len(turns)} turns, "
          f"preamps {', '.join(f'{g:+.1f}' for g in gains_db)} dB, {noise_text}, {args.format}"
          + "".join(f", {line}" for line in room_line)
          + (f", soft talker on mic{soft + 1}, mic{mover + 1}'s talker moves away" if args.uneven else "") + ")")


if __name__ == "__main__":
    main()
