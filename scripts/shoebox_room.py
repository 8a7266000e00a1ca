"""Sound through a shoebox room, for the test sessions: impulse responses from a talker's mouth to
an omni mic by the image-source method, with a decaying noise tail for the late reverb, and
the reverberation time measured back from a response.

The image sources are taken up to a fixed arrival time (the early part, where every reflection
is distinct); after that the field is diffuse, and a Gaussian noise tail that decays at the
room's RT60 takes over, its level matched to the image sources' energy just before the hand-over.
That keeps a response cheap (a few thousand images) however long the room rings.
"""

import numpy as np

SPEED_OF_SOUND = 343.0


class ShoeboxRoom:
    """A rectangular room with walls of one absorption, chosen so that the room rings for rt60 s
    (Eyring's formula, which is what the image sources decay at)."""

    def __init__(self, size, rt60, rate, early_seconds=0.08):
        self.size = np.asarray(size, dtype=float)
        self.rt60 = float(rt60)
        self.rate = rate
        self.early_seconds = early_seconds

        lx, ly, lz = self.size
        volume = lx * ly * lz
        surface = 2.0 * (lx * ly + lx * lz + ly * lz)
        absorption = 1.0 - np.exp(-0.161 * volume / (surface * self.rt60))
        self.reflection = np.sqrt(1.0 - absorption)   # pressure reflection coefficient of every wall

    def contains(self, point, margin):
        point = np.asarray(point, dtype=float)
        return bool(np.all(point >= margin) and np.all(point <= self.size - margin))

    def early_response(self, source, receiver, length):
        """The direct sound and every wall reflection arriving within early_seconds, each at the
        nearest sample, at 1/r and the walls' reflection per bounce."""
        source = np.asarray(source, dtype=float)
        receiver = np.asarray(receiver, dtype=float)
        reach = self.early_seconds * SPEED_OF_SOUND + np.linalg.norm(source - receiver)
        response = np.zeros(length)

        # An image along one axis: 2 n L + (-1)^p s, having met the walls |n - p| + |n| times
        # (p = 1 mirrors the source in the wall at 0 first).
        axes = []
        for axis in range(3):
            side = self.size[axis]
            orders = np.arange(-int(np.ceil(reach / (2 * side))) - 1, int(np.ceil(reach / (2 * side))) + 2)
            n, p = np.meshgrid(orders, (0, 1), indexing="ij")
            n, p = n.ravel(), p.ravel()
            position = 2 * n * side + np.where(p == 1, -source[axis], source[axis])
            bounces = np.abs(n - p) + np.abs(n)
            offset = position - receiver[axis]
            keep = np.abs(offset) <= reach
            axes.append((offset[keep], bounces[keep]))

        (dx, bx), (dy, by), (dz, bz) = axes
        distance = np.sqrt(dx[:, None, None] ** 2 + dy[None, :, None] ** 2 + dz[None, None, :] ** 2)
        bounces = bx[:, None, None] + by[None, :, None] + bz[None, None, :]
        keep = distance <= reach
        distance, bounces = distance[keep], bounces[keep]

        delay = np.round(distance / SPEED_OF_SOUND * self.rate).astype(int)
        inside = delay < length
        np.add.at(response, delay[inside], self.reflection ** bounces[inside] / np.maximum(distance[inside], 0.05))
        return response

    def response(self, source, receiver, tail_noise):
        """The full response: the early image sources, then tail_noise (unit Gaussian noise, one
        draw per path so a moving talker's tail stays the same noise) decaying at the RT60, its
        energy matched to the last 20 ms of the early part and cross-faded over 10 ms."""
        length = len(tail_noise)
        early = self.early_response(source, receiver, length)

        direct_delay = np.linalg.norm(np.asarray(source) - np.asarray(receiver)) / SPEED_OF_SOUND
        handover = int((direct_delay + self.early_seconds) * self.rate)
        fade = int(0.010 * self.rate)
        window = int(0.020 * self.rate)
        start = handover - fade

        decay = np.exp(-6.9078 * (np.arange(length) - start) / (self.rt60 * self.rate))
        envelope_energy = np.sum(decay[start - window:start] ** 2)
        early_energy = np.sum(early[start - window:start] ** 2)
        tail = tail_noise * decay * np.sqrt(early_energy / envelope_energy)

        ramp = np.sin(0.5 * np.pi * (np.arange(fade) + 0.5) / fade)
        early[start:handover] *= np.sqrt(1.0 - ramp ** 2)
        early[handover:] = 0.0
        tail[:start] = 0.0
        tail[start:handover] *= ramp
        return early + tail


def response_length(rt60, rate, longest_path):
    """Samples a response needs: the longest direct path, the early part and 1.2 RT60 of tail
    (72 dB of decay)."""
    return int((longest_path / SPEED_OF_SOUND + 0.08 + 1.2 * rt60) * rate) + 1


def schroeder_rt60(response, rate):
    """RT60 from Schroeder's backward integration: the decay from -5 to -25 dB, extrapolated to
    60 dB (T20)."""
    energy = np.cumsum(response[::-1] ** 2)[::-1]
    curve = 10 * np.log10(energy / energy[0] + 1e-300)
    first = np.argmax(curve <= -5.0)
    last = np.argmax(curve <= -25.0)
    times = np.arange(first, last) / rate
    slope = np.polyfit(times, curve[first:last], 1)[0]
    return -60.0 / slope
