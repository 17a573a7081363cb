#!/usr/bin/env python3
"""Writes the overview's two click sounds, resources/melodic1_click.wav and melodic2_click.wav:
short plucked tones (16-bit mono, 22,050 Hz) with a fast attack and an exponential decay. The
primary click is a single high note; the secondary one a rising pair. Run it from the
repository's root; the files are committed, so a build does not need it."""

import argparse
import math
import struct
import wave

RATE = 22050


def pluck(frequency, seconds, volume):
    frames = int(seconds * RATE)
    out = []
    for i in range(frames):
        t = i / RATE
        attack = min(1.0, t / 0.002)
        envelope = attack * math.exp(-t * 38)
        tone = math.sin(2 * math.pi * frequency * t) + 0.35 * math.sin(2 * math.pi * 2 * frequency * t)
        out.append(volume * envelope * tone / 1.35)
    return out


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


def main():
    argparse.ArgumentParser(prog="make_clicks.py", description=__doc__).parse_args()
    write("resources/melodic1_click.wav", pluck(1318.5, 0.09, 0.5))
    first = pluck(1046.5, 0.05, 0.45)
    second = pluck(1568.0, 0.08, 0.45)
    write("resources/melodic2_click.wav", first + second)


if __name__ == "__main__":
    main()
