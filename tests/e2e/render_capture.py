"""Render a tmux pane capture (capture-pane -p -e) as a PNG, the way a
terminal with the PC's sixteen colours shows it; used for the README's
picture of an attached console.

    python3 render_capture.py CAPTURE PNG [COLUMNS ROWS]

Needs pyte, PIL (python3-pil) and the DejaVu Sans Mono font
(fonts-dejavu-core)."""

import sys

import pyte
from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
# The PC's palette, by pyte's colour names.
PALETTE = {
    "black": (0, 0, 0), "red": (170, 0, 0), "green": (0, 170, 0), "brown": (170, 85, 0),
    "blue": (0, 0, 170), "magenta": (170, 0, 170), "cyan": (0, 170, 170),
    "white": (170, 170, 170), "brightblack": (85, 85, 85), "brightred": (255, 85, 85),
    "brightgreen": (85, 255, 85), "brightbrown": (255, 255, 85), "brightblue": (85, 85, 255),
    "brightmagenta": (255, 85, 255), "brightcyan": (85, 255, 255),
    "brightwhite": (255, 255, 255),
}
# 256-colour indexes 0-15 as tmux may write them.
INDEXED = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white",
           "brightblack", "brightred", "brightgreen", "brightbrown", "brightblue",
           "brightmagenta", "brightcyan", "brightwhite"]
XTERM_HEX = {"%02x%02x%02x" % PALETTE[n]: n for n in INDEXED}


def colour(name, default, bold=False):
    """An RGB triple for a pyte colour (a name, 'default' or a hex code)."""
    if name == "default":
        return PALETTE[default]
    if name in PALETTE:
        if bold and not name.startswith("bright"):
            name = "bright" + name
        return PALETTE[name]
    if len(name) == 6:
        return tuple(int(name[i:i + 2], 16) for i in (0, 2, 4))
    return PALETTE[default]


def main():
    capture, png = sys.argv[1], sys.argv[2]
    cols = int(sys.argv[3]) if len(sys.argv) > 3 else 80
    rows = int(sys.argv[4]) if len(sys.argv) > 4 else 25
    screen = pyte.Screen(cols, rows)
    stream = pyte.Stream(screen)
    text = open(capture, encoding="utf-8").read().rstrip("\n")
    stream.feed(text.replace("\n", "\r\n"))
    font = ImageFont.truetype(FONT, 16)
    left, top, right, bottom = font.getbbox("M")
    cw, ch = right - left + 1, 19
    img = Image.new("RGB", (cols * cw + 16, rows * ch + 16), PALETTE["black"])
    draw = ImageDraw.Draw(img)
    for y in range(rows):
        for x in range(cols):
            cell = screen.buffer[y][x]
            fg = colour(cell.fg, "white", cell.bold)
            bg = colour(cell.bg, "black")
            if cell.reverse:
                fg, bg = bg, fg
            px, py = 8 + x * cw, 8 + y * ch
            draw.rectangle([px, py, px + cw - 1, py + ch - 1], fill=bg)
            if cell.data.strip():
                draw.text((px, py), cell.data, font=font, fill=fg)
    img = img.convert("P", palette=Image.ADAPTIVE, colors=16)
    img.save(png, optimize=True)


main()
