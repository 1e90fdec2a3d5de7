#!/usr/bin/env python3
"""Writes the capture program's sound cues into sound/ (16-bit mono PCM, 22050 Hz).

Each cue is a few shaped sine notes, so the cues stay short and tell apart by ear.
Run once from anywhere; the output is committed.  Usage: make_cues.py [out_folder]
"""
import math
import os
import struct
import sys
import wave

RATE = 22050


def note(freq, seconds, volume=0.6, end_freq=None, harmonics=(1.0,)):
    """One note with a 5 ms attack and an exponential decay; end_freq glides the pitch."""
    end_freq = end_freq or freq
    count = int(RATE * seconds)
    samples = []
    phase = 0.0
    for i in range(count):
        t = i / RATE
        f = freq + (end_freq - freq) * i / max(count - 1, 1)
        phase += 2 * math.pi * f / RATE
        attack = min(1.0, t / 0.005)
        decay = math.exp(-3.0 * t / seconds)
        tone = sum(a * math.sin(phase * (n + 1)) for n, a in enumerate(harmonics)) / sum(harmonics)
        samples.append(volume * attack * decay * tone)
    return samples


def rest(seconds):
    return [0.0] * int(RATE * seconds)


BUZZ = (1.0, 0.0, 0.4, 0.0, 0.25)  # odd harmonics: a hollow, square-like tone

CUES = {
    # captures and BVH takes (the window)
    "export_done": note(880, 0.08) + rest(0.02) + note(1320, 0.16),
    "bvh_countdown": note(1000, 0.07),
    "bvh_start": note(900, 0.35, end_freq=1800),
    # user tracking (the capture engine)
    "newuser_startposedetection": note(700, 0.08) + rest(0.05) + note(700, 0.08),
    "newuser_requestcalibration": note(700, 0.08) + rest(0.05) + note(940, 0.12),
    "pose_detected": note(600, 0.18, end_freq=900),
    "calibration_start": note(523, 0.06) + note(659, 0.06) + note(784, 0.06),
    "calibration_succeeded": note(523, 0.1) + note(659, 0.1) + note(784, 0.1) + note(1047, 0.25),
    "calibration_failed": note(220, 0.3, harmonics=BUZZ) + rest(0.05) + note(196, 0.3, harmonics=BUZZ),
    "user_lost": note(660, 0.12) + rest(0.03) + note(440, 0.25),
}


def write_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(round(s * 32767))) for s in samples))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "sound")
    os.makedirs(folder, exist_ok=True)
    for name, samples in CUES.items():
        write_wav(os.path.join(folder, name + ".wav"), samples)


if __name__ == "__main__":
    main()
