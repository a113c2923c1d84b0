#!/usr/bin/python3
"""Draws Vorlen's application icon -- a plotter pen drawing a line on a sheet -- and writes it as
resources/Vorlen.ico with the thirteen images the executable carries: 48, 32, 24 and 16 pixels at
4 and 8 bits per pixel, and 256, 48, 32, 24 and 16 pixels at 32 bits per pixel (256 as PNG).

Standard library only:  /usr/bin/python3 resources/make_icon.py [output.ico]
"""
import math
import struct
import sys
import zlib
from pathlib import Path

SHEET = (250, 247, 236)
SHEET_EDGE = (120, 128, 140)
INK = (30, 90, 200)
PEN_BODY = (45, 45, 52)
PEN_BAND = (235, 180, 40)
NIB = (210, 50, 35)


def inside_polygon(x, y, points):
    """Even-odd rule."""
    result = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            result = not result
    return result


def distance_to_segment(x, y, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def rounded_box_distance(x, y, left, top, right, bottom, radius):
    qx = max(left + radius - x, 0.0, x - right + radius)
    qy = max(top + radius - y, 0.0, y - bottom + radius)
    return math.hypot(qx, qy) - radius


def along(origin, direction, length, side, width):
    ox, oy = origin
    dx, dy = direction
    return (ox + dx * length - dy * side * width, oy + dy * length + dx * side * width)


# The pen leans from its nib at the end of the drawn line up to the top right corner.
TIP = (0.58, 0.50)
AXIS = (0.6, -0.8)  # unit vector from the nib towards the pen's cap


def pen_part(start, end, half_width):
    return [along(TIP, AXIS, start, -1, half_width), along(TIP, AXIS, start, 1, half_width),
            along(TIP, AXIS, end, 1, half_width), along(TIP, AXIS, end, -1, half_width)]


NIB_SHAPE = [TIP, along(TIP, AXIS, 0.16, 1, 0.085), along(TIP, AXIS, 0.16, -1, 0.085)]
PEN_SHAPE = pen_part(0.15, 0.52, 0.095)
BAND_SHAPE = pen_part(0.20, 0.26, 0.095)
LINE = [(0.14, 0.86), (0.32, 0.66), (0.42, 0.72), (TIP[0], TIP[1])]


def colour_at(x, y):
    """The colour of the artwork at a point of the unit square, or None where it is transparent."""
    if inside_polygon(x, y, NIB_SHAPE):
        return NIB
    if inside_polygon(x, y, BAND_SHAPE):
        return PEN_BAND
    if inside_polygon(x, y, PEN_SHAPE):
        return PEN_BODY
    if min(distance_to_segment(x, y, a, b) for a, b in zip(LINE, LINE[1:])) < 0.055:
        return INK
    edge = rounded_box_distance(x, y, 0.06, 0.16, 0.94, 0.96, 0.08)
    if edge < -0.035:
        return SHEET
    if edge < 0.0:
        return SHEET_EDGE
    return None


def render(size):
    """Rows of RGBA pixels, top row first, with 4x4 supersampling."""
    samples = 4
    rows = []
    for row in range(size):
        pixels = []
        for column in range(size):
            red = green = blue = covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    colour = colour_at((column + (sx + 0.5) / samples) / size, (row + (sy + 0.5) / samples) / size)
                    if colour:
                        red, green, blue, covered = red + colour[0], green + colour[1], blue + colour[2], covered + 1
            if covered:
                pixels.append((red // covered, green // covered, blue // covered, 255 * covered // samples**2))
            else:
                pixels.append((0, 0, 0, 0))
        rows.append(pixels)
    return rows


VGA_PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
               (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
               (255, 0, 255), (0, 255, 255), (255, 255, 255)]
CUBE_PALETTE = ([(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)] +
                [(v * 255 // 39,) * 3 for v in range(40)])


def nearest(palette, colour):
    return min(range(len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], colour)))


def and_mask(rows):
    """1 bit per pixel, set where the image is transparent; bottom row first, rows padded to 32 bits."""
    stride = (len(rows) + 31) // 32 * 4
    data = bytearray()
    for pixels in reversed(rows):
        line = bytearray(stride)
        for column, pixel in enumerate(pixels):
            if pixel[3] < 128:
                line[column // 8] |= 0x80 >> (column % 8)
        data += line
    return bytes(data)


def bitmap_header(size, bits, colours):
    return struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bits, 0, 0, 0, 0, colours, 0)


def indexed_image(rows, bits, palette):
    size = len(rows)
    stride = (size * bits + 31) // 32 * 4
    data = bytearray()
    for pixels in reversed(rows):
        indices = [nearest(palette, p[:3]) if p[3] >= 128 else 0 for p in pixels]
        line = bytearray(stride)
        for column, index in enumerate(indices):
            if bits == 8:
                line[column] = index
            else:
                line[column // 2] |= index << (4 if column % 2 == 0 else 0)
        data += line
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    return bitmap_header(size, bits, len(palette)) + table + bytes(data) + and_mask(rows)


def true_colour_image(rows):
    size = len(rows)
    data = b''.join(struct.pack('<BBBB', b, g, r, a) for pixels in reversed(rows) for r, g, b, a in pixels)
    return bitmap_header(size, 32, 0) + data + and_mask(rows)


def png_image(rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))

    size = len(rows)
    raw = b''.join(b'\0' + bytes(v for pixel in pixels for v in pixel) for pixels in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def build_icon():
    renders = {size: render(size) for size in (256, 48, 32, 24, 16)}
    images = []  # (size, bits, colour count, bytes)
    for bits, palette in ((4, VGA_PALETTE), (8, CUBE_PALETTE)):
        for size in (48, 32, 24, 16):
            images.append((size, bits, 16 if bits == 4 else 0, indexed_image(renders[size], bits, palette)))
    images.append((256, 32, 0, png_image(renders[256])))
    for size in (48, 32, 24, 16):
        images.append((size, 32, 0, true_colour_image(renders[size])))

    offset = 6 + 16 * len(images)
    directory = struct.pack('<HHH', 0, 1, len(images))
    for size, bits, colours, data in images:
        directory += struct.pack('<BBBBHHII', size % 256, size % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return directory + b''.join(data for *_, data in images)


if __name__ == '__main__':
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name('Vorlen.ico')
    output.write_bytes(build_icon())
    print(f'wrote {output}')
