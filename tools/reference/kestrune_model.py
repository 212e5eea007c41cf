#!/usr/bin/python3
"""An independent model of Kestrune's voice chain, and the generator of the stored outputs
that tests/source/reference_test.cpp compares the built plug-in against.

It shares no code with src/: the chain is written out again here, in NumPy, from the
description of the plug-in's parameters, factory programs, voice processing, pitch
detector, frequency shifter and biquad. Float arithmetic is done on numpy.float32 scalars
(each operation rounds like the plug-in's), double arithmetic on Python floats, and the
few steps taken in extended precision on numpy.longdouble (80-bit on x86-64); the
oscillator phase runs in double within a block.

Run with /usr/bin/python3 (NumPy): it rewrites tests/source/reference/*.f32, the outputs of
each case in CASES below, interleaved float32 little endian. Their inputs come from
tests/fixtures/voice.wav, so the C++ test rebuilds them the same way.

How the reference was checked (December 2026):
- against closed forms, by `--selftest`: the biquad high-pass has gain 0 at DC and about
  -3 dB at its cut-off, a 200 Hz sine through the shifter with freq 100 Hz and ratio 0.5
  comes out as a 250 Hz sine of the input's amplitude, the detector locks on 100, 200 and
  300 Hz tones within 0.3 % with confidence 1 (on a period of 220.5 samples at one
  period, not two, and on a 40 Hz sine, voiced), and the gain, log and linear parameter
  mappings give the documented normalised defaults (0.70795, 0.49275, 1);
- against the built plug-in, all 15 cases sample by sample: Kestrune.so (g++) and
  Kestrune.dll (MinGW, under Wine) both matched bit for bit, a largest difference of 0;
  the C++ test allows 1e-5 for a libm that rounds a coefficient differently;
- by breaking the plug-in on purpose, one change at a time, not committed: the two fifth
  ratios swapped failed the cases of programs 0 and 3 (largest differences 0.26 to 0.48),
  Output Level applied to the dry signal those of program 1 (0.035 and 0.041), no level
  rule for an untracked voice and sub-voices not weighted by the confidence every case but
  those of program 6, whose sub-voices are all off (up to 0.26 and 0.28);
- regenerated when estimators 2 and 5 lost their first blanking: every case but those of
  program 6 changed (up to 0.74), as each starts mid-voice and is now voiced up to about
  3 ms earlier after its reset; Kestrune.so and Kestrune.dll again matched bit for bit;
- regenerated when estimators lost their say after four silent periods and pauses stopped
  entering the averages: every case but those of program 6 changed, as each starts after a
  reset, whose first pulse now only starts the timing; `--selftest` checks an upward octave
  leap (the old rules stay an octave low) and notes after silence and after the start (the
  old rules were 14 to 42 ms at a wrong pitch); Kestrune.so and Kestrune.dll (under Wine)
  matched all 15 cases bit for bit;
- regenerated when a swelling pulse came to restart the timing of an estimator without a
  say, and a started timing to decay its threshold as for 10 ms: every case but those of
  program 6 changed (from 25 ms in at 44.1 kHz, by at most 0.004; from 42 and 82 ms in
  at 96 and 48 kHz, by up to 0.76), as each starts after a reset; `--selftest`
  checks a sung 'a' at 110 Hz as the first note and at 90 Hz after a 330 Hz note and a
  pause (the rules before were right on 0 % of both, and either change alone on 0 % of
  one of them); Kestrune.so and Kestrune.dll (under Wine) matched all 15 cases bit for
  bit;
- regenerated when an estimator alternating between two intervals (current and second
  previous periods within 3.75 %, the previous more than 15 % off) stopped proposing a
  hypothesis: every case but those of program 6 changed (at 44.1 kHz from 142 ms in, by
  at most 1.2e-7; at 96 kHz from 61 ms in, by up to 0.056; the 48 kHz mono case from
  94 ms in, by up to 0.021); `--selftest` checks the decision on a matrix met on a sung
  90 Hz 'i' rising out of a tremolo dip (the rule before trusted a 4.43 ms part of the
  period there); Kestrune.so and Kestrune.dll (under Wine) matched all 15 cases bit for
  bit.
"""

import math
import os
import struct
import sys
import wave

import numpy as np

f32 = np.float32
LD = np.longdouble
TWO_PI_L = LD(8) * np.arctan(LD(1))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def f(x):
    return f32(x)


# ---- scalar helpers -----------------------------------------------------------------

def decibels_to_gain(db):
    # 10^(dB/20) as a power of two in extended precision, rounded to double once.
    if db == -math.inf:
        return 0.0
    log2e = LD(1) / np.log(LD(2))
    return float(np.exp2(LD(db) * LD(0.11512925464970228) * log2e))


def gain_to_decibels(g):
    if g == 0:
        return -math.inf
    return float(np.log(LD(2)) * np.log2(LD(g)) * LD(8.685889638065037))


def coefficient(seconds, rate):
    # 1 - e^(-1/(T R)) as a float; T = 0 steps at once.
    if seconds == 0:
        return f32(1)
    return f32(-np.expm1(LD(-1) / (LD(seconds) * LD(rate))))


class Smoother:
    def __init__(self, value=0.0, rise=1.0, fall=1.0):
        self.value = f32(value)
        self.rise = f32(rise)
        self.fall = f32(fall)

    def step(self, target):
        target = f32(target)
        d = f32(target - self.value)
        if d == 0 or d != d:
            return self.value
        if abs(d) < f32(1e-10):
            self.value = target
            return self.value
        c = float(self.rise if d > 0 else self.fall)
        self.value = f32(float(self.value) + float(d) * c)
        return self.value


# ---- biquad -----------------------------------------------------------------------------

LOW_PASS, HIGH_PASS = 0, 1
BUTTERWORTH_Q = 0.7071067811865476


def make_biquad(kind, freq, rate, q=BUTTERWORTH_Q):
    w0 = float((TWO_PI_L * LD(freq)) / LD(rate))
    c = float(np.cos(LD(w0)))
    s = float(np.sin(LD(w0)))
    alpha = s / (2.0 * q)
    if kind == LOW_PASS:
        b0, b1, b2 = (1 - c) / 2, 1 - c, (1 - c) / 2
    else:
        b0, b1, b2 = (1 + c) / 2, -c - 1, (1 + c) / 2
    a0, a1, a2 = 1 + alpha, -2 * c, 1 - alpha
    return tuple(float(f32(v / a0)) for v in (b0, b1, b2, a1, a2))


class Biquad:
    def __init__(self):
        self.s = [0.0, 0.0, 0.0, 0.0]  # x1 x2 y1 y2

    def run(self, x, coeffs):
        """x: list of float32 values; answers a list of float32."""
        b0, b1, b2, a1, a2 = coeffs
        x1, x2, y1, y2 = self.s
        out = []
        for v in x:
            v = float(v)
            y = ((b0 * v + b1 * x1) - a1 * y1) + (b2 * x2 - a2 * y2)
            out.append(f32(y))
            x2, x1, y2, y1 = x1, v, y1, y
        if x:
            self.s = [(v + 1e-10) - 1e-10 for v in (x1, x2, y1, y2)]
        return out


# ---- pitch detector -------------------------------------------------------------------

MIN_PERIOD = f32(0.0006377551)
MAX_PERIOD = f32(0.025)
LEVEL_FACTORS = [f32(1.0), f32(0.5), f32(0.33333331), f32(0.25)]
LEVEL_BIASES = [f32(-2), f32(-3), f32(-6), f32(-8)]
# A peak-to-peak or valley-to-valley difference is a pulse only above this share of the
# peak-to-valley swing at the same extremum (keeps periods near N + 1/2 samples at one
# period instead of two).
GRID_FLOOR = f32(0.01)


# An interval is a period only between two pulses of one sound. The timing starts (the
# pulse opens the first interval, none ends) at the first pulse after the start; at a pulse
# after more than SILENT_PERIODS average periods (at most LONGEST_INTERVAL) with no pulse, or
# more than LONGEST_INTERVAL while the first interval is open; and, while the estimator has
# no say yet, at a pulse above SWELLING times the strongest since the timing started (the
# sound is still swelling). The first interval then replaces the average, and the estimator
# votes from its VOTE_AFTER-th interval on, until it is silent that long again. From a start
# until the first interval ends, the threshold decays as for 10 ms.
LONGEST_INTERVAL = f32(0.05)
SILENT_PERIODS = f32(4)
VOTE_AFTER = 2
SWELLING = f32(1.1)


class Estimator:
    def __init__(self, rate):
        self.intervals = -1  # measured since the timing started; -1 before it starts
        self.strongest = f32(0)  # the largest pulse since the timing started
        self.average = f32(0.007)
        self.prev1 = f32(0.007)
        self.prev2 = f32(0.007)
        self.elapsed = f32(0)
        self.level = f32(0)
        self.warmup = 1
        self.sample_time = f32(f32(1) / f32(rate))
        self.rate = f32(rate)
        self.adapt()

    def adapt(self):
        p = self.average if not (self.average > f32(0.01)) else f32(0.01)
        q = f32(0.01) if self.intervals == 0 else p
        x = LD(-1) / (LD(q) * LD(1.375) * LD(self.rate))
        e = float(-np.expm1(x))
        self.decay = f32(1.0 - e)
        self.blanking = f32(p * f32(0.37))

    def say_lasts(self):
        limit = f32(self.average * SILENT_PERIODS)
        return limit if limit < LONGEST_INTERVAL else LONGEST_INTERVAL

    def votes(self):
        return self.intervals >= VOTE_AFTER and not (self.elapsed > self.say_lasts())

    def feed(self, m):
        self.elapsed = f32(self.elapsed + self.sample_time)
        self.level = f32(self.level * self.decay)
        self.level = f32(f32(self.level + f32(1e-10)) - f32(1e-10))
        if self.blanking > self.elapsed:
            return False
        if not (m > self.level):
            return False
        self.level = m
        if self.warmup > 0:
            self.warmup -= 1
        limit = self.say_lasts() if self.intervals > 0 else LONGEST_INTERVAL
        swelling = self.intervals < VOTE_AFTER and m > f32(self.strongest * SWELLING)
        self.strongest = max(self.strongest, m)
        if self.intervals < 0 or self.elapsed > limit or swelling:
            self.intervals = 0
            self.strongest = m
            self.elapsed = f32(0)
            self.adapt()
            return True
        self.prev2 = self.prev1
        self.prev1 = self.average
        if self.intervals == 0:
            self.average = self.elapsed
        else:
            self.average = f32(f32(self.elapsed * f32(0.75)) + f32(self.average * f32(0.25)))
        self.intervals = min(self.intervals + 1, 1000)
        self.elapsed = f32(0)
        self.adapt()
        return True


def score(cands, P):
    """cands: float32 array of 36 (row by row); P: float32."""
    w = f32(f32(1) / f32(P * f32(0.0375)))
    dist = np.abs(cands - P).astype(np.float32).reshape(9, 4)
    best = f32(-1000)
    one = f32(1)
    zero = np.zeros(4, dtype=np.float32)
    for level in range(4):
        wl = f32(w * LEVEL_FACTORS[level])
        t = np.maximum(zero, (one - dist * wl).astype(np.float32))
        s = np.zeros(4, dtype=np.float32)
        for q in range(9):
            s = (s + t[q]).astype(np.float32)
        total = f32(f32(f32(s[0] + s[2]) + f32(s[1] + s[3])) + LEVEL_BIASES[level])
        if total > best:
            best = total
    return best


def alternates(a, b, c):
    """An estimator firing twice per period: current and second previous periods agree
    within the finest tolerance, the previous one is off by more than the coarsest."""
    return abs(f32(a - c)) <= f32(f32(0.0375) * a) and abs(f32(a - b)) > f32(f32(0.15) * a)


def decide(cands):
    """The winning column (-1 for none) and its score. A column without a say (zeros) or
    alternating between two intervals proposes no hypothesis; its entries still count."""
    best, winner = f32(-1000), -1
    for k in range(6):
        if not (cands[k] > 0) or alternates(cands[k], cands[6 + k], cands[12 + k]):
            continue
        s = score(cands, cands[k])
        if s > best:
            best, winner = s, k
    return winner, best


class Detector:
    def __init__(self, rate):
        rate = f32(rate)
        self.rate = rate
        self.hp = make_biquad(HIGH_PASS, 103.6, float(rate))
        self.lp = make_biquad(LOW_PASS, 750, float(rate))
        self.est = [Estimator(rate) for _ in range(6)]
        # No blanking before the first peak-to-peak pulse: a steady low tone rises from peak
        # to peak only at its very start, and voicing waits for estimator 2.
        self.est[2].blanking = self.est[5].blanking = f32(0)
        self.conf_smoother = Smoother(0, coefficient(float(f32(0.001)), float(rate)),
                                      coefficient(float(f32(0.001)), float(rate)))
        self.period_smoother = Smoother(0, coefficient(float(f32(0.01)), float(rate)),
                                        coefficient(float(f32(0.001)), float(rate)))
        self.period_lp = make_biquad(LOW_PASS, 200, float(rate))
        self.conf_lp = make_biquad(LOW_PASS, 100, float(rate))
        self.previous = f32(0)
        self.period = f32(0.007)
        self.confidence = f32(0)
        self.longest_say = -1  # the voter of the last decision that stays one longest
        self.raw_confidence = f32(0)
        self.last_peak = f32(0)
        self.last_valley = f32(0)
        self.state = 0
        self.hp_states = [Biquad(), Biquad()]
        self.lp_states = [Biquad(), Biquad(), Biquad()]
        self.period_state = Biquad()
        self.conf_state = Biquad()

    def sample(self, x):
        m = [f32(0)] * 6
        if self.state == 1 and x < self.previous:
            p = self.previous
            m[0] = p
            m[1] = f32(p - self.last_valley)
            d = f32(p - self.last_peak)
            m[2] = d if d > f32(GRID_FLOOR * m[1]) else f32(0)
            self.last_peak = p
            self.state = 2
        elif self.state == 2 and x > self.previous:
            v = self.previous
            m[3] = f32(-v)
            m[4] = f32(self.last_peak - v)
            d = f32(self.last_valley - v)
            m[5] = d if d > f32(GRID_FLOOR * m[4]) else f32(0)
            self.last_valley = v
            self.state = 1
        elif self.state == 0:
            if x > self.previous:
                self.state = 1
            elif x < self.previous:
                self.state = 2
        self.previous = x
        fired = False
        for k in range(6):
            if self.est[k].feed(m[k]):
                fired = True
        if fired:
            # An estimator without a say enters as zeros: they match no period, and it
            # proposes none.
            cols = []
            self.longest_say, longest = -1, f32(0)
            for k, e in enumerate(self.est):
                if not e.votes():
                    cols.append([f32(0)] * 6)
                    continue
                left = f32(e.say_lasts() - e.elapsed)
                if self.longest_say < 0 or left > longest:
                    self.longest_say, longest = k, left
                A, B, C = e.average, e.prev1, e.prev2
                AB = f32(A + B)
                cols.append([A, B, C, AB, f32(B + C), f32(AB + C)])
            cands = np.array([cols[e][r] for r in range(6) for e in range(6)], dtype=np.float32)
            winner, best = decide(cands)
            if winner < 0:
                self.confidence = f32(0)  # nothing to decide on: the period stays, untrusted
            else:
                P = cands[winner]
                self.period = min(max(P, MIN_PERIOD), MAX_PERIOD)
                c = min(max(best, f32(3)), f32(5))
                self.confidence = min(max(f32(f32(c - f32(3)) * f32(0.5)), f32(0)), f32(1))
        elif self.longest_say >= 0 and not self.est[self.longest_say].votes():
            # The last voter has been silent for its four periods: the sound is over.
            self.longest_say = -1
            self.confidence = f32(0)
        voiced = self.state != 0 and all(self.est[k].warmup == 0 for k in range(4))
        return voiced, self.period, self.confidence

    def block(self, x):
        y = self.hp_states[0].run(x, self.hp)
        y = self.hp_states[1].run(y, self.hp)
        for s in self.lp_states:
            y = s.run(y, self.lp)
        voiced, period, conf = [], [], []
        for v in y:
            a, b, c = self.sample(v)
            voiced.append(a)
            period.append(b)
            conf.append(c)
        smoothed = []
        for p, c in zip(period, conf):
            # The first trusted period after none is taken at once, not glided to.
            if c > 0 and not (self.raw_confidence > 0):
                self.period_smoother.value = p
            self.raw_confidence = c
            smoothed.append(self.period_smoother.step(p))
        period = smoothed
        period = self.period_state.run(period, self.period_lp)
        period = [p if not (p < MIN_PERIOD) else MIN_PERIOD for p in period]
        conf = [self.conf_smoother.step(c) for c in conf]
        conf = self.conf_state.run(conf, self.conf_lp)
        return voiced, period, conf


# ---- frequency shifter ------------------------------------------------------------------

POLES = [0.3609, 2.7412, 11.1573, 44.7581, 179.6242, 798.4578,
         1.2524, 5.5671, 22.3423, 89.6271, 364.7914, 2770.1114]


class Shifter:
    def __init__(self, rate, phase_scale):
        t = float(f32(f32(1) / f32(rate)))
        self.coeffs = []
        for pole in POLES:
            r = float(LD(1) / (LD(pole) * LD(15) * TWO_PI_L))
            w = 1.0 / r
            c = w * 0.5 * t
            self.coeffs.append(f32(-(1.0 - c) / (1.0 + c)))
        self.last_in = [f32(0)] * 12
        self.last_out = [f32(0)] * 12
        self.phase_scale = phase_scale
        self.phase = 0.0

    def chain(self, x, first):
        out = []
        li, lo, cs = self.last_in, self.last_out, self.coeffs
        for v in x:
            for k in range(first, first + 6):
                y = f32(f32(f32(v - lo[k]) * cs[k]) + li[k])
                li[k] = v
                lo[k] = y
                v = y
            out.append(v)
        return out

    def run(self, x, out, freq, ratio, gain):
        if gain == 0 or gain != gain:
            return
        a = self.chain(x, 0)
        b = self.chain(x, 6)
        flush = lambda v: f32(f32(v + f32(1e-10)) - f32(1e-10))
        self.last_in = [flush(v) for v in self.last_in]
        self.last_out = [flush(v) for v in self.last_out]
        step = float(ratio) * float(self.phase_scale)
        ph = self.phase
        for i in range(len(x)):
            ph = ph + float(freq[i]) * step
            s = f32(math.sin(ph))
            c = f32(math.cos(ph))
            out[i] = f32(out[i] + f32(f32(f32(s * b[i]) + f32(c * a[i])) * gain))
        self.phase = math.remainder(ph, 2 * math.pi)


# ---- parameters and programs ------------------------------------------------------------

MINUS_INF = -math.inf


class GainParam:
    def __init__(self, max_db, default_db):
        self.max_db, self.default = max_db, default_db

    def to_normalized(self, v):
        r = (decibels_to_gain(v) / decibels_to_gain(self.max_db)) ** 0.5
        return min(max(r, 0.0), 1.0)

    def from_normalized(self, n):
        return gain_to_decibels((n ** 2.0) * decibels_to_gain(self.max_db))


class LinearParam:
    def __init__(self, lo, hi, default):
        self.lo, self.hi, self.default = float(f32(lo)), float(f32(hi)), float(f32(default))

    def to_normalized(self, v):
        return min(max((v - self.lo) / (self.hi - self.lo), 0.0), 1.0)

    def from_normalized(self, n):
        return min(max((self.hi - self.lo) * n + self.lo, self.lo), self.hi)


class LogParam:
    def __init__(self, lo, hi, default):
        self.lo, self.hi, self.default = lo, hi, default

    def to_normalized(self, v):
        return min(max(math.log(v / self.lo) / math.log(self.hi / self.lo), 0.0), 1.0)

    def from_normalized(self, n):
        return self.lo * (self.hi / self.lo) ** n


# Parameters 0 to 7: lead, 2nd sub octave, 2nd sub fifth, 1st sub octave, 1st sub fifth,
# dry/wet, low cut, output level.
PARAMS = [GainParam(6, 0), GainParam(0, MINUS_INF), GainParam(0, -6), GainParam(0, -6),
          GainParam(0, MINUS_INF), LinearParam(0, 100, 100), LogParam(30, 500, 120), GainParam(6, 0)]

K = None  # keeps the default
PROGRAMS = [
    ("Default", [K, K, K, K, K, K, K, K]),
    ("Just Octave I", [K, 0, 0, 1, 0, 0.5, 0, 0.6]),
    ("Serious Male", [K, 0.25, 0, 0.5, 0, 1, 0, 0.7]),
    ("Robot Heart", [0, 0.75, 0.25, 0.55, 0.95, 1, 0.5, K]),
    ("Coleoptera", [0.33, 0, 1, 0.8, 1, 1, 1, 0.6]),
    ("All In", [K, 0.45, 1, 1, 1, 1, 0, 0.53]),
    ("Do nothing", [K, 0, 0, 0, 0, 1, 0, K]),
]


def program_values(index):
    """The plain values of parameters 0 to 7 after loading the program."""
    values = []
    for p, stored in zip(PARAMS, PROGRAMS[index][1]):
        n = f32(p.to_normalized(p.default)) if stored is None else f32(stored)
        values.append(p.from_normalized(float(n)))
    return values


# ---- the voice processing ---------------------------------------------------------------

RATIOS = [f32(0.25), f32(1.0 / 3.0), f32(0.5), f32(2.0 / 3.0)]


class Kestrune:
    def __init__(self, rate, values):
        self.values = values
        self.rate = f32(rate)
        self.low_cut = Biquad()
        self.held = f32(300)
        self.detector = Detector(self.rate)
        step = f32(float(TWO_PI_L / LD(self.rate)))
        self.shifters = [Shifter(self.rate, step) for _ in range(4)]
        block_rate = f32(rate / 512.0)
        c = coefficient(float(f32(0.05)), float(block_rate))
        self.lead = Smoother(1, c, c)
        self.subs = [Smoother(0, c, c) for _ in range(4)]
        self.output = Smoother(1, c, c)
        self.dry_wet = Smoother(1, c, c)
        self.cutoff = Smoother(200, c, c)
        self.envelope = Smoother(0, coefficient(0, float(self.rate)),
                                 coefficient(float(f32(0.1)), float(self.rate)))

    def process(self, ins, outs_count):
        v = self.values
        gain = lambda db: f32(decibels_to_gain(db))
        L = self.lead.step(gain(v[0]))
        g = [s.step(gain(v[1 + i])) for i, s in enumerate(self.subs)]
        V = self.output.step(gain(v[7]))
        W = self.dry_wet.step(f32(v[5] * 0.01))
        cutoff = self.cutoff.step(f32(v[6]))
        coeffs = make_biquad(HIGH_PASS, float(cutoff), float(self.rate))

        a = ins[0]
        b = ins[1] if len(ins) > 1 else ins[0]
        half = f32(0.5)
        mid = [f32(f32(x + y) * half) for x, y in zip(a, b)]
        side = [f32(f32(x - y) * half) for x, y in zip(a, b)]
        n = len(mid)

        voiced, periods, conf = self.detector.block(mid)
        pitch = []
        for i in range(n):
            if voiced[i] and float(conf[i]) > 0.2:
                self.held = f32(f32(1) / periods[i])
            pitch.append(self.held)

        low = self.low_cut.run(mid, coeffs)
        subs = [f32(0)] * n
        for k in range(4):
            self.shifters[k].run(low, subs, pitch, RATIOS[k], g[k])
        smooth = [self.envelope.step(c) for c in conf]

        G = f32(f32(f32(g[0] + g[1]) + g[2]) + g[3])
        one = f32(1)
        mix = []
        for i in range(n):
            m = f32(f32(f32(low[i] * G) * f32(one - smooth[i])) + f32(f32(low[i] * L) + f32(subs[i] * conf[i])))
            m = f32(f32(f32(f32(m * V) - mid[i]) * W) + mid[i])
            mix.append(m)
        if outs_count == 2:
            return [[f32(m + s) for m, s in zip(mix, side)], [f32(m - s) for m, s in zip(mix, side)]]
        return [mix]


# ---- the stored cases -------------------------------------------------------------------

# name, program, sample rate, inputs, outputs, first sample of the voice, frames, block.
# The voice samples are used at the case's rate as they are (at 96 kHz the voice sounds
# about an octave higher). With two inputs the right channel is the voice 50 samples
# earlier at half the level, so that the side is not zero.
CASES = [("p%d_44k" % p, p, 44100, 2, 2, 4410, 13230, 512) for p in range(7)] + \
        [("p%d_96k" % p, p, 96000, 2, 2, 4410, 24000, 512) for p in range(7)] + \
        [("mono_p2_48k", 2, 48000, 1, 1, 4410, 14400, 160)]
DELAY = 50


def read_voice():
    with wave.open(os.path.join(ROOT, "tests/fixtures/voice.wav")) as w:
        assert w.getnchannels() == 1 and w.getsampwidth() == 2
        raw = w.readframes(w.getnframes())
    ints = struct.unpack("<%dh" % (len(raw) // 2), raw)
    return [f32(f32(i) / f32(32768)) for i in ints]


def case_inputs(voice, case):
    _, _, _, ins, _, start, frames, _ = case
    left = voice[start:start + frames]
    if ins == 1:
        return [left]
    right = [f32(voice[start + i - DELAY] * f32(0.5)) for i in range(frames)]
    return [left, right]


def run_case(voice, case):
    name, program, rate, ins, outs, start, frames, block = case
    k = Kestrune(rate, program_values(program))
    inputs = case_inputs(voice, case)
    result = [[] for _ in range(outs)]
    for pos in range(0, frames, block):
        chunk = [c[pos:pos + block] for c in inputs]
        for r, o in zip(result, k.process(chunk, outs)):
            r.extend(o)
    return result


def write_case(name, channels):
    folder = os.path.join(ROOT, "tests/source/reference")
    os.makedirs(folder, exist_ok=True)
    inter = np.array(channels, dtype="<f4").T.copy()
    inter.tofile(os.path.join(folder, name + ".f32"))


# ---- self-checks against closed forms ---------------------------------------------------

def selftest():
    rate = 44100.0
    hp = make_biquad(HIGH_PASS, 120, rate)
    assert abs(hp[0] + hp[1] + hp[2]) < 1e-6
    z = np.exp(-2j * np.pi * 120 / rate)
    h = (hp[0] + hp[1] * z + hp[2] * z * z) / (1 + hp[3] * z + hp[4] * z * z)
    assert abs(20 * np.log10(abs(h)) + 3.0103) < 0.01

    n = 44100
    x = [f32(0.5 * math.sin(2 * math.pi * 200 * i / rate)) for i in range(n)]
    s = Shifter(f32(rate), f32(float(TWO_PI_L / LD(f32(rate)))))
    out = [f32(0)] * n
    for pos in range(0, n, 512):
        part = [f32(0)] * len(x[pos:pos + 512])
        s.run(x[pos:pos + 512], part, [f32(100)] * len(part), f32(0.5), f32(1))
        out[pos:pos + len(part)] = part
    seg = np.array(out[22050:], dtype=np.float64)
    t = np.arange(22050, n)
    amp = lambda fr: 2 * abs(np.sum(seg * np.exp(-2j * np.pi * fr * t / rate))) / len(seg)
    assert abs(amp(250) - 0.5) < 0.01 and amp(150) < 0.01, (amp(250), amp(150))

    for hz, periodic in ((100, 0), (200, 0), (300, 0), (rate / 220.5, 1), (40, 1)):
        d = Detector(f32(rate))
        if periodic:
            tone = [f32(0.4 * math.sin(2 * math.pi * hz * i / rate)) for i in range(22050)]
        else:
            tone = [f32(0.4 * (math.sin(2 * math.pi * hz * i / rate) + 0.5 * math.sin(4 * math.pi * hz * i / rate)))
                    for i in range(22050)]
        for pos in range(0, len(tone), 512):
            voiced, _, _ = d.block(tone[pos:pos + 512])
        assert abs(d.period * hz - 1) < 0.003 and d.confidence == 1, (hz, d.period, d.confidence)
        assert voiced[-1], hz

    def run(d, tone):
        out = []
        for pos in range(0, len(tone), 512):
            out.extend(zip(*d.block(tone[pos:pos + 512])))
        return out

    def harmonics(hz, n, count, phase=0.0):
        return [f32(sum(0.4 / k * math.sin(k * (phase + 2 * math.pi * hz * i / rate)) for k in range(1, count + 1)))
                for i in range(n)]

    # An upward octave leap: estimators 2 and 5 stop firing on the higher tone's even
    # peaks and must lose their say, or their old period wins the vote.
    leap = harmonics(150, 44100, 3)
    leap += harmonics(300, 22050, 3, 2 * math.pi * 150 * 44100 / rate)
    d = Detector(f32(rate))
    run(d, leap)
    assert abs(d.period * 300 - 1) < 0.01 and d.confidence == 1, ("leap", d.period, d.confidence)

    # Notes after silence and right after the start: at most 2 ms of trusted samples more
    # than 50 cents off the new note (the gap must not enter an average, and the first
    # trusted period must not glide from the old one; the old rules gave 12 to 40 ms).
    for before, gap, hz, count in ((400, 4410, 127, 1), (0, 0, 80, 3), (0, 22050, 127, 3)):
        tone = (harmonics(before, 8820, 3) if before else []) + [f32(0)] * gap
        start = len(tone)
        tone += harmonics(hz, 4410, count)
        d = Detector(f32(rate))
        wrong = sum(1 for voiced, period, conf in run(d, tone)[start:]
                    if voiced and float(conf) > 0.2 and abs(1200 * math.log2(1 / (float(period) * hz))) > 50)
        assert wrong <= 0.002 * rate, ("onset", before, gap, hz, wrong)

    # Sung 'a' vowels (a 1/k source through four formants): a low note first, and after a
    # higher note and a pause. An estimator timed by the last note's short period or by the
    # swelling onset takes the formant ripple for pulses and locks on it (the rules without
    # the slow start decay and the swelling restart were right on 0 % of both notes).
    def sung_a(hz, n):
        formants = ((730, 90), (1090, 110), (2440, 170), (3400, 250))
        count = int(5000 / hz)
        gain = np.ones(count)
        for k in range(1, count + 1):
            fk = k * hz
            for c, b in formants:
                b = b / 2
                gain[k - 1] *= (c * c + b * b) / math.sqrt(((fk - c) ** 2 + b * b) * ((fk + c) ** 2 + b * b))
            gain[k - 1] /= k
        gain *= 0.5 / gain.sum()
        t = np.arange(n) / rate
        x = sum(g * np.sin(2 * np.pi * (k + 1) * hz * t) for k, g in enumerate(gain))
        edge = np.minimum(np.arange(n), n - 1 - np.arange(n))
        ramp = int(0.005 * rate)
        x = np.where(edge < ramp, x * (0.5 - 0.5 * np.cos(np.pi * edge / ramp)), x)
        return [f32(v) for v in x]

    for before, hz in ((0, 110), (330, 90)):
        tone = (sung_a(before, 8820) + [f32(0)] * 6615) if before else []
        start = len(tone)
        tone += sung_a(hz, 17640)
        d = Detector(f32(rate))
        right = sum(1 for voiced, period, conf in run(d, tone)[start:]
                    if voiced and float(conf) > 0.2 and abs(1200 * math.log2(1 / (float(period) * hz))) <= 50)
        assert right >= 0.85 * (len(tone) - start), ("sung", before, hz, right)

    # The matrix met on the rise out of a deep tremolo dip on a 90 Hz 'i' (ms): estimators 0
    # and 1 on the third harmonic, 3 to 5 firing twice per period, 2 without a say. The
    # alternating columns' 4.43 ms won with a confidence of 0.55 before they stopped
    # proposing; now no part of the period is trusted.
    rows = ((3.69, 3.69, 4.13), (3.72, 3.79, 4.55), (0, 0, 0), (4.43, 6.71, 4.44), (4.43, 6.71, 4.44),
            (4.43, 6.70, 4.42))
    cols = []
    for A, B, C in rows:
        A, B, C = f32(f32(A) / f32(1000)), f32(f32(B) / f32(1000)), f32(f32(C) / f32(1000))
        cols.append([A, B, C, f32(A + B), f32(B + C), f32(f32(A + B) + C)])
    cands = np.array([cols[e][r] for r in range(6) for e in range(6)], dtype=np.float32)
    winner, best = decide(cands)
    assert winner in (0, 1) and best <= 3, ("alternating", winner, best)

    assert abs(PARAMS[0].to_normalized(0) - 0.70795) < 1e-5
    assert abs(PARAMS[6].to_normalized(120) - 0.49275) < 1e-5
    assert PARAMS[5].to_normalized(100) == 1.0
    print("selftest passed")


def main():
    if "--selftest" in sys.argv:
        selftest()
        return
    voice = read_voice()
    only = [a for a in sys.argv[1:] if not a.startswith("-")]
    for case in CASES:
        if only and case[0] not in only:
            continue
        write_case(case[0], run_case(voice, case))
        print("wrote", case[0])


if __name__ == "__main__":
    main()
