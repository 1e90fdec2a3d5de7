#!/usr/bin/env python3
"""Draws the about and splash dialogs' donation button image, docs/donate.gif (147 x 47).

A rounded amber button with a small heart and the word DONATE in a 5 x 7 pixel font,
written as a plain GIF89a (eight-colour table, transparent corners, LZW).  Run once; the output is committed.
Usage: make_donate_gif.py [out_file]
"""
import os
import sys

WIDTH, HEIGHT = 147, 47
# 0 border, 1 face, 2 lettering, 3 heart, 4 transparent (the corners), 5-7 unused
PALETTE = [(120, 72, 0), (255, 190, 40), (40, 24, 0), (200, 30, 40)] + [(0, 0, 0)] * 4
TRANSPARENT = 4

FONT = {
    "D": ["1110.", "1..1.", "1...1", "1...1", "1...1", "1..1.", "1110."],
    "O": [".111.", "1...1", "1...1", "1...1", "1...1", "1...1", ".111."],
    "N": ["1...1", "11..1", "1.1.1", "1.1.1", "1..11", "1...1", "1...1"],
    "A": [".111.", "1...1", "1...1", "11111", "1...1", "1...1", "1...1"],
    "T": ["11111", "..1..", "..1..", "..1..", "..1..", "..1..", "..1.."],
    "E": ["11111", "1....", "1....", "1111.", "1....", "1....", "11111"],
}
HEART = [".11.11.", "1111111", "1111111", ".11111.", "..111..", "...1..."]


def draw():
    pixels = [[TRANSPARENT] * WIDTH for _ in range(HEIGHT)]
    radius = 11
    for y in range(HEIGHT):
        for x in range(WIDTH):
            # a rounded rectangle: a two-pixel border around the face
            cx = min(max(x, radius), WIDTH - 1 - radius)
            cy = min(max(y, radius), HEIGHT - 1 - radius)
            distance = (x - cx) ** 2 + (y - cy) ** 2
            if distance <= (radius - 2) ** 2:
                pixels[y][x] = 1
            elif distance <= radius * radius:
                pixels[y][x] = 0
    scale = 3

    def blit(glyph, left, top, colour):
        for row, line in enumerate(glyph):
            for col, bit in enumerate(line):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            pixels[top + row * scale + dy][left + col * scale + dx] = colour

    text = "DONATE"
    text_width = len(text) * 6 * scale - scale
    heart_width = 7 * scale
    left = (WIDTH - (heart_width + 2 * scale + text_width)) // 2
    blit(HEART, left, (HEIGHT - 6 * scale) // 2, 3)
    left += heart_width + 2 * scale
    top = (HEIGHT - 7 * scale) // 2
    for i, letter in enumerate(text):
        blit(FONT[letter], left + i * 6 * scale, top, 2)
    return [p for row in pixels for p in row]


def lzw(indices, min_code_size):
    """GIF's variable-length LZW, codes packed least significant bit first."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code, size):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, size = reset()
    emit(clear, size)
    word = b""
    for index in indices:
        grown = word + bytes([index])
        if grown in table:
            word = grown
            continue
        emit(table[word], size)
        if next_code < 4096:
            table[grown] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table, next_code, size = reset()
        word = bytes([index])
    emit(table[word], size)
    emit(end, size)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(indices):
    data = bytearray(b"GIF89a")
    data += WIDTH.to_bytes(2, "little") + HEIGHT.to_bytes(2, "little")
    data += bytes([0x80 | 0x20 | 0x02, 0, 0])  # global table of 8 colours
    for colour in PALETTE:
        data += bytes(colour)
    data += bytes([0x21, 0xF9, 4, 0x01, 0, 0, TRANSPARENT, 0])  # graphic control: transparency
    data += b","  # image descriptor
    data += (0).to_bytes(2, "little") * 2 + WIDTH.to_bytes(2, "little") + HEIGHT.to_bytes(2, "little")
    data += bytes([0])
    min_code_size = 3
    data += bytes([min_code_size])
    stream = lzw(indices, min_code_size)
    for i in range(0, len(stream), 255):
        block = stream[i : i + 255]
        data += bytes([len(block)]) + block
    data += bytes([0]) + b";"
    return bytes(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "docs", "donate.gif")
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as out:
        out.write(gif(draw()))


if __name__ == "__main__":
    main()
