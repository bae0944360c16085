#!/usr/bin/env python3
"""Drafts the sheet drawings resources/artwork/*.svg.

The SVG files are what the build reads (tools/slicegen renders them); this script only lays
out the many look-alike slices (device colours, computers, covers) in one place. Run it by
hand after changing a drawing here, then look at the rendered sheets.
Each slice is a group whose id is its name, placed by translate(x,y), holding a frame
rectangle of the slice's size (class "frame") and drawings inside that frame.
"""
import os
import sys

GAP = 4


class Sheet:
    def __init__(self, name, max_width):
        self.name = name
        self.max_width = max_width
        self.slices = []  # (name, w, h, body)
        self.defs = []

    def add(self, name, w, h, body):
        self.slices.append((name, w, h, body))

    def gradient(self, gid, stops, vertical=True):
        x2, y2 = ("0", "1") if vertical else ("1", "0")
        parts = "".join(f'<stop offset="{o}" stop-color="{c}"/>' for o, c in stops)
        self.defs.append(f'<linearGradient id="{gid}" x1="0" y1="0" x2="{x2}" y2="{y2}">'
                         f'{parts}</linearGradient>')
        return f"url(#{gid})"

    def svg(self):
        x = y = GAP
        row_h = 0
        placed = []
        for name, w, h, body in self.slices:
            if x + w + GAP > self.max_width and x > GAP:
                x = GAP
                y += row_h + GAP
                row_h = 0
            placed.append((name, x, y, w, h, body))
            x += w + GAP
            row_h = max(row_h, h)
        width = self.max_width
        height = y + row_h + GAP
        out = [f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
               f'width="{width}" height="{height}" viewBox="0 0 {width} {height}">']
        if self.defs:
            out.append("<defs>")
            out.extend("  " + d for d in self.defs)
            out.append("</defs>")
        for name, x, y, w, h, body in placed:
            out.append(f'<g id="{name}" transform="translate({x},{y})">')
            out.append(f'  <rect class="frame" x="0" y="0" width="{w}" height="{h}" '
                       f'fill="none" stroke="none"/>')
            for line in body.strip().splitlines():
                out.append("  " + line.strip())
            out.append("</g>")
        out.append("</svg>")
        return "\n".join(out) + "\n"


def flipped(h, body):
    return f'<g transform="translate(0,{h}) scale(1,-1)">\n{body}\n</g>'


# ---------------------------------------------------------------- controls ("controll.png")

CAPACITY = [("blue", "#5aa7f0", "#2f78c8"), ("yellow", "#f7d65a", "#dba91c"),
            ("purple", "#b68ae0", "#7d4bb8"), ("orange", "#f8a85a", "#d9701c"),
            ("white", "#ffffff", "#d8d8d8")]


def note(x, y, s, fill):
    """A quaver whose head sits at (x, y), s the head radius."""
    return (f'<ellipse cx="{x}" cy="{y}" rx="{s * 1.25}" ry="{s}" fill="{fill}"/>'
            f'<rect x="{x + s * 1.0}" y="{y - s * 5}" width="{s * 0.45}" height="{s * 5}" fill="{fill}"/>'
            f'<path d="M{x + s * 1.2},{y - s * 5} l{s * 2.2},{s * 1.2} l0,{s * 1.1} l{-s * 2.2},{-s * 1.2} z" fill="{fill}"/>')


def film(x, y, w, h, fill, hole):
    holes = "".join(
        f'<rect x="{x + w * 0.06}" y="{y + h * (0.12 + i * 0.22)}" width="{w * 0.1}" height="{h * 0.12}" fill="{hole}"/>'
        f'<rect x="{x + w * 0.84}" y="{y + h * (0.12 + i * 0.22)}" width="{w * 0.1}" height="{h * 0.12}" fill="{hole}"/>'
        for i in range(4))
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{w * 0.08}" fill="{fill}"/>' + holes


def controls():
    s = Sheet("controll", 1024)

    # Capacity bar: the panel, the five full-length bars and their legend squares.
    panel = s.gradient("capPanel", [(0, "#f3f4f6"), (1, "#dfe2e6")])
    trough = s.gradient("capTrough", [(0, "#b9bec5"), (1, "#e9ecef")])
    s.add("Capacity_BG", 620, 84, f"""
        <rect x="0" y="0" width="620" height="84" fill="{panel}"/>
        <rect x="0" y="83" width="620" height="1" fill="#b8bcc2"/>
        <rect x="115" y="10" width="390" height="34" rx="6" fill="{trough}"/>
        <rect x="117" y="12" width="386" height="30" rx="5" fill="#f7f8f9"/>
    """)
    for colour, light, dark in CAPACITY:
        g = s.gradient(f"cap_{colour}", [(0, light), (0.55, dark), (1, light)])
        edge = "#bdbdbd" if colour == "white" else dark
        s.add(f"CapacityBar_{colour}", 386, 30, f"""
            <rect x="0" y="0" width="386" height="30" fill="{g}"/>
            <rect x="0" y="0" width="386" height="1" fill="{edge}"/>
            <rect x="0" y="29" width="386" height="1" fill="{edge}"/>
            <rect x="0" y="3" width="386" height="6" fill="#ffffff" fill-opacity="0.35"/>
        """)
    for colour, light, dark in CAPACITY:
        edge = "#9a9a9a" if colour == "white" else dark
        s.add(f"CapacityIcon_{colour}", 12, 12, f"""
            <rect x="0.5" y="0.5" width="11" height="11" rx="2.5" fill="{light}" stroke="{edge}"/>
        """)

    # Player bar: play and pause, normal and pressed; the slider pictures and the close cross.
    for state, fill in (("normal", "#f2f2f2"), ("down", "#8fc4ff")):
        s.add(f"PlayBar_Play_{state}", 12, 14, f'<path d="M1,1 L11,7 L1,13 z" fill="{fill}"/>')
        s.add(f"PlayBar_Pause_{state}", 12, 14, f"""
            <rect x="1" y="1" width="4" height="12" rx="1" fill="{fill}"/>
            <rect x="7" y="1" width="4" height="12" rx="1" fill="{fill}"/>
        """)
    bar = s.gradient("playBar", [(0, "#4a4d52"), (1, "#202226")])
    s.add("SliderBar_BG", 64, 20, f"""
        <rect x="0" y="0" width="64" height="20" fill="{bar}"/>
        <rect x="0" y="0" width="64" height="1" fill="#6a6e75"/>
    """)
    s.add("SliderBar_Unplay", 64, 8, '<rect x="0" y="1" width="64" height="6" rx="3" fill="#8d9199"/>')
    played = s.gradient("played", [(0, "#8cc8ff"), (1, "#2f86e0")])
    s.add("SliderBar_Played", 64, 8, f'<rect x="0" y="1" width="64" height="6" rx="3" fill="{played}"/>')
    s.add("SliderBar_Slider", 9, 9, """
        <circle cx="4.5" cy="4.5" r="4" fill="#ffffff" stroke="#6d737b" stroke-width="1"/>
    """)
    s.add("Icon_Close", 20, 20, """
        <circle cx="10" cy="10" r="9" fill="#3a3d42" fill-opacity="0.85" stroke="#d0d3d8" stroke-width="1"/>
        <path d="M6.5,6.5 L13.5,13.5 M13.5,6.5 L6.5,13.5" stroke="#ffffff" stroke-width="2" stroke-linecap="round"/>
    """)

    # Row buttons and marks of the lists.
    s.add("Icon_Play", 16, 16, """
        <circle cx="8" cy="8" r="7.5" fill="#2f86e0"/>
        <path d="M6,4.5 L12,8 L6,11.5 z" fill="#ffffff"/>
    """)
    s.add("Icon_Pause", 16, 16, """
        <circle cx="8" cy="8" r="7.5" fill="#2f86e0"/>
        <rect x="5" y="4.5" width="2.2" height="7" fill="#ffffff"/>
        <rect x="8.8" y="4.5" width="2.2" height="7" fill="#ffffff"/>
    """)
    star = "M6,0.8 L7.5,4.3 L11.3,4.6 L8.4,7.1 L9.3,10.8 L6,8.8 L2.7,10.8 L3.6,7.1 L0.7,4.6 L4.5,4.3 z"
    s.add("Icon_EmptyStar", 12, 12, f'<path d="{star}" fill="none" stroke="#8a8f96" stroke-width="1"/>')
    for name, fill, mark in (("Icon_NeedConvert", "#f28c28", "#ffffff"),
                             ("Icon_NeedConvert_Selected", "#ffffff", "#f28c28")):
        s.add(name, 12, 12, f"""
            <circle cx="6" cy="6" r="5.5" fill="{fill}"/>
            <path d="M3,4.5 L8,4.5 L8,3 L10,5.25 L8,7.5 L8,6 L3,6 z" fill="{mark}"/>
            <path d="M9,7.5 L4,7.5 L4,9 L2,6.75 L4,4.5" fill="{mark}" fill-opacity="0.6"/>
        """)

    # Drag badges: a stack of sheets with a red bubble where the count goes.
    stack = """
        <rect x="5" y="3" width="14" height="17" rx="1.5" fill="#e8eaee" stroke="#8a929c"/>
        <rect x="2.5" y="5.5" width="14" height="17" rx="1.5" fill="#ffffff" stroke="#6d737b"/>
        <rect x="5" y="10" width="9" height="1.4" fill="#b0b5bc"/>
        <rect x="5" y="13" width="9" height="1.4" fill="#b0b5bc"/>
        <rect x="5" y="16" width="6" height="1.4" fill="#b0b5bc"/>
    """
    for name, width in (("Drag_BG_One", 46), ("Drag_BG_Two", 46),
                        ("Drag_BG_Three", 56), ("Drag_BG_Four", 56)):
        bubble = width - 26  # 20 or 30 points from x 24, two points off the bottom
        s.add(name, width, 24, stack + f"""
            <rect x="24" y="2" width="{bubble}" height="20" rx="10" fill="#e0302a" stroke="#ffffff" stroke-width="1.5"/>
        """)
    s.add("Drag_BG", 40, 24, stack)

    # Covers: a music note and a film strip, upright and drawn upside down for flipped views.
    music = s.gradient("coverMusic", [(0, "#dfe6ef"), (1, "#a9b8cb")])
    movie = s.gradient("coverMovie", [(0, "#e6e1ea"), (1, "#b3a6c2")])

    def cover(size, fill, inner):
        return f'<rect x="0" y="0" width="{size}" height="{size}" fill="{fill}"/>' + inner

    def music_cover(size):
        return cover(size, music, note(size * 0.42, size * 0.68, size * 0.09, "#4d6b8f"))

    def movie_cover(size):
        return cover(size, movie, film(size * 0.27, size * 0.2, size * 0.46, size * 0.6, "#5b4a70", "#e6e1ea"))

    s.add("Default_MusicCover", 128, 128, music_cover(128))
    s.add("Default_MovieCover", 128, 128, movie_cover(128))
    s.add("Default_MusicCover_Inversion", 100, 100, flipped(100, music_cover(100)))
    s.add("Default_MovieCover_Inversion", 100, 100, flipped(100, movie_cover(100)))

    # Sidebar category icons.
    categories = {
        "Category_Music": note(6.5, 12.5, 2.2, "#2f78c8"),
        "Category_Movies": film(2, 2, 12, 12, "#6a4f8a", "#ffffff"),
        "Category_TVShows": """
            <rect x="1" y="3" width="14" height="10" rx="1.5" fill="#3a3d42"/>
            <rect x="2.5" y="4.5" width="11" height="7" fill="#7fb6ef"/>
            <rect x="5" y="13.5" width="6" height="1.5" fill="#3a3d42"/>""",
        "Category_Podcasts": """
            <circle cx="8" cy="6" r="2.5" fill="#9b59d0"/>
            <path d="M3.5,9 A5,5 0 1 1 12.5,9" fill="none" stroke="#9b59d0" stroke-width="1.5"/>
            <rect x="7.2" y="8" width="1.6" height="7" fill="#9b59d0"/>""",
        "Category_Books": """
            <path d="M1.5,3 L7.5,4 L7.5,14 L1.5,13 z" fill="#e69a2e"/>
            <path d="M8.5,4 L14.5,3 L14.5,13 L8.5,14 z" fill="#f2b35a"/>""",
        "Category_Playlist": """
            <rect x="1" y="3" width="9" height="1.8" fill="#5f6670"/>
            <rect x="1" y="7" width="9" height="1.8" fill="#5f6670"/>
            <rect x="1" y="11" width="6" height="1.8" fill="#5f6670"/>""" + note(10, 13, 1.5, "#2f78c8"),
        "Category_iTunesU": """
            <path d="M1,6 L8,3 L15,6 L8,9 z" fill="#3a3d42"/>
            <path d="M4,8 L4,11.5 Q8,14 12,11.5 L12,8 L8,10 z" fill="#5f6670"/>
            <rect x="13.5" y="6" width="1" height="5" fill="#3a3d42"/>""",
        "Category_Photos": """
            <rect x="1" y="3" width="14" height="11" rx="1.5" fill="#4f9a4a"/>
            <circle cx="5" cy="6.5" r="1.6" fill="#f7e36a"/>
            <path d="M2,13 L6.5,8.5 L9,11 L11,9 L14,13 z" fill="#ffffff"/>""",
    }
    for name, body in categories.items():
        s.add(name, 16, 16, body)

    # Main window: the device pop-up's background, the search field's, the tab buttons and
    # the two transfer arrows.
    s.add("MacTab_BG", 220, 30, """
        <rect x="0.5" y="0.5" width="219" height="29" rx="6" fill="#f4f5f7" stroke="#aab0b8"/>
        <path d="M200,12 L206,12 L203,17 z" fill="#5f6670"/>
    """)
    s.add("Search_BG", 200, 26, """
        <rect x="0.5" y="0.5" width="199" height="25" rx="12.5" fill="#ffffff" stroke="#aab0b8"/>
        <circle cx="14" cy="12" r="4.5" fill="none" stroke="#8a929c" stroke-width="1.5"/>
        <path d="M17.5,15.5 L21,19" stroke="#8a929c" stroke-width="1.8" stroke-linecap="round"/>
    """)
    tab_normal = s.gradient("tabNormal", [(0, "#f7f8fa"), (1, "#d9dde2")])
    tab_down = s.gradient("tabDown", [(0, "#7fb3ea"), (1, "#3b7fcb")])
    glyphs = {
        "iTunes": lambda c: note(40, 19, 2.6, c),
        "Folder": lambda c: f'<path d="M33,8 L40,8 L42,10 L55,10 L55,21 L33,21 z" fill="{c}"/>',
        "DVD": lambda c: f'<circle cx="45" cy="14" r="8" fill="{c}"/><circle cx="45" cy="14" r="2.2" fill="#ffffff"/>',
    }
    for tab, glyph in glyphs.items():
        for state, fill, ink, edge in (("normal", tab_normal, "#4f5863", "#aab0b8"),
                                       ("down", tab_down, "#ffffff", "#2f6cb0")):
            s.add(f"Tab_{tab}_{state}", 90, 28, f"""
                <rect x="0.5" y="0.5" width="89" height="27" rx="5" fill="{fill}" stroke="{edge}"/>
                {glyph(ink)}
            """)
    arrow = s.gradient("arrow", [(0, "#6fb1f2"), (1, "#2f78c8")])
    s.add("Btn_ToMac_normal", 40, 32, f"""
        <rect x="0.5" y="0.5" width="39" height="31" rx="6" fill="#f4f5f7" stroke="#aab0b8"/>
        <path d="M9,16 L20,7 L20,12 L31,12 L31,20 L20,20 L20,25 z" fill="{arrow}"/>
    """)
    s.add("Btn_ToDevice_normal", 40, 32, f"""
        <rect x="0.5" y="0.5" width="39" height="31" rx="6" fill="#f4f5f7" stroke="#aab0b8"/>
        <path d="M31,16 L20,7 L20,12 L9,12 L9,20 L20,20 L20,25 z" fill="{arrow}"/>
    """)
    title = s.gradient("titleSelected", [(0, "#9cc6f2"), (1, "#4f8fd6")])
    s.add("BKG_TitleItem_selected", 80, 24, f"""
        <rect x="0" y="0" width="80" height="24" fill="{title}"/>
        <rect x="0" y="23" width="80" height="1" fill="#3b78bd"/>
    """)

    # DVD pane: waiting picture, tile backgrounds, drive row pictures and eject buttons.
    s.add("BKG_DVD_waiting", 400, 300, """
        <rect x="0" y="0" width="400" height="300" fill="#f4f5f7"/>
        <circle cx="200" cy="130" r="80" fill="#dfe3e8" stroke="#b3bac3" stroke-width="2"/>
        <circle cx="200" cy="130" r="48" fill="none" stroke="#ffffff" stroke-width="6" stroke-opacity="0.7"/>
        <circle cx="200" cy="130" r="16" fill="#f4f5f7" stroke="#b3bac3" stroke-width="2"/>
        <path d="M170,250 L200,225 L230,250 z" fill="#8a929c"/>
        <rect x="170" y="256" width="60" height="8" fill="#8a929c"/>
    """)
    for state, fill, edge in (("normal", "#ffffff", "#e1e4e8"), ("selected", "#d7e8fb", "#5d9be0"),
                              ("highlight", "#eaf3fd", "#9cc6f2")):
        s.add(f"DVDItemBG_{state}", 240, 90, f"""
            <rect x="0" y="0" width="240" height="90" fill="{edge}"/>
            <rect x="1" y="1" width="238" height="88" fill="{fill}"/>
        """)
    disc = """
        <circle cx="16" cy="16" r="13" fill="#d7dce2" stroke="#8a929c"/>
        <circle cx="16" cy="16" r="8" fill="none" stroke="#ffffff" stroke-opacity="0.8" stroke-width="3"/>
        <circle cx="16" cy="16" r="3" fill="#ffffff" stroke="#8a929c"/>"""
    drives = {
        "DVDVolume_Inversion": disc + '<rect x="18" y="20" width="13" height="9" rx="2" fill="#3b7fcb"/>',
        "ISOVolume_Inversion": disc + '<rect x="18" y="20" width="13" height="9" rx="2" fill="#4f9a4a"/>',
        "NilDriver_Inversion": '<rect x="2" y="10" width="28" height="14" rx="3" fill="#b3bac3"/>'
                               '<rect x="6" y="16" width="20" height="2" fill="#6d737b"/>',
    }
    for name, body in drives.items():
        s.add(name, 32, 32, flipped(32, body))
    for pressed, fill in (("normal", "#8a929c"), ("Selected", "#3a3d42")):
        for hover, ring in (("", "none"), ("_mouseon", "#5d9be0")):
            body = (f'<circle cx="7" cy="7" r="6.5" fill="{ring}" fill-opacity="0.25"/>'
                    f'<path d="M7,3 L11,8 L3,8 z" fill="{fill}"/>'
                    f'<rect x="3" y="9.5" width="8" height="1.8" fill="{fill}"/>')
            s.add(f"DVDEject_{pressed}{hover}_Inversion", 14, 14, flipped(14, body))
    return s


# -------------------------------------------------------------- devices ("alldevice.png")

COLOURS = {"Silver": "#c9ccd1", "Sliver": "#c9ccd1", "White": "#f4f4f4", "Black": "#2b2d31",
           "Blue": "#3c8fe0", "Green": "#5cb85c", "Pink": "#f08fb8", "Red": "#d9423a",
           "Orange": "#f39a32", "Purple": "#9b59d0", "Yellow": "#f2d23a"}
DEVICE = 128


def wheel(cx, cy, r, body, dark=False):
    ring = "#3a3d42" if dark else "#ffffff"
    centre = "#2b2d31" if dark else "#e9ebee"
    return (f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{ring}" stroke="#9aa0a8"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{r * 0.38}" fill="{body}" stroke="#9aa0a8"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{r * 0.3}" fill="{centre}" fill-opacity="0.4"/>')


def screen(x, y, w, h):
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="#1f3c5c"/>'
            f'<path d="M{x},{y + h * 0.65} L{x + w},{y + h * 0.25} L{x + w},{y + h} L{x},{y + h} z" fill="#2c5a88"/>')


def device(name):
    parts = name.split("_")
    colour = COLOURS.get(parts[-1], "#c9ccd1")
    dark = parts[-1] == "Black"
    shine = f'fill="{colour}" stroke="#6d737b" stroke-width="1.5"'
    c = DEVICE / 2
    if "Touch" in name or "iPhone" in name:
        body = "#2b2d31" if ("iPhone" in name and name != "DNC_iPod_iPhone_1") or "Touch" in name else colour
        return (f'<rect x="{c - 30}" y="6" width="60" height="116" rx="11" fill="{body}" stroke="#6d737b" stroke-width="1.5"/>'
                + screen(c - 25, 20, 50, 80)
                + f'<circle cx="{c}" cy="111" r="5" fill="none" stroke="#8a929c" stroke-width="1.5"/>'
                + f'<rect x="{c - 6}" y="12" width="12" height="2" rx="1" fill="#5f6670"/>')
    if "iPad" in name:
        frame = "#f4f4f4" if name.endswith("White") else "#2b2d31"
        return (f'<rect x="{c - 46}" y="4" width="92" height="120" rx="9" fill="{frame}" stroke="#6d737b" stroke-width="1.5"/>'
                + screen(c - 38, 14, 76, 98)
                + f'<circle cx="{c}" cy="118" r="3.5" fill="none" stroke="#8a929c" stroke-width="1.2"/>')
    if "Shuffle" in name:
        generation = parts[3]
        if generation == "1":
            return (f'<rect x="{c - 16}" y="8" width="32" height="112" rx="6" fill="#f4f4f4" stroke="#6d737b" stroke-width="1.5"/>'
                    + wheel(c, 46, 13, "#f4f4f4") + f'<rect x="{c - 6}" y="100" width="12" height="6" rx="2" fill="#9aa0a8"/>')
        if generation == "3":
            return (f'<rect x="{c - 12}" y="10" width="24" height="108" rx="5" {shine}/>'
                    + f'<rect x="{c - 8}" y="18" width="16" height="3" rx="1.5" fill="#ffffff" fill-opacity="0.6"/>')
        return (f'<rect x="{c - 36}" y="{c - 36}" width="72" height="72" rx="10" {shine}/>'
                + wheel(c, c, 24, colour, dark))
    if "Nano_6" in name:
        return (f'<rect x="{c - 36}" y="{c - 40}" width="72" height="80" rx="8" {shine}/>'
                + screen(c - 30, c - 34, 60, 60))
    if "Nano" in name:
        width = 40 if parts[3] in ("1", "2") else (56 if parts[3] == "3" else 38)
        tall = 112 if parts[3] != "3" else 84
        top = (DEVICE - tall) / 2
        return (f'<rect x="{c - width / 2}" y="{top}" width="{width}" height="{tall}" rx="7" {shine}/>'
                + screen(c - width / 2 + 5, top + 7, width - 10, tall * 0.33)
                + wheel(c, top + tall * 0.7, width * 0.34, colour, dark))
    # The classic player.
    return (f'<rect x="{c - 38}" y="6" width="76" height="116" rx="10" {shine}/>'
            + screen(c - 31, 14, 62, 46) + wheel(c, 90, 26, colour, dark))


def device_names(repo):
    """Every picture name of the device-type table (and the default)."""
    import re
    text = open(os.path.join(repo, "FrontUI/access/catalogue/device_mgr.cpp"), encoding="utf-8").read()
    return sorted(set(re.findall(r'"((?:DNC|NDC)_iPod_[A-Za-z0-9_]+)"', text)))


def devices(repo):
    s = Sheet("alldevice", 1320)
    for name in device_names(repo):
        s.add(name, DEVICE, DEVICE, device(name))
    return s


# ------------------------------------------------------- computers ("hardware_*.png")

# Where each computer stands in the 634 x 356 device-connect picture (from its top-left):
# the same rectangles as the closing effect's frames, so the picture without cable lines
# up with the one with it.
COMPUTERS = {
    "HW_Macpro": (456, 64, 82, 226),
    "HW_Macmini_1G": (400, 146, 167, 96),
    "HW_Macmini_2G": (389, 152, 192, 98),
    "HW_MacBook": (361, 92, 230, 151),
    "HW_MacBookPro": (361, 105, 227, 141),
    "HW_MacBookAir": (361, 100, 241, 147),
    "HW_iMac9": (380, 76, 186, 204),
    "HW_iMac10": (385, 107, 186, 169),
}
ALU = "#c9ccd1"


def computer(name, w, h, sheet):
    metal = sheet.gradient(f"metal_{name}", [(0, "#eef0f2"), (1, "#aeb3ba")])
    if name == "HW_Macpro":
        holes = "".join(f'<circle cx="{w * (0.25 + 0.125 * (i % 5))}" cy="{h * 0.1 + 6 * (i // 5)}" r="1.6" fill="#6d737b"/>'
                        for i in range(15))
        return (f'<rect x="1" y="1" width="{w - 2}" height="{h - 2}" rx="6" fill="{metal}" stroke="#6d737b" stroke-width="1.5"/>'
                + holes + f'<rect x="{w * 0.3}" y="{h * 0.45}" width="{w * 0.4}" height="4" rx="2" fill="#3a3d42"/>')
    if name.startswith("HW_Macmini"):
        return (f'<rect x="1" y="{h * 0.2}" width="{w - 2}" height="{h * 0.7}" rx="{h * 0.12}" fill="{metal}" stroke="#6d737b" stroke-width="1.5"/>'
                + f'<ellipse cx="{w / 2}" cy="{h * 0.45}" rx="{w * 0.12}" ry="{h * 0.12}" fill="#ffffff" fill-opacity="0.6"/>'
                + f'<rect x="{w * 0.2}" y="{h * 0.72}" width="{w * 0.18}" height="3" rx="1.5" fill="#3a3d42"/>')
    if name.startswith("HW_MacBook"):
        lid = h * 0.86
        return (f'<rect x="{w * 0.08}" y="1" width="{w * 0.84}" height="{lid - 2}" rx="7" fill="#2b2d31" stroke="#6d737b" stroke-width="1.5"/>'
                + screen(w * 0.12, 8, w * 0.76, lid - 18)
                + f'<path d="M1,{lid} L{w - 1},{lid} L{w * 0.95},{h - 1} L{w * 0.05},{h - 1} z" fill="{metal}" stroke="#6d737b" stroke-width="1.2"/>')
    # iMac: screen on a foot.
    face = h * 0.8
    return (f'<rect x="1" y="1" width="{w - 2}" height="{face}" rx="8" fill="{ALU if name == "HW_iMac10" else "#f4f4f4"}" stroke="#6d737b" stroke-width="1.5"/>'
            + screen(8, 8, w - 16, face * 0.72)
            + f'<path d="M{w * 0.38},{face} L{w * 0.62},{face} L{w * 0.68},{h - 3} L{w * 0.32},{h - 3} z" fill="{metal}"/>'
            + f'<rect x="{w * 0.26}" y="{h - 4}" width="{w * 0.48}" height="3" rx="1.5" fill="#8a929c"/>')


def hardware(kind):
    s = Sheet(f"hardware_{kind}", 1280 if kind != "non" else 1024)
    for name, (x, y, w, h) in COMPUTERS.items():
        if kind == "non":
            s.add(f"{name}_NoLine", w, h, computer(name, w, h, s))
            continue
        # The cable runs from where the device stands to the computer's side.
        cy = y + h * (0.93 if name.startswith("HW_MacBook") else 0.6)
        if kind == "30pin":
            plug = (f'<rect x="250" y="{cy - 9}" width="24" height="18" rx="3" fill="#f4f4f4" stroke="#6d737b"/>'
                    f'<rect x="246" y="{cy - 7}" width="5" height="14" fill="#9aa0a8"/>')
        else:
            plug = (f'<rect x="256" y="{cy - 5}" width="20" height="10" rx="4" fill="#f4f4f4" stroke="#6d737b"/>'
                    f'<rect x="244" y="{cy - 2}" width="13" height="4" rx="2" fill="#9aa0a8"/>'
                    f'<rect x="249" y="{cy - 2}" width="1.2" height="4" fill="#3a3d42"/>')
        curve = f"M274,{cy} C{(274 + x) / 2},{cy + 40} {(274 + x) / 2},{cy + 40} {x + 2},{cy}"
        cable = (f'<path d="{curve}" fill="none" stroke="#7a8089" stroke-width="4.5" stroke-linecap="round"/>'
                 f'<path d="{curve}" fill="none" stroke="#e6e8eb" stroke-width="1.5" stroke-linecap="round"/>')
        body = (cable + plug
                + f'<g transform="translate({x},{y})">{computer(name, w, h, s)}</g>')
        s.add(name, 634, 356, body)
    return s


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../..")
    out = os.path.join(repo, "resources/artwork")
    os.makedirs(out, exist_ok=True)
    for sheet in (controls(), devices(repo), hardware("30pin"), hardware("3.5mm"), hardware("non")):
        with open(os.path.join(out, sheet.name + ".svg"), "w", encoding="utf-8") as f:
            f.write(sheet.svg())


if __name__ == "__main__":
    main()
