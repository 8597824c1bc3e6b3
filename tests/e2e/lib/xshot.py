#!/usr/bin/env python3
"""Saves one X window as a PNG: xshot.py WINDOW_ID OUT.png

WebDriver screenshots hold only the page; a native dialog is its own X window.
Reads the pixels with libX11's XGetImage (no extra tools needed on the test
machine) and prints the mean brightness, 0 to 255, of what it saved.
"""
import ctypes
import ctypes.util
import struct
import sys
import zlib


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int)] + [
        ("rest", ctypes.c_byte * 256)
    ]


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    head = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


def main():
    window, out = int(sys.argv[1], 0), sys.argv[2]
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    attrs = XWindowAttributes()
    if not x11.XGetWindowAttributes(display, window, ctypes.byref(attrs)):
        sys.exit("no such window")
    all_planes, zpixmap = 0xFFFFFFFF, 2
    image = x11.XGetImage(display, window, 0, 0, attrs.width, attrs.height, all_planes, zpixmap).contents
    if image.bits_per_pixel != 32:
        sys.exit(f"unsupported depth {image.bits_per_pixel}")
    data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
    rows, total = [], 0
    for y in range(image.height):
        line = data[y * image.bytes_per_line: y * image.bytes_per_line + image.width * 4]
        # BGRX in memory on little-endian servers.
        rgb = bytearray(image.width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(bytes(rgb))
        total += sum(rgb)
    with open(out, "wb") as f:
        f.write(png(image.width, image.height, rows))
    print(round(total / max(1, image.width * image.height * 3)))


if __name__ == "__main__":
    main()
