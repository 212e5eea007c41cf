#!/usr/bin/env python3
"""Independent check of compositor_scene.png.

Rebuilds the golden scene of tests/vexal/gui/compositor_scene.h from its integer
formulas, derives the mipmap levels, lights every pixel by the compositor's steps in
double precision with the editor's settings, mends the highlight of each pixel that
stands apart from all its neighbours, and compares the result with the PNG.
Differences of 1 are float rounding against double; anything larger is a fault.

    python3 tests/vexal/gui/golden/check_compositor.py [path/to/compositor_scene.png]
"""

import math
import os
import struct
import sys
import zlib

W, H = 96, 64


# ---- PNG reading (8-bit RGBA, not interlaced) ----

def read_png_rgba(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, w, h = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour == 6 and interlace == 0, "expected 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = w * 4
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return w, h, rows


# ---- the scene ----

def scene():
    dif = [[None] * W for _ in range(H)]
    mat = [[None] * W for _ in range(H)]
    dep = [[0] * W for _ in range(H)]
    for y in range(H):
        for x in range(W):
            d = (90 + x, 110 + y, 140, 0)
            m = (160, 0, 40, 255)
            h = 8000 + ((x * 37 + y * 91) % 17) * 40
            if 12 <= x < 44 and 14 <= y < 46:
                edge = min(x - 12, 43 - x, y - 14, 45 - y)
                h = 8000 + min(edge + 1, 4) * 5500
                d = (200, 170, 120, 0)
                m = (90, 0, 120, 255)
            dx, dy = x - 68, y - 30
            if dx * dx + dy * dy < 196:
                h = 12000 + (196 - dx * dx - dy * dy) * 60
                d = (220, 220, 230, 0)
                m = (30, 255, 200, 255)
            ex, ey = x - 22, y - 55
            if ex * ex + ey * ey <= 9:
                d = (255, 80, 40, 255)
                m = (200, 0, 0, 255)
            if y >= 56 and 40 <= x < 80:
                m = (128, 0, 60, 128)
            if x >= W - 8:
                d = (30, 60, 90, 0)
                m = (0, 0, 0, 0)
            dif[y][x], mat[y][x], dep[y][x] = d, m, h
    sky = [[(x * 255 // 63, y * 255 // 47, 220 if ((x // 8 + y // 8) & 1) else 60, 255) for x in range(64)]
           for y in range(48)]
    return dif, mat, dep, sky


# ---- mipmap levels: integer filters on whole levels ----

def cubic_taps(i, size):
    return [max(0, 2 * i - 1), 2 * i, 2 * i + 1, min(2 * i + 2, size - 1)]


def next_level(img, quality, channels):
    h, w = len(img), len(img[0])
    nw, nh = w >> 1, h >> 1
    out = [[None] * nw for _ in range(nh)]
    for y in range(nh):
        for x in range(nw):
            if quality in ("box", "boxAlphaCov"):
                t = [img[2 * y][2 * x], img[2 * y][2 * x + 1], img[2 * y + 1][2 * x], img[2 * y + 1][2 * x + 1]]
                if quality == "box":
                    out[y][x] = tuple((sum(p[c] for p in t) + 2) >> 2 for c in range(channels))
                else:
                    s = sum(p[3] for p in t)
                    if s == 0:
                        out[y][x] = t[0]
                    else:
                        out[y][x] = tuple((sum(p[c] * p[3] for p in t) + s // 2) // s for c in range(3)) + (
                            (s + 2) >> 2,)
            else:
                cols, rows = cubic_taps(x, w), cubic_taps(y, h)
                wts = (1, 3, 3, 1)

                def reduce4(t):
                    if quality == "cubic":
                        return tuple((t[0][c] + 3 * t[1][c] + 3 * t[2][c] + t[3][c] + 4) >> 3 for c in range(channels))
                    s = sum(wt * p[3] for wt, p in zip(wts, t))
                    if s == 0:
                        return t[0]
                    return tuple((sum(wt * p[3] * p[c] for wt, p in zip(wts, t)) + s // 2) // s for c in range(3)) + (
                        (s + 4) >> 3,)

                r = [reduce4([img[ry][cx] for cx in cols]) for ry in rows]
                out[y][x] = reduce4(r)
    return out


def pyramid(level0, qualities, channels):
    levels = [level0]
    for q in qualities:
        if len(levels[-1]) < 2 or len(levels[-1][0]) < 2:
            break
        levels.append(next_level(levels[-1], q, channels))
    return levels


def sample(levels, level, x, y, premultiplied=False):
    level = max(0, min(level, len(levels) - 1))
    img = levels[level]
    h, w = len(img), len(img[0])
    u, v = x * 2.0 ** -level - 0.5, y * 2.0 ** -level - 0.5
    u = max(u, 0.0)
    u = min(u, w - 1.001)
    v = max(v, 0.0)
    v = min(v, h - 1.001)
    ix, iy = int(u), int(v)
    fx, fy = u - ix, v - iy
    ix1, iy1 = min(ix + 1, w - 1), min(iy + 1, h - 1)

    def t(px, py):
        p = img[py][px]
        if premultiplied:
            return [c * p[3] / 255.0 for c in p]
        return list(p)

    a, b, c, d = t(ix, iy), t(ix1, iy), t(ix, iy1), t(ix1, iy1)
    return [(a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy for k in range(len(a))]


def trilinear(levels, level, x, y):
    l0 = int(level)
    f = level - l0
    s0 = sample(levels, l0, x, y)
    if f == 0:
        return s0
    s1 = sample(levels, l0 + 1, x, y)
    return [a * (1 - f) + b * f for a, b in zip(s0, s1)]


def fast_log2(x):
    bits = struct.unpack("<I", struct.pack("<f", x))[0]
    e = ((bits >> 23) & 0xFF) - 128
    m = struct.unpack("<f", struct.pack("<I", (bits & 0x807FFFFF) | (127 << 23)))[0]
    return e + m


def normalize(v):
    length = math.sqrt(sum(c * c for c in v))
    return [c / length for c in v]


def correction_table(lift, gamma, gain):
    out = []
    for i in range(256):
        t = i / 255
        v = ((1 - t) * lift + t) * gain
        v = min(max(v ** (1 / gamma), 0.0), 1.0)
        out.append(math.floor(v * 255 + 0.5))
    return out


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "compositor_scene.png")
    dif, mat, dep, sky0 = scene()
    diffuse = pyramid(dif, ["boxAlphaCov"] + ["cubicAlphaCov"] * 4, 4)
    depth = pyramid([[(h,) for h in row] for row in dep], ["box", "box", "cubic", "cubic"], 1)
    sky = pyramid(sky0, ["box", "box"] + ["cubic"] * 9, 4)

    light1 = [c * 0.4 * 1.15 for c in (0.54, 0.5, 0.46)]
    light2 = [c * 0.85 for c in (0.378, 0.35, 0.322)]
    light3 = [0.378, 0.35, 0.322]
    l2dir = l3dir = normalize([0, 1, 0.1])
    ambient, sky_amount = 0.1, 0.4
    tables = [correction_table(0, 0.82, 1.11), correction_table(0, 0.82, 1.11), correction_table(0, 0.75, 1.11)]
    expo = [0.8 * math.exp((1 - i / 255) * 5.5) for i in range(256)]
    weights = [0.78 ** i for i in range(1, 11)]
    glow_w = [0.3 / 255, 0.45 / 255, 0.375 / 255, 0.225 / 255, 0.15 / 255]
    sw, sh = len(sky[0][0]), len(sky[0])

    def D(x, y):
        return dep[min(max(y, 0), H - 1)][min(max(x, 0), W - 1)]

    expected, mends = [], {}
    for y in range(H):
        row = []
        for x in range(W):
            mended = None
            mr, mg, mb, ma = mat[y][x]
            dr, dg, db, _ = dif[y][x]
            if ma == 0:
                rgb = [dr, dg, db]
            else:
                n5 = [[D(x + i - 2, y + j - 2) for i in range(5)] for j in range(5)]
                wj = (0, 1, 2, 1, 0)
                sx = sum(wj[j] * (n5[j][0] + 2 * n5[j][1] - 2 * n5[j][3] - n5[j][4]) for j in (1, 2, 3))
                sy = sum(wj[i] * (2 * n5[3][i] + n5[4][i] - 2 * n5[1][i] - n5[0][i]) for i in (1, 2, 3))
                N = normalize([sx, sy, 66820])
                base = [dr / 255, dg / 255, db / 255]
                to_eye = normalize([0.5 - x / W, y / H - 0.5, 1])
                rough, metal, spec = mr / 255, mg / 255, mb / 255
                col = [0.0, 0.0, 0.0]
                own = n5[2][2]

                avg = sum(sample(depth, k, x + 0.5, y + 0.5)[0] for k in range(1, 5)) * 0.25
                c = own - avg
                occ = 1.0 if c >= 0 else ((c + 23040) / 23040 if c >= -23040 else 0.0)
                col = [col[k] + base[k] * ambient * occ for k in range(3)]

                lit = 0.0
                for i in range(1, 11):
                    d = own + i - D(min(x + i, W - 1), max(y - i, 0))
                    f = 1.0 if d >= 0 else ((d + 15360) / 15360 if d >= -15360 else 0.0)
                    lit += weights[i - 1] * f
                col = [col[k] + base[k] * light1[k] * lit / sum(weights) for k in range(3)]

                d = sum(a * b for a, b in zip(N, l2dir)) * 0.5 + 0.5
                t = 0.24 - rough * 0.5
                v = (d - t) / (1 - t)
                if v > 0:
                    col = [col[k] + base[k] * light2[k] * v for k in range(3)]

                if mb != 0:
                    L = [-c for c in l3dir]
                    nl = sum(a * b for a, b in zip(N, L))
                    R = [L[k] - 2 * nl * N[k] for k in range(3)]
                    s = sum(a * b for a, b in zip(to_eye, R))
                    if s > 0.001:
                        # The change of the slope (sx, sy) / 66820 from one pixel to the next:
                        # second differences of the neighbourhood at the Sobel sums' width.
                        sxx = 2 * sum(wj[j] * (n5[j][0] + n5[j][4] - 2 * n5[j][2]) for j in (1, 2, 3))
                        syy = 2 * sum(wj[i] * (n5[0][i] + n5[4][i] - 2 * n5[2][i]) for i in (1, 2, 3))
                        dy = [2 * n5[3][c] + n5[4][c] - 2 * n5[1][c] - n5[0][c] for c in range(5)]
                        sxy = 2 * (dy[3] - dy[1])
                        turn = (sxx * sxx + syy * syy + 2 * sxy * sxy) / (66820.0 * 66820.0)
                        e = expo[mr]
                        spread = e * 0.06 * turn
                        if spread > 1:
                            # The widened highlight, shown only if the pixel stands apart.
                            km = s ** (e / spread) / spread * ((1 - rough) * 10) * (1 - metal * 0.5)
                            mended = [col[k] + base[k] * light3[k] * km * spec for k in range(3)]
                        kk = s ** e * ((1 - rough) * 10) * (1 - metal * 0.5)
                        col = [col[k] + base[k] * light3[k] * kk * spec for k in range(3)]

                if mg != 0:
                    ne = sum(a * b for a, b in zip(N, to_eye))
                    R2 = [to_eye[k] - 2 * ne * N[k] for k in range(3)]
                    u = (R2[0] * 0.5 + 0.5) * (sw - 1) + 0.5
                    vv = (R2[1] * 0.5 + 0.5) * (sh - 1) + 0.5
                    cy = sum(n5[1][i] + n5[3][i] - 2 * n5[2][i] for i in (1, 2, 3)) / 256
                    cx = sum(n5[j][1] + n5[j][3] - 2 * n5[j][2] for j in (1, 2, 3)) / 256
                    q = (cy * cy + cx * cx) * sw * sh
                    level = fast_log2(q * 0.00001 + 1) * 0.5 + rough * 6
                    s = trilinear(sky, level, u, vv)
                    add = [base[k] * s[k] * metal / 255 * sky_amount for k in range(3)]
                    col = [col[k] + add[k] for k in range(3)]
                    if mended:
                        mended = [mended[k] + add[k] for k in range(3)]

                glow = [0.0, 0.0, 0.0]
                for k in range(1, 6):
                    e = sample(diffuse, k, x + 0.5, y + 0.5, premultiplied=True)
                    glow = [glow[c] + glow_w[k - 1] * e[c] for c in range(3)]

                def to_rgb(c):
                    c = [c[k] + glow[k] for k in range(3)]
                    if ma != 255:
                        a = ma / 255
                        c = [c[k] + (base[k] - c[k]) * (1 - a) for k in range(3)]
                    return [int(min(max(v, 0.0), 1.0) * 255.99) for v in c]

                rgb = to_rgb(col)
                if mended:
                    mends[(x, y)] = to_rgb(mended)
            # R, G, B, A order: table k corrects byte k.
            row.append([tables[0][rgb[0]], tables[1][rgb[1]], tables[2][rgb[2]], 255])
        expected.append(row)

    # A mended highlight is shown only on a pixel that, as lit above, is more than 40 above
    # every neighbour in every channel: a glint of two pixels or more keeps the formula's.
    apart = []
    for (x, y), rgb in mends.items():
        p = expected[y][x]
        if all(all(p[k] - expected[ny][nx][k] > 40 for k in range(3))
               for ny in range(max(y - 1, 0), min(y + 2, H)) for nx in range(max(x - 1, 0), min(x + 2, W))
               if (nx, ny) != (x, y)):
            apart.append((x, y, [tables[0][rgb[0]], tables[1][rgb[1]], tables[2][rgb[2]], 255]))
    for x, y, px in apart:
        expected[y][x] = px
    print(f"{len(mends)} pixels with a highlight narrower than their turn, {len(apart)} of them apart")

    w, h, rows = read_png_rgba(path)
    assert (w, h) == (W, H), f"size {w}x{h}"
    worst, off = 0, 0
    for y in range(H):
        for x in range(W):
            for k in range(4):
                diff = abs(rows[y][x * 4 + k] - expected[y][x][k])
                worst = max(worst, diff)
                off += diff != 0
    print(f"{W * H * 4} bytes, {off} differ, largest difference {worst}")
    return 0 if worst <= 1 else 1


if __name__ == "__main__":
    sys.exit(main())
