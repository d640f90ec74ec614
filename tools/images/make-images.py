#!/usr/bin/python3
"""Draws the program's resource images (ui/img/) and the fallback package
icon (program/files/data/images/default.png).

The images are committed; run this only to change them:

    /usr/bin/python3 tools/images/make-images.py

Needs Debian's python3-pil and the WenQuanYi Zen Hei font (fonts-wqy-zenhei).
Every shape is drawn at four times its size and scaled down, which gives
smooth edges without any outside artwork.
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
IMG_DIR = os.path.join(ROOT, "ui", "img")
DEFAULT_ICON = os.path.join(ROOT, "program", "files", "data", "images", "default.png")
FONT = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"

S = 4  # supersampling factor

BLUE = (50, 115, 194)
BLUE_LIGHT = (83, 129, 191)
BLUE_PALE = (234, 241, 250)
ORANGE = (246, 182, 17)
RED = (224, 67, 67)
GREEN = (63, 174, 90)
GRAY_TEXT = (76, 67, 67)
GRAY = (157, 148, 148)
GRAY_LINE = (205, 205, 205)
WHITE = (255, 255, 255)


def rgba(color, alpha=255):
    return tuple(color) + (alpha,)


class Canvas:
    """A transparent image drawn at S times its size, in final-pixel units."""

    def __init__(self, width, height, background=None):
        self.size = (width, height)
        fill = rgba(background) if background else (0, 0, 0, 0)
        self.image = Image.new("RGBA", (width * S, height * S), fill)
        self.draw = ImageDraw.Draw(self.image)

    @staticmethod
    def _box(box):
        return [round(v * S) for v in box]

    def rect(self, box, fill, radius=0, outline=None, width=1):
        self.draw.rounded_rectangle(self._box(box), radius=radius * S, fill=fill and rgba(fill),
                                    outline=outline and rgba(outline), width=round(width * S))

    def ellipse(self, box, fill=None, outline=None, width=1):
        self.draw.ellipse(self._box(box), fill=fill and rgba(fill),
                          outline=outline and rgba(outline), width=round(width * S))

    def line(self, points, color, width=1.5):
        pts = [(x * S, y * S) for x, y in points]
        self.draw.line(pts, fill=rgba(color), width=round(width * S), joint="curve")
        r = width * S / 2
        for x, y in (pts[0], pts[-1]):
            self.draw.ellipse([x - r, y - r, x + r, y + r], fill=rgba(color))

    def polygon(self, points, fill):
        self.draw.polygon([(x * S, y * S) for x, y in points], fill=rgba(fill))

    def arc(self, box, start, end, color, width=1.5):
        self.draw.arc(self._box(box), start, end, fill=rgba(color), width=round(width * S))

    def text(self, xy, text, size, color, anchor="la"):
        font = ImageFont.truetype(FONT, round(size * S))
        self.draw.text((xy[0] * S, xy[1] * S), text, font=font, fill=rgba(color), anchor=anchor)

    def vgradient(self, box, top, bottom):
        x0, y0, x1, y1 = self._box(box)
        for y in range(y0, y1):
            t = (y - y0) / max(1, y1 - y0 - 1)
            color = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
            self.draw.line([(x0, y), (x1 - 1, y)], fill=rgba(color))

    def result(self):
        return self.image.resize(self.size, Image.LANCZOS)


def save(image, name, directory=IMG_DIR):
    path = os.path.join(directory, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if name.endswith(".gif"):
        image.convert("RGB").save(path)
    else:
        image.save(path, optimize=True)


# --- the program's mark: a blue rounded square, an arrow into a tray -------

def draw_mark(c, x, y, size, color=BLUE, badge=None):
    c.rect((x, y, x + size, y + size), color, radius=size * 0.22)
    u = size / 24.0
    w = 2.2 * u
    # the tray
    c.line([(x + 6 * u, y + 13 * u), (x + 6 * u, y + 18 * u), (x + 18 * u, y + 18 * u),
            (x + 18 * u, y + 13 * u)], WHITE, width=w)
    # the arrow falling into it
    c.line([(x + 12 * u, y + 5 * u), (x + 12 * u, y + 14 * u)], WHITE, width=w)
    c.line([(x + 8.5 * u, y + 10.8 * u), (x + 12 * u, y + 14.3 * u), (x + 15.5 * u, y + 10.8 * u)],
           WHITE, width=w)
    if badge:
        r = 4.6 * u
        cx, cy = x + size - r * 0.8, y + r * 0.8
        c.ellipse((cx - r - u, cy - r - u, cx + r + u, cy + r + u), WHITE)
        c.ellipse((cx - r, cy - r, cx + r, cy + r), badge)


def logo(size):
    c = Canvas(size, size)
    draw_mark(c, 1, 1, size - 2)
    return c.result()


def logo_banner(width, height, title_color=GRAY_TEXT, subtitle_color=GRAY):
    c = Canvas(width, height)
    mark = height - 8
    draw_mark(c, 4, 4, mark)
    c.text((mark + 14, height / 2 - 1), "软件中心", height * 0.36, title_color, anchor="ls")
    c.text((mark + 15, height / 2 + 4), "SOFTWARE CENTER", height * 0.16, subtitle_color, anchor="lt")
    return c.result()


# --- window buttons (26x22) -------------------------------------------------

def window_button(kind, hover):
    c = Canvas(26, 22)
    if hover:
        c.rect((0, 0, 26, 22), RED if kind == "close" else BLUE_PALE)
    color = WHITE if hover and kind == "close" else GRAY_TEXT
    if kind == "close":
        c.line([(9, 7), (17, 15)], color, 1.4)
        c.line([(17, 7), (9, 15)], color, 1.4)
    elif kind == "small":
        c.line([(8.5, 14), (17.5, 14)], color, 1.4)
    elif kind == "big":
        c.rect((8.5, 6.5, 17.5, 15.5), None, outline=color, width=1.3)
        c.line([(8.5, 7.5), (17.5, 7.5)], color, 1.3)
    elif kind == "middle":
        c.rect((10.5, 6, 18, 13.5), None, outline=color, width=1.2)
        c.rect((7.5, 9, 15, 16.5), WHITE if not hover else BLUE_PALE, outline=color, width=1.2)
    return c.result()


def about_logo():
    # the "settings" header button, 26x20: three bars
    c = Canvas(26, 20)
    for y in (6, 10, 14):
        c.line([(8, y), (18, y)], GRAY_TEXT, 1.4)
    c.polygon([(19.5, 14.5), (23.5, 14.5), (21.5, 17)], GRAY)
    return c.result()


# --- navigation icons (32x32) ----------------------------------------------

def nav_store():
    c = Canvas(32, 32)
    for i, (x, y) in enumerate(((4, 4), (17, 4), (4, 17), (17, 17))):
        color = ORANGE if i == 1 else BLUE
        c.rect((x, y, x + 11, y + 11), color, radius=2.5)
    return c.result()


def nav_upgrade():
    c = Canvas(32, 32)
    c.ellipse((3, 3, 29, 29), GREEN)
    c.line([(16, 23), (16, 10)], WHITE, 2.6)
    c.line([(10.5, 15), (16, 9.5), (21.5, 15)], WHITE, 2.6)
    return c.result()


def nav_remove():
    c = Canvas(32, 32)
    c.rect((7, 10, 25, 28), BLUE, radius=2.5)
    c.rect((5, 6, 27, 9.5), BLUE, radius=1.5)
    c.rect((12.5, 3, 19.5, 6.5), BLUE, radius=1.2)
    for x in (12, 16, 20):
        c.line([(x, 14), (x, 24)], WHITE, 1.6)
    return c.result()


# --- small menu and status icons (16x16) ------------------------------------

def icon16(kind):
    c = Canvas(16, 16)
    if kind == "copy":
        c.rect((5.5, 1.5, 14.5, 11.5), WHITE, radius=1.5, outline=BLUE, width=1.3)
        c.rect((1.5, 4.5, 10.5, 14.5), WHITE, radius=1.5, outline=BLUE, width=1.3)
    elif kind == "paste":
        c.rect((2.5, 2.5, 13.5, 15), WHITE, radius=1.5, outline=BLUE, width=1.3)
        c.rect((5, 1, 11, 4.5), ORANGE, radius=1)
        for y in (8, 11):
            c.line([(5.5, y), (10.5, y)], BLUE, 1.1)
    elif kind == "cut":
        c.ellipse((1.5, 9.5, 6.5, 14.5), None, outline=BLUE, width=1.4)
        c.ellipse((9.5, 9.5, 14.5, 14.5), None, outline=BLUE, width=1.4)
        c.line([(5.5, 10.5), (12, 1.5)], GRAY_TEXT, 1.3)
        c.line([(10.5, 10.5), (4, 1.5)], GRAY_TEXT, 1.3)
    elif kind == "feedback":
        c.rect((1.5, 2, 14.5, 11.5), BLUE, radius=2.5)
        c.polygon([(4, 11), (8, 11), (4, 14.5)], BLUE)
        for x in (5, 8, 11):
            c.ellipse((x - 0.9, 5.9, x + 0.9, 7.7), WHITE)
    elif kind == "orbabout":
        c.ellipse((1, 1, 15, 15), BLUE)
        c.ellipse((7.1, 3.4, 8.9, 5.2), WHITE)
        c.line([(8, 7.3), (8, 12)], WHITE, 1.8)
    elif kind == "hide":
        c.rect((1.5, 2.5, 14.5, 13.5), WHITE, radius=1.5, outline=GRAY_TEXT, width=1.2)
        c.line([(5, 10.5), (11, 10.5)], BLUE, 1.6)
    elif kind == "show":
        c.rect((1.5, 2.5, 14.5, 13.5), WHITE, radius=1.5, outline=GRAY_TEXT, width=1.2)
        c.rect((1.5, 2.5, 14.5, 5.5), BLUE, radius=1.5)
        c.rect((4.5, 7.5, 11.5, 11), BLUE_PALE, outline=BLUE, width=1)
    elif kind == "quit":
        c.arc((2, 2.5, 14, 14.5), -60, 240, RED, 1.6)
        c.line([(8, 1.5), (8, 8)], RED, 1.6)
    elif kind == "online":
        c.ellipse((1, 1, 15, 15), GREEN)
        c.arc((4, 5, 12, 13), 200, 340, WHITE, 1.3)
        c.arc((5.8, 7.3, 10.2, 11.7), 200, 340, WHITE, 1.3)
        c.ellipse((7, 10.3, 9, 12.3), WHITE)
    elif kind == "offline":
        c.ellipse((1, 1, 15, 15), GRAY)
        c.line([(5.2, 5.2), (10.8, 10.8)], WHITE, 1.6)
        c.line([(10.8, 5.2), (5.2, 10.8)], WHITE, 1.6)
    elif kind == "local":
        c.ellipse((1, 1, 15, 15), ORANGE)
        c.rect((4.5, 5, 11.5, 11.5), WHITE, radius=1)
        c.rect((6, 3, 10, 5.2), WHITE)
        c.line([(6.3, 8.3), (9.7, 8.3)], ORANGE, 1.1)
    return c.result()


def settings_icon(kind, size=20):
    c = Canvas(size, size)
    u = size / 20.0
    if kind == "update":
        c.rect((1 * u, 1 * u, 19 * u, 19 * u), GREEN, radius=4 * u)
        c.arc((5 * u, 5 * u, 15 * u, 15 * u), 300, 200, WHITE, 1.7 * u)
        c.polygon([(3.3 * u, 8.8 * u), (7.8 * u, 8.8 * u), (5.5 * u, 12.5 * u)], WHITE)
    else:  # gear
        c.rect((1 * u, 1 * u, 19 * u, 19 * u), BLUE, radius=4 * u)
        cx = cy = 10 * u
        for k in range(8):
            a = k * math.pi / 4
            c.line([(cx + 3.5 * u * math.cos(a), cy + 3.5 * u * math.sin(a)),
                    (cx + 6.3 * u * math.cos(a), cy + 6.3 * u * math.sin(a))], WHITE, 2.2 * u)
        c.ellipse((cx - 5 * u, cy - 5 * u, cx + 5 * u, cy + 5 * u), WHITE)
        c.ellipse((cx - 2 * u, cy - 2 * u, cx + 2 * u, cy + 2 * u), BLUE)
    return c.result()


def warning_log():
    # window icon of the exit warning: an orange triangle
    c = Canvas(32, 32)
    c.polygon([(16, 3), (30, 28), (2, 28)], ORANGE)
    c.line([(16, 11), (16, 19.5)], WHITE, 2.6)
    c.ellipse((14.5, 22.2, 17.5, 25.2), WHITE)
    return c.result()


# --- backgrounds -------------------------------------------------------------

def bottom_bg():
    c = Canvas(8, 24)
    c.vgradient((0, 0, 8, 24), (248, 248, 248), (226, 226, 226))
    c.rect((0, 0, 8, 1), GRAY_LINE)
    return c.result()


def pix():
    return Image.new("RGBA", (4, 4), rgba(WHITE))


def pix_b():
    # selected / hovered navigation button: soft blue with a blue base line
    c = Canvas(4, 78)
    c.vgradient((0, 0, 4, 75), (255, 255, 255), BLUE_PALE)
    c.rect((0, 75, 4, 78), BLUE_LIGHT)
    return c.result()


def pop():
    c = Canvas(22, 16)
    c.rect((0.5, 0.5, 21.5, 15.5), RED, radius=7.5)
    return c.result()


def search_bg():
    c = Canvas(196, 28)
    c.rect((0.5, 0.5, 195.5, 27.5), WHITE, radius=13.5, outline=GRAY_LINE, width=1)
    c.ellipse((12, 7.5, 22, 17.5), None, outline=GRAY, width=1.6)
    c.line([(20.5, 16), (24.5, 20)], GRAY, 1.8)
    return c.result()


def btn_c():
    c = Canvas(80, 28)
    c.rect((0, 0, 80, 28), BLUE, radius=4)
    c.rect((0, 0, 80, 14), (64, 128, 205), radius=4)
    c.rect((0, 10, 80, 18), (57, 121, 199))
    c.rect((0, 14, 80, 28), BLUE, radius=4)
    return c.result()


def checkbox():
    # switch sprite: "on" in the top half, "off" in the bottom half (48x24 each)
    c = Canvas(48, 48)
    c.rect((2, 2, 46, 22), BLUE, radius=10)
    c.ellipse((28, 4, 44, 20), WHITE)
    c.rect((2, 26, 46, 46), (204, 204, 204), radius=10)
    c.ellipse((4, 28, 20, 44), WHITE)
    return c.result()


def about_background():
    c = Canvas(420, 280, background=(250, 250, 250))
    c.vgradient((0, 0, 420, 120), (64, 128, 205), BLUE)
    # a large faint circle for depth
    c.ellipse((300, -60, 480, 120), (72, 134, 208))
    c.rect((24, 28, 88, 92), WHITE, radius=14)
    draw_mark(c, 32, 36, 48)
    c.text((104, 62), "软件中心", 26, WHITE, anchor="ls")
    c.text((105, 70), "SOFTWARE CENTER", 10, (206, 222, 242), anchor="lt")
    c.rect((0, 279, 420, 280), GRAY_LINE)
    return c.result()


def setting_background():
    c = Canvas(400, 260, background=(250, 250, 250))
    c.vgradient((0, 0, 400, 36), (64, 128, 205), BLUE)
    c.text((14, 18), "设置", 13, WHITE, anchor="lm")
    c.rect((0, 259, 400, 260), GRAY_LINE)
    return c.result()


def splash():
    w, h = 500, 300
    c = Canvas(w, h, background=WHITE)
    c.vgradient((0, 0, w, h), (66, 130, 206), (38, 98, 176))
    c.ellipse((330, -120, 640, 190), (74, 138, 212))
    c.ellipse((-90, 190, 170, 450), (46, 108, 186))
    c.rect((60, 92, 156, 188), WHITE, radius=22)
    draw_mark(c, 72, 104, 72)
    c.text((180, 138), "软件中心", 42, WHITE, anchor="ls")
    c.text((182, 150), "SOFTWARE CENTER", 14, (206, 222, 242), anchor="lt")
    c.text((182, 176), "发现、安装和管理您的软件", 14, (226, 236, 248), anchor="lt")
    c.text((w / 2, 268), "正在启动…", 12, (206, 222, 242), anchor="mm")
    # a short progress track
    c.rect((190, 280, 310, 283), (86, 146, 214), radius=1.5)
    c.rect((190, 280, 240, 283), ORANGE, radius=1.5)
    return c.result()


def tray(update):
    c = Canvas(24, 24)
    draw_mark(c, 1, 1, 22, badge=ORANGE if update else None)
    return c.result()


def default_package_icon():
    c = Canvas(48, 48)
    # a closed box seen from the front
    c.polygon([(24, 5), (43, 14), (24, 23), (5, 14)], (120, 163, 220))
    c.polygon([(5, 14), (24, 23), (24, 44), (5, 35)], BLUE_LIGHT)
    c.polygon([(43, 14), (24, 23), (24, 44), (43, 35)], BLUE)
    c.polygon([(14.5, 9.5), (33.5, 18.5), (33.5, 24), (29.5, 26), (29.5, 20.5), (10.5, 11.5)],
              (236, 242, 250))
    return c.result()


def main():
    if not os.path.exists(FONT):
        sys.exit("missing font %s (apt-get install fonts-wqy-zenhei)" % FONT)
    images = {
        "about.png": about_background(),
        "about_logo.png": about_logo(),
        "big.png": window_button("big", False),
        "big_hover.png": window_button("big", True),
        "bottom_bg.gif": bottom_bg(),
        "btn_c.png": btn_c(),
        "checkbox.png": checkbox(),
        "close.png": window_button("close", False),
        "close_hover.png": window_button("close", True),
        "copy.png": icon16("copy"),
        "cut.png": icon16("cut"),
        "feedback.png": icon16("feedback"),
        "hide.png": icon16("hide"),
        "local.png": icon16("local"),
        "log.png": warning_log(),
        "logo.png": logo(64),
        "logo_b.png": logo_banner(190, 56),
        "m01.png": nav_store(),
        "m02.png": nav_upgrade(),
        "m03.png": nav_remove(),
        "middle.png": window_button("middle", False),
        "middle_hover.png": window_button("middle", True),
        "offline.png": icon16("offline"),
        "online.png": icon16("online"),
        "orbabout.png": icon16("orbabout"),
        "paste.png": icon16("paste"),
        "pix.png": pix(),
        "pix_b.png": pix_b(),
        "pop.png": pop(),
        "quit.png": icon16("quit"),
        "search_bg.png": search_bg(),
        "setting_bg.png": setting_background(),
        "setting_other.png": settings_icon("other"),
        "setting_update.png": settings_icon("update"),
        "show.png": icon16("show"),
        "small.png": window_button("small", False),
        "small_hover.png": window_button("small", True),
        "starting.png": splash(),
        "systemtray.png": tray(False),
        "systemtray_update.png": tray(True),
    }
    for name, image in sorted(images.items()):
        save(image, name)
    save(default_package_icon(), os.path.basename(DEFAULT_ICON), os.path.dirname(DEFAULT_ICON))
    print("wrote %d images to %s and %s" % (len(images), IMG_DIR, DEFAULT_ICON))


if __name__ == "__main__":
    main()
