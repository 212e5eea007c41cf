#!/usr/bin/python3
"""Draws the editor's artwork: the three background maps, the sky box and the logo.

Run with Debian's python3-pil and python3-numpy (tools/install-deps), from anywhere:
    /usr/bin/python3 src/source/resources/make_artwork.py
Everything is computed with fixed seeds from the editor's controls table, kControls in
../controls.h, so a rerun writes the same files. Text uses Lato Semibold from fonts-lato.
With --check it writes nothing and fails when the committed images differ from what it
would draw: the test suite runs it so, and a control added without a rerun fails there.

The maps are read by the lighting compositor: depth is height (larger is nearer the
viewer), material is roughness, metalness, specular and physical amount, and the alpha of
the diffuse map is the emissive amount. The depth PNG keeps three 8-bit channels because the
editor turns (r + g + b) x 257 / 3 into height, which gives 766 steps instead of 256.
"""

import io
import os
import re
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = "/usr/share/fonts/truetype/lato/Lato-Semibold.ttf"
FONT_HEAVY = "/usr/share/fonts/truetype/lato/Lato-Heavy.ttf"
W, H = 666, 412

# Heights.
PANEL = 40000.0
WELL = 21000.0        # floor under slider tracks and knobs
GLASS = 17000.0       # the waveform window's glass
TRAY = 9000.0         # the puzzle's tray floor
SOCKET = 6000.0       # the switch's socket

CONTROLS = os.path.join(HERE, "..", "controls.h")

# The engraved label of each parameter's control, by its name in the controls table, and
# where its text is centred; in the order they are engraved.
LABELS = [("paramLeadGain", "LEAD", (91, 110)), ("paramOutputLevel", "OUTPUT", (576, 110)),
          ("paramSecondSubOctave", "2ND OCT", (239, 372)), ("paramSecondSubFifth", "2ND FIFTH", (299, 372)),
          ("paramFirstSubOctave", "1ST OCT", (369, 372)), ("paramFirstSubFifth", "1ST FIFTH", (429, 372)),
          ("paramLowCut", "LOW CUT", (91, 244)), ("paramDryWet", "DRY/WET", (575, 393)),
          ("paramPlacebo", "PLACEBO", (555, 249))]

# The radius of the well under a knob, by the knob's look.
KNOB_WELLS = {"kDryWetKnob": 31.5, "kLowCutKnob": 28.5}


def read_controls(path=CONTROLS):
    """The rows of kControls as written in controls.h: (parameter or None, kind, rectangle,
    bubble rectangle or None), rectangles (x0, y0, x1, y1) with max exclusive. A kind is the
    name of a look (a SliderLook or KnobLook constant) or Switch, Display, Logo or Game."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    looks = dict((name, kind) for kind, name in re.findall(r"constexpr (SliderLook|KnobLook) (\w+)\{", text))
    table = re.search(r"kControls\[\] = \{(.*?)\n\};", text, re.S)
    if not table:
        sys.exit(f"{path}: no kControls table")
    box = r"Rect\{(\d+), (\d+), (\d+), (\d+)\}"
    row = re.compile(r"\{(\w+|std::nullopt), (?:controls::)?(\w+)(?:\{\})?, " + box + r", (?:" + box +
                     r"|std::nullopt)\},")
    rows = []
    for line in table.group(1).strip().splitlines():
        m = row.fullmatch(line.strip())
        if not m:
            sys.exit(f"{path}: a kControls row the artwork script cannot read (one row to a line): {line.strip()}")
        param = None if m.group(1) == "std::nullopt" else m.group(1)
        kind = m.group(2)
        if kind not in looks and kind not in ("Switch", "Display", "Logo", "Game"):
            sys.exit(f"{path}: a kControls row of unknown kind {kind}")
        rect = tuple(int(v) for v in m.group(3, 4, 5, 6))
        hint = None if m.group(7) is None else tuple(int(v) for v in m.group(7, 8, 9, 10))
        rows.append((param, looks.get(kind, kind), kind, rect, hint))
    return rows


def layout():
    """The places the panel is drawn around, from the controls table."""
    rows = read_controls()
    lay = {"SLIDERS": [], "KNOBS": [], "HINTS": [], "LABELS": []}
    for param, kind, name, rect, hint in rows:
        if kind == "SliderLook":
            lay["SLIDERS"].append(rect)
        elif kind == "KnobLook":
            if name not in KNOB_WELLS:
                sys.exit(f"no well radius for the knob look {name}: add it to KNOB_WELLS in {__file__}")
            lay["KNOBS"].append((rect, KNOB_WELLS[name]))
        else:
            key = {"Switch": "SWITCH", "Display": "WAVE", "Logo": "LOGO", "Game": "GAME"}[kind]
            if key in lay:
                sys.exit(f"a second {kind} in kControls: the artwork draws one")
            lay[key] = rect
        if hint:
            lay["HINTS"].append(hint)
    for key in ("SWITCH", "WAVE", "LOGO", "GAME"):
        if key not in lay:
            sys.exit(f"kControls has no {key.lower()}: the artwork draws one")
    controlled = [r[0] for r in rows if r[0]]
    labelled = [p for p, _, _ in LABELS]
    for p in controlled:
        if p not in labelled:
            sys.exit(f"the control of {p} has no label: add its text and place to LABELS in {__file__}")
    for p in labelled:
        if p not in controlled:
            sys.exit(f"LABELS names {p}, which has no control in kControls: remove it from {__file__}")
    lay["LABELS"] = [(t, pos) for _, t, pos in LABELS]
    return lay


# Pixel centres.
YY, XX = np.mgrid[0:H, 0:W].astype(np.float64) + 0.5


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def rrect_sdf(box, r):
    """Signed distance to a rounded rectangle, negative inside."""
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) * 0.5, (y0 + y1) * 0.5
    hx, hy = (x1 - x0) * 0.5 - r, (y1 - y0) * 0.5 - r
    qx = np.abs(XX - cx) - hx
    qy = np.abs(YY - cy) - hy
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return outside + inside - r


def circle_sdf(cx, cy, r):
    return np.hypot(XX - cx, YY - cy) - r


def grow(box, d):
    return (box[0] - d, box[1] - d, box[2] + d, box[3] + d)


def knob_centre(box):
    # The knob draws in the square of its rectangle, centred on (x0 + x1 - 1) / 2.
    x0, y0, x1, y1 = box
    return x0 + (x1 - x0 - 1) * 0.5 + 0.5, y0 + (y1 - y0 - 1) * 0.5 + 0.5


class Layers:
    def __init__(self):
        self.depth = np.full((H, W), PANEL)
        self.diffuse = np.zeros((H, W, 3))
        self.emissive = np.zeros((H, W))
        self.material = np.zeros((H, W, 4))

    def paint(self, mask, colour=None, material=None, emissive=None):
        m = mask[..., None]
        if colour is not None:
            self.diffuse = self.diffuse * (1 - m) + np.asarray(colour, float) * m
        if material is not None:
            self.material = self.material * (1 - m) + np.asarray(material, float) * m
        if emissive is not None:
            self.emissive = self.emissive * (1 - mask) + emissive * mask

    def recess(self, sdf, floor, wall, lip=True):
        """Sinks the area where sdf < 0 to `floor`, with a wall `wall` pixels wide outside it
        and a small rounded lip on the panel where the wall meets it."""
        profile = floor + (PANEL - floor) * smoothstep(0.0, wall, sdf)
        self.depth = np.minimum(self.depth, profile)
        if lip:
            bead = np.exp(-((sdf - wall - 1.2) / 1.1) ** 2) * 1400.0
            self.depth = self.depth + bead * (sdf > wall * 0.5)
        return sdf < wall * 0.5  # floor and lower wall, for colouring


def text_mask(text, size, centre, font=FONT, tracking=0.0, anchor="mm"):
    """Anti-aliased coverage of a text line, 0..1, drawn at 4x and reduced."""
    s = 4
    big = Image.new("L", (W * s, H * s), 0)
    f = ImageFont.truetype(font, int(round(size * s)))
    d = ImageDraw.Draw(big)
    if tracking == 0.0:
        d.text((centre[0] * s, centre[1] * s), text, font=f, fill=255, anchor=anchor)
    else:
        widths = [f.getlength(ch) for ch in text]
        total = sum(widths) + tracking * s * (len(text) - 1)
        x = centre[0] * s - total * 0.5
        for ch, w in zip(text, widths):
            d.text((x, centre[1] * s), ch, font=f, fill=255, anchor="lm")
            x += w + tracking * s
    small = big.resize((W, H), Image.BOX)
    return np.asarray(small, float) / 255.0


def engrave(layers, mask, depth=2600.0, paint=(255, 248, 240)):
    """Engraved text filled with paint: the letters sit slightly below the surface."""
    soft = np.asarray(Image.fromarray((mask * 255).astype(np.uint8)).filter(ImageFilter.GaussianBlur(0.6)),
                      float) / 255.0
    layers.depth = layers.depth - depth * soft
    layers.paint(mask, colour=paint, material=(175, 0, 40, 255))


def brushed(seed, amount):
    """Horizontal brushing streaks."""
    rng = np.random.default_rng(seed)
    n = rng.normal(0, 1, (H, W * 3))
    img = Image.fromarray(((n - n.min()) / (n.max() - n.min()) * 255).astype(np.uint8))
    a = np.asarray(img.resize((W, H), Image.BOX), float)
    # A long horizontal blur by repeated box passes along x.
    for _ in range(3):
        a = (np.roll(a, 1, 1) + a + np.roll(a, -1, 1) + np.roll(a, 2, 1) + np.roll(a, -2, 1)) / 5.0
    a = (a - a.mean()) / (a.std() + 1e-9)
    return a * amount


def build_background(lay):
    L = Layers()
    SLIDERS, KNOBS, HINTS = lay["SLIDERS"], lay["KNOBS"], lay["HINTS"]
    SWITCH, WAVE, LOGO, GAME = lay["SWITCH"], lay["WAVE"], lay["LOGO"], lay["GAME"]

    # Panel: dark warm anodised aluminium, brushed.
    panel_colour = np.array([128.0, 122.0, 130.0])
    L.diffuse[:] = panel_colour
    L.diffuse += brushed(7, 4.0)[..., None]
    L.material[:] = (150, 90, 70, 255)

    # Panel edge: the plate is bevelled down toward the host's frame.
    edge = -rrect_sdf((0, 0, W, H), 10)
    L.depth = np.minimum(L.depth, PANEL - 14000.0 * (1.0 - smoothstep(0.0, 6.0, edge)))

    # Header: a shallow engraved line under the logo and the product name.
    line = np.exp(-((YY - 80.5) / 0.7) ** 2) * (smoothstep(18, 26, XX) * (1 - smoothstep(640, 648, XX)))
    L.depth -= line * 2200.0
    L.paint(line * 0.6, colour=(40, 38, 36))

    # Wells under the six sliders: a slot around the travel of each handle.
    for box in SLIDERS:
        sdf = rrect_sdf(grow(box, 2), 6)
        L.recess(sdf, WELL, 3.0)
        L.paint(smoothstep(1.5, 0.0, sdf), colour=(52, 50, 56), material=(205, 0, 30, 255))

    # Wells under the knobs.
    for box, r in KNOBS:
        cx, cy = knob_centre(box)
        sdf = circle_sdf(cx, cy, r)
        L.recess(sdf, WELL, 3.0)
        L.paint(smoothstep(1.5, 0.0, sdf), colour=(50, 48, 54), material=(210, 0, 30, 255))

    # The switch's socket.
    sdf = rrect_sdf(grow(SWITCH, 3), 5)
    L.recess(sdf, SOCKET, 3.0)
    L.paint(smoothstep(1.5, 0.0, sdf), colour=(40, 38, 44), material=(215, 0, 20, 255))

    # The puzzle's tray.
    sdf = rrect_sdf(grow(GAME, -1), 6)
    L.recess(sdf, TRAY, 4.0)
    L.paint(smoothstep(2.0, 0.0, sdf), colour=(44, 42, 48), material=(200, 0, 30, 255))

    # The waveform window: a bezel stepping down to a dark glass.
    bezel = rrect_sdf(grow(WAVE, 6), 10)
    L.recess(bezel, PANEL - 9000.0, 2.5)
    glass = rrect_sdf(WAVE, 5)
    L.depth = np.minimum(L.depth, GLASS + (PANEL - 9000.0 - GLASS) * smoothstep(0.0, 3.5, glass))
    L.paint(smoothstep(2.0, 0.0, bezel), colour=(46, 45, 44), material=(120, 160, 90, 255))
    inside = smoothstep(1.0, -1.0, glass)
    # Faint graticule behind the glass: a centre line and a grid of dots.
    gx, gy = XX - WAVE[0], YY - WAVE[1]
    centre_line = np.exp(-((YY - 159.0) / 0.6) ** 2)
    vlines = np.exp(-((np.mod(gx - 0.5 + 21, 42.0) - 21) / 0.6) ** 2) * (np.mod(gy, 4.0) < 1.5)
    hlines = np.exp(-((np.mod(gy - 0.5 + 14.75, 29.5) - 14.75) / 0.6) ** 2) * (np.mod(gx, 4.0) < 1.5)
    grid = np.clip(centre_line * 0.8 + np.maximum(vlines, hlines) * 0.45, 0, 1)
    glass_colour = np.stack([14 + 40 * grid, 30 + 60 * grid, 36 + 62 * grid], -1)
    # A soft vignette keeps the glass darker at its edges.
    vig = smoothstep(-40.0, -2.0, glass)
    glass_colour = glass_colour * (1.0 - 0.45 * vig[..., None])
    L.diffuse = L.diffuse * (1 - inside[..., None]) + glass_colour * inside[..., None]
    L.material = L.material * (1 - inside[..., None]) + np.array([25, 110, 200, 150.0]) * inside[..., None]
    # Inside its rim the display shows its own light: physical amount 0, so the lighting
    # passes it by and the waveform's redraws cost little.
    screen = (rrect_sdf(grow(WAVE, -3), 3) < 0).astype(float)
    L.material[..., 3] = L.material[..., 3] * (1 - screen)
    L.emissive = L.emissive * (1 - inside) + (grid * 26) * inside

    # The four sub-voice sliders share an engraved frame.
    group = rrect_sdf((208, 247, 462, 385), 9)
    groove = np.exp(-((group) / 0.7) ** 2)
    L.depth -= groove * 2400.0
    L.paint(groove * 0.5, colour=(40, 38, 44))

    # Lids of the value bubbles: flush plates with a fine seam around them.
    for box in HINTS:
        sdf = rrect_sdf(box, 3)
        seam = np.exp(-((sdf - 0.2) / 0.55) ** 2)
        plate = smoothstep(0.5, -0.5, sdf)
        L.depth = L.depth * (1 - plate) + (PANEL - 800.0) * plate
        L.depth -= seam * 3500.0
        L.paint(plate, colour=(172, 172, 182))
        L.paint(seam * 0.8, colour=(20, 20, 20))

    # The logo's badge: a domed disc the logo is painted on.
    lx, ly = LOGO[0] + 30.0, LOGO[1] + 22.5
    disc = circle_sdf(lx, ly, 21.0)
    dome = np.clip(1.0 - ((XX - lx) ** 2 + (YY - ly) ** 2) / 21.0 ** 2, 0, 1)
    L.depth += smoothstep(0.8, -1.2, disc) * (2500.0 + 3500.0 * np.sqrt(dome))
    L.material = np.where((disc < 0)[..., None], np.array([70, 200, 160, 255.0]), L.material)

    # Labels.
    engrave(L, product_name_mask(), depth=3200.0, paint=(255, 222, 196))
    for text, pos in lay["LABELS"]:
        engrave(L, text_mask(text, 9.0, pos, tracking=1.0), depth=1600.0)

    return L


def product_name_mask():
    m = text_mask("KESTRUNE", 28, (122, 42), tracking=6.5)
    # Tracked text is centred; move it so that it starts at x 122, beside the logo.
    cols = np.where(m.max(0) > 0.05)[0]
    shift = 122 - cols[0]
    return np.roll(m, shift, 1)


def depth_to_rgb(depth):
    """Spreads a height over the three channels so that (r + g + b) x 257 / 3 gives it back
    to within 86 units."""
    s = np.clip(np.round(depth * 3.0 / 257.0), 0, 765).astype(np.int32)
    q, rem = s // 3, s % 3
    r = q + (rem >= 1)
    g = q + (rem >= 2)
    b = q
    return np.stack([r, g, b], -1).astype(np.uint8)


def gray_rgba(v):
    v = np.clip(np.round(v), 0, 255).astype(np.uint8)
    return np.stack([v, v, v, np.full_like(v, 255)], -1)


def jpeg_bytes(rgb, quality):
    out = io.BytesIO()
    Image.fromarray(rgb, "RGB").save(out, "JPEG", quality=quality, subsampling=0, optimize=False,
                                     progressive=False)
    return out.getvalue()


def png_bytes(arr, mode):
    out = io.BytesIO()
    Image.fromarray(arr, mode).save(out, "PNG", optimize=True)
    return out.getvalue()


def build_skybox():
    """A soft studio: dark walls, a large warm softbox overhead, a cooler strip on one side,
    and a pale floor bounce."""
    sw, sh = 1024, 640
    y, x = np.mgrid[0:sh, 0:sw].astype(np.float64)
    u, v = x / (sw - 1), y / (sh - 1)
    base = 38 + 34 * (1 - v) ** 1.5
    sky = np.stack([base * 1.02, base, base * 0.97], -1)

    def box(u0, v0, u1, v1, colour, soft):
        m = (smoothstep(u0 - soft, u0 + soft, u) * (1 - smoothstep(u1 - soft, u1 + soft, u))
             * smoothstep(v0 - soft, v0 + soft, v) * (1 - smoothstep(v1 - soft, v1 + soft, v)))
        return m[..., None] * np.asarray(colour, float)

    sky = np.maximum(sky, box(0.30, 0.18, 0.64, 0.38, (250, 242, 228), 0.02))
    sky = np.maximum(sky, box(0.74, 0.12, 0.82, 0.70, (205, 214, 226), 0.015))
    sky = np.maximum(sky, box(0.12, 0.55, 0.26, 0.78, (150, 140, 128), 0.03))
    floor = smoothstep(0.78, 1.0, v)[..., None] * np.array([70.0, 64.0, 58.0])
    sky = sky + floor
    img = Image.fromarray(np.clip(sky, 0, 255).astype(np.uint8), "RGB").filter(ImageFilter.GaussianBlur(6))
    return np.asarray(img)


def build_logo():
    """The maker's badge: an amber disc with a K and a sound arc, 60 x 45."""
    s = 8
    w, h = 60 * s, 45 * s
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    cx, cy, r = 30 * s, 22.5 * s, 20.5 * s
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=(176, 104, 48, 255))
    r2 = 17.5 * s
    d.ellipse((cx - r2, cy - r2, cx + r2, cy + r2), fill=(232, 160, 92, 255))
    r3 = 16.2 * s
    d.ellipse((cx - r3, cy - r3, cx + r3, cy + r3), fill=(62, 44, 34, 255))
    f = ImageFont.truetype(FONT_HEAVY, int(25 * s))
    d.text((cx - 1.5 * s, cy + 0.5 * s), "K", font=f, fill=(246, 214, 170, 255), anchor="mm")
    # Two short arcs to the right of the letter: a voice going out.
    for i, rr in enumerate((8.0, 11.5)):
        bb = (cx + 2 * s - rr * s, cy - rr * s, cx + 2 * s + rr * s, cy + rr * s)
        d.arc(bb, -38, 38, fill=(246, 214, 170, 255 - 70 * i), width=int(1.6 * s))
    small = img.resize((60, 45), Image.LANCZOS)
    return np.asarray(small)


def images():
    """Every file the script writes, by name: (encoded bytes, the pixels encoded)."""
    L = build_background(layout())
    diffuse = np.clip(np.round(L.diffuse), 0, 255).astype(np.uint8)
    material = np.clip(np.round(L.material), 0, 255).astype(np.uint8)
    files = [("diffuse.jpg", diffuse, "RGB", 95), ("diffuse_alpha.png", gray_rgba(L.emissive), "RGBA", None),
             ("material.jpg", material[..., :3].copy(), "RGB", 95),
             ("material_alpha.png", gray_rgba(L.material[..., 3]), "RGBA", None),
             ("depth.png", depth_to_rgb(L.depth), "RGB", None), ("skybox.jpg", build_skybox(), "RGB", 92),
             ("logo.png", build_logo(), "RGBA", None)]
    out = {}
    for name, arr, mode, quality in files:
        data = jpeg_bytes(arr, quality) if quality else png_bytes(arr, mode)
        out[name] = (data, arr)
    return out


# A JPEG is compared by its pixels, as another libjpeg may encode the same picture in other
# bytes: it is stale when a pixel lies further than this from the drawing (the encoder at
# quality 92 or 95 stays within 19 here). The PNGs, the depth map among them, are compared
# exactly, and show any moved or added control.
JPEG_TOLERANCE = 40


def check(drawn):
    stale = []
    for name, (data, arr) in drawn.items():
        path = os.path.join(HERE, name)
        if not os.path.exists(path):
            stale.append(f"{name} is missing")
            continue
        with open(path, "rb") as f:
            committed = f.read()
        if committed == data:
            continue
        have = np.asarray(Image.open(io.BytesIO(committed)).convert("RGBA" if arr.shape[-1] == 4 else "RGB"))
        if have.shape != arr.shape:
            stale.append(f"{name} is {have.shape[1]} x {have.shape[0]}, the drawing {arr.shape[1]} x {arr.shape[0]}")
            continue
        diff = np.abs(have.astype(np.int32) - arr.astype(np.int32)).max(-1)
        limit = JPEG_TOLERANCE if name.endswith(".jpg") else 0
        bad = np.argwhere(diff > limit)
        if len(bad):
            y0, x0 = bad.min(0)
            y1, x1 = bad.max(0)
            stale.append(f"{name} differs in {len(bad)} pixels within ({x0}, {y0}, {x1 + 1}, {y1 + 1}), "
                         f"by up to {diff.max()}")
    return stale


def main():
    drawn = images()
    if sys.argv[1:] == ["--check"]:
        stale = check(drawn)
        for line in stale:
            print(line)
        if stale:
            print("the editor's artwork is not what make_artwork.py draws from kControls in controls.h: run "
                  "/usr/bin/python3 src/source/resources/make_artwork.py and commit the images it writes")
            sys.exit(1)
        print(f"the {len(drawn)} artwork images are what the script draws from kControls")
        return
    if sys.argv[1:]:
        sys.exit("usage: make_artwork.py [--check]")
    for name, (data, _) in drawn.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
