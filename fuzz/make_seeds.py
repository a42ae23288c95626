#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora into fuzz/corpus/<target>/: small inputs that reach the
main paths at once (the fuzzers find the rest). Run it again after changing how a fuzzer
decodes its input. Audio seeds come from the system's libsndfile; nothing is downloaded."""
import ctypes
import ctypes.util
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- effect: the byte code of effect_fuzzer.cpp; the last 32 bytes are the final check's ---
# Floats: one byte below 24 picks a special value (0 is 0.0, 8 NaN, 10 +inf, 12 FLT_MAX, 16 the
# smallest subnormal); 24..127 then a little-endian u16 is that fraction of 1.
SPECIAL = {"zero": 0, "one": 2, "half": 4, "two": 6, "nan": 8, "inf": 10, "-inf": 11,
           "max": 12, "-max": 13, "denorm": 16, "big": 19}


def special(name):
    return bytes([SPECIAL[name]])


def fraction(x):
    return bytes([24]) + struct.pack("<H", round(x * 65535))


def index(i):  # anyIndex for -2..17
    return bytes([i + 2])


def dispatch(opcode, idx=0, value=0, text=None, opt=special("zero")):
    out = bytes([0, opcode]) + index(idx) + bytes([0, (value + 8) & 0xFF])
    if text is None:
        out += bytes([0])
    else:
        padded = text + b"\0" * (-len(text) % 4)
        out += bytes([1, len(padded) // 4]) + padded
    return out + opt


def set_param(i, value):
    return bytes([2]) + index(i) + value


def get_param(i):
    return bytes([4]) + index(i)


def block(frames, a, b, pattern=1, adding=False):
    fill = bytes([pattern]) + a + b
    return bytes([5]) + struct.pack("<H", frames) + fill + fill + bytes([1 if adding else 0])


def rate(value):
    return bytes([7, 1]) + value


def mains(on):
    return bytes([8, 1 if on else 0])


def edit_open():
    return bytes([9, 0xFF, 0xFF, 1])


def edit_idle():
    return bytes([9, 0xFF, 0xFF, 0])


def sane(frames=512):
    """The final check's 32 bytes: 44100 Hz, Threshold and MaxOutput 0.2, ReleaseTime 0, ARC
    on, one block of a sine at 2.0 with a burst of FLT_MAX."""
    tail = (bytes([2]) + struct.pack("<HHHH", 13107, 13107, 0, 65535) + bytes([0]) +
            struct.pack("<H", frames) + bytes([2]) + special("two") + special("max") + bytes([0]))
    return tail.ljust(32, b"\0")


def effect_seeds():
    write("effect", "sane-only", sane())
    write("effect", "hostile-samples",
          block(512, special("nan"), special("inf")) +
          block(8192, special("max"), special("-max"), adding=True) +
          block(0, special("zero"), special("zero")) +
          block(64, special("denorm"), special("-inf")) + sane(8192))
    write("effect", "hostile-settings",
          set_param(0, special("nan")) + set_param(1, special("-inf")) +
          set_param(2, special("big")) + set_param(3, special("half")) +
          set_param(12, special("one")) + rate(special("nan")) + rate(special("denorm")) +
          block(700, fraction(0.9), special("two")) + get_param(9) + get_param(17) +
          mains(False) + mains(True) + sane())
    texts = b"".join(dispatch(op, idx=1, text=b"") for op in (4, 5, 6, 7, 8, 29, 45, 47, 48))
    write("effect", "texts-and-programs",
          dispatch(4, text=b"A program name without an end" * 3) + texts +
          dispatch(2, value=3) + dispatch(51, text=b"receiveVstEvents") + sane())
    write("effect", "editor",
          edit_open() + edit_idle() + block(256, fraction(0.8), special("two")) +
          dispatch(13, text=b"") + dispatch(15) + edit_open() + edit_idle() + sane())


# --- bitmap: 8-bit uncompressed BMP files and bare DIBs ------------------------------------
def dib(width, height, pixels, colors=0, top_down=False):
    used = colors if colors else 256
    palette = b"".join(struct.pack("<BBBB", i, 255 - i, (i * 7) & 255, 0) for i in range(used))
    stride = (width + 3) & ~3
    rows = b"".join(bytes(pixels[r * width:(r + 1) * width]).ljust(stride, b"\0")
                    for r in range(height))
    header = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, 8, 0,
                         len(rows), 2835, 2835, colors, 0)
    return header + palette, rows


def bmp_file(width, height, pixels, colors=0, top_down=False):
    head, rows = dib(width, height, pixels, colors, top_down)
    offset = 14 + len(head)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + head + rows


def bitmap_seeds():
    write("bitmap", "file-3x2", bmp_file(3, 2, [0, 1, 2, 3, 4, 5]))
    head, rows = dib(5, 3, list(range(15)), colors=16, top_down=True)
    write("bitmap", "dib-top-down-16-colours", head + rows)
    # The last row's padding left off, as some writers do.
    head, rows = dib(5, 2, [255] * 10, colors=2)
    write("bitmap", "dib-short-last-row", head + rows[:-3])
    with open(os.path.join(HERE, "..", "resources", "bitmaps", "bitmap_129.bmp"), "rb") as f:
        write("bitmap", "editor-bitmap-129", f.read())


# --- audio_input: small files of every container quarnel-host reads -------------------------
class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                ("channels", ctypes.c_int), ("format", ctypes.c_int),
                ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


def sndfile_bytes(sf, path, fmt, channels, frames, rate=8000):
    info = SfInfo(0, rate, channels, fmt, 0, 0)
    handle = sf.sf_open(path.encode(), 0x20, ctypes.byref(info))  # SFM_WRITE
    if not handle:
        sys.exit("libsndfile cannot write format %#x" % fmt)
    samples = (ctypes.c_float * (frames * channels))(
        *[0.7 * math.sin(i * 0.3 + c) for i in range(frames) for c in range(channels)])
    sf.sf_writef_float(handle, samples, ctypes.c_int64(frames))
    sf.sf_close(handle)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def audio_seeds():
    sf = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
    sf.sf_open.restype = ctypes.c_void_p
    sf.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
    sf.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    sf.sf_close.argtypes = [ctypes.c_void_p]
    scratch = os.path.join(CORPUS, ".scratch")
    wav, aiff, au, w64, flac, rf64 = 0x010000, 0x020000, 0x030000, 0x0B0000, 0x170000, 0x220000
    pcm16, pcm24, flt, ima, gsm = 0x0002, 0x0003, 0x0006, 0x0012, 0x0020
    cases = [("wav-pcm16-stereo", wav | pcm16, 2), ("wav-float-mono", wav | flt, 1),
             ("aiff-pcm24-stereo", aiff | pcm24, 2), ("flac-pcm16-stereo", flac | pcm16, 2),
             ("wav-pcm16-three-channels", wav | pcm16, 3), ("rf64-float-stereo", rf64 | flt, 2),
             ("w64-pcm16-stereo", w64 | pcm16, 2), ("au-pcm16-mono", au | pcm16, 1),
             ("wav-ima-adpcm-stereo", wav | ima, 2), ("wav-gsm610-mono", wav | gsm, 1)]
    for name, fmt, channels in cases:
        write("audio_input", name, sndfile_bytes(sf, scratch, fmt, channels, 40))
    data = sndfile_bytes(sf, scratch, wav | pcm16, 2, 40)
    write("audio_input", "wav-truncated", data[:len(data) - 61])
    data = sndfile_bytes(sf, scratch, aiff | pcm16, 1, 40)
    write("audio_input", "aiff-truncated", data[:len(data) - 33])
    # A FLAC stream whose STREAMINFO gives no total length (bytes 21..25 of the file).
    data = bytearray(sndfile_bytes(sf, scratch, flac | pcm16, 1, 40))
    data[21] &= 0xF0
    data[22:26] = b"\0\0\0\0"
    write("audio_input", "flac-length-unknown", bytes(data))


if __name__ == "__main__":
    effect_seeds()
    bitmap_seeds()
    audio_seeds()
