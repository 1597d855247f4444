#!/usr/bin/env bash
# Writes the fuzzers' seed corpora into <folder>/<target>/: small bitmaps of every variant the
# reader accepts, JPEGs of the reference encoder in the kinds it makes, some of them with EXIF, XMP,
# an ICC profile and comments, descriptions of long run-length bitmaps and JPEGs of many segments
# and scans, EXIF structures, resizer inputs built from both, target patterns,
# number texts and file names. Needs python3 and cjpeg (scripts/setup.sh --tests).
# Usage: fuzz/make_seeds.sh <folder>
set -euo pipefail
out=${1:?usage: $0 <folder>}
mkdir -p "$out"/{bmp_reader,jpeg_reader,exif_patch,resize_file,expand_target_name,str_to_int,path_bytes}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$out" "$work" <<'PY'
import os, struct, sys
out, work = sys.argv[1], sys.argv[2]

def bmp(w, h, bits, rows, palette=(), compression=0, header=40, masks=None, top_down=False):
    """rows: the pixel data as stored, already padded or run-length coded"""
    data = b"".join(rows)
    table = b"".join(bytes((b, g, r, 0)) if header != 12 else bytes((b, g, r)) for r, g, b in palette)
    extra = b"".join(struct.pack("<I", m) for m in masks) if masks else b""
    if header == 12:
        info = struct.pack("<IHHHH", 12, w, h, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header, w, -h if top_down else h, 1, bits, compression,
                           len(data), 2835, 2835, len(palette), 0)
        info += b"\0" * (header - 40)
    offset = 14 + len(info) + len(extra) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + extra + table + data

def pad(row):
    return row + b"\0" * (-len(row) % 4)

w, h = 6, 4
grey = [(i * 30, 255 - i * 30, i * 17) for i in range(8)]
seeds = {
    "b24": bmp(w, h, 24, [pad(bytes((x * 40 % 256, y * 60 % 256, 99)[c] for x in range(w) for c in range(3)))
                          for y in range(h)]),
    "b24_top": bmp(w, h, 24, [pad(bytes(range(3 * w))) for _ in range(h)], top_down=True),
    "b32": bmp(w, h, 32, [bytes(range(4 * w)) for _ in range(h)]),
    "b16_565": bmp(w, h, 16, [pad(bytes(range(2 * w))) for _ in range(h)], compression=3,
                   masks=(0xF800, 0x07E0, 0x001F)),
    "b8": bmp(w, h, 8, [pad(bytes(x % 8 for x in range(w))) for _ in range(h)], palette=grey),
    "b4": bmp(w, h, 4, [pad(bytes((0x12, 0x34, 0x56))) for _ in range(h)], palette=grey),
    "b1": bmp(w, h, 1, [pad(bytes((0b10110100,))) for _ in range(h)], palette=grey[:2]),
    "os2": bmp(w, h, 8, [pad(bytes(x % 8 for x in range(w))) for _ in range(h)], palette=grey, header=12),
    "v5": bmp(w, h, 24, [pad(bytes(range(3 * w))) for _ in range(h)], header=124),
    "rle8": bmp(w, h, 8, [bytes((3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 2, 1, 1, 6, 5, 0, 0, 0, 1))],
                palette=grey, compression=1),
    "rle4": bmp(w, h, 4, [bytes((6, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 0, 0, 1))], palette=grey,
                compression=2),
    "huge_rle": bmp(32768, 32768, 8, [bytes((0, 1))], palette=grey[:1], compression=1),
}
for name, data in seeds.items():
    with open(os.path.join(out, "bmp_reader", name + ".bmp"), "wb") as f:
        f.write(data)

# Descriptions of long files (tests/imaging/LongStreams.h): "LONG", then pieces of a count, a
# length and bytes repeated count times. Run-length streams of deltas across the row and down,
# absolute runs far past the row. The counts are small, so that each seed runs at once: the
# targets' mutator scales them (fuzz/long/ keeps the cases that take a counter past 2^31).
def describe(pieces):
    return b"LONG" + b"".join(struct.pack("<IH", n, len(b)) + b for b, n in pieces)

past = 1000
def rle(w, h, four, body):
    return describe([(bmp(w, h, 4 if four else 8, [b""], palette=grey[:3], compression=2 if four else 1), 1)] + body)
def nibbles(i, four):
    return i << 4 | i if four else i
long_streams = {}
for four in (False, True):
    k = "rle4" if four else "rle8"
    rows = (bytes((16, nibbles(2, four), 0, 0)), 15)
    absolute = bytes((0, 255)) + (bytes((0x12,)) * 128 if four else bytes(range(255)) + b"\0")
    long_streams[k + "_deltas_across"] = rle(16, 16, four, [(bytes((5, nibbles(1, four))), 1),
        (bytes((0, 2, 255, 0)), past), (b"\0\0", 1), rows, (b"\0\1", 1)])
    long_streams[k + "_deltas_down"] = rle(1, 2**31 - 1, four, [(bytes((0, 2, 0, 255)), past),
        (bytes((1, nibbles(1, four), 0, 1)), 1)])
    long_streams[k + "_absolute_runs"] = rle(16, 16, four, [(absolute, 100), (b"\0\0", 1), rows])
for name, data in long_streams.items():
    with open(os.path.join(out, "bmp_reader", name), "wb") as f:
        f.write(data)
    pick = 5 if "down" in name else 3  # ".bmp" names; both sizes given, or the width
    with open(os.path.join(out, "resize_file", "bmp_" + name), "wb") as f:
        f.write(bytes((pick,)) + b"4\0" + b"4\0" + data)
with open(os.path.join(work, "seed.ppm"), "wb") as f:
    W, H = 24, 16
    f.write(b"P6\n%d %d\n255\n" % (W, H))
    f.write(bytes(((x * 10) & 255, (y * 15) & 255, ((x ^ y) * 9) & 255)[c]
                  for y in range(H) for x in range(W) for c in range(3)))
# resizer inputs: mode byte, width, 0, height, 0, file; the mode byte also picks the name
for i, (name, data) in enumerate(list(seeds.items())[:6]):
    pick = bytes((3 * 1 + i % 3,))  # ".bmp" names
    with open(os.path.join(out, "resize_file", "bmp_" + name), "wb") as f:
        f.write(pick + b"5\0" + b"7\0" + data)
patterns = [b"C:\\out\\img_*.?\0D:\\pics\\cat.jpg", b"/out/???????.?\0/in/photo.jpeg",
            b"\\\\server\\share\\*\0a", b"?\0", b"x\\" + b"?" * 51 + b".?\0D:\\a\\b.c.d"]
for i, p in enumerate(patterns):
    with open(os.path.join(out, "expand_target_name", "p%d" % i), "wb") as f:
        f.write(bytes((i,)) + p)
for i, t in enumerate([b"640", b"  +640", b"0640", b"$280", b"0x280", b"-X7FFFFFFF",
                       b"$FFFFFFFF", b"-2147483648", b"2147483648", b"640 ", b"6.4e2", b""]):
    with open(os.path.join(out, "str_to_int", "t%d" % i), "wb") as f:
        f.write(t)
# file names: valid UTF-8, lone bytes, cut and overlong sequences, encoded surrogates
for i, n in enumerate([b"/home/u/\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe.jpg", b"bad\xff\xfeutf8.txt",
                       b"\xf0\x9f\x98\x80\xe2\x82", b"\xc0\xaf\xe0\x80\xaf", b"\xed\xa0\x80\xed\xb0\x80",
                       b"\xf4\x90\x80\x80\xef\xbf\xbd"]):
    with open(os.path.join(out, "path_bytes", "n%d" % i), "wb") as f:
        f.write(n)
PY

# JPEGs in the kinds the reference encoder makes, as such and as resizer inputs.
i=0
for args in "" "-progressive" "-grayscale" "-sample 1x1" "-restart 1 -optimize" "-arithmetic" \
    "-quality 20 -sample 2x1"; do
    # shellcheck disable=SC2086
    cjpeg $args -outfile "$out/jpeg_reader/j$i.jpg" "$work/seed.ppm"
    for mode in 0 1 2; do
        { printf '%b' "\\x$(printf %02x "$mode")"; printf '9\0005\000'; cat "$out/jpeg_reader/j$i.jpg"; } \
            >"$out/resize_file/jpeg_${i}_$mode"
    done
    i=$((i + 1))
done

# The same JPEGs with metadata after their JFIF header, and EXIF structures of both byte orders
# with the pixel size as SHORT, as LONG and as the other integer types, one with its Exif IFD
# outside the structure, one with a thumbnail; XMP packets stating sizes (one with what its reader
# passes over: a name holding '/', a comment, CDATA) and Photoshop resources with thumbnails; a
# stream that begins with its EXIF.
python3 - "$out" <<'PY'
import glob, os, struct, sys
out = sys.argv[1]

def tiff(big, size_type, exif_at=38, orientation=6):
    e = ">" if big else "<"
    def entry(tag, typ, count, value):
        v = (struct.pack(e + "HH", value, 0) if typ in (3, 8) else
             struct.pack(e + "BBH", value & 0xFF, 0, 0) if typ == 1 else struct.pack(e + "I", value))
        return struct.pack(e + "HHI", tag, typ, count) + v
    t = (b"MM" if big else b"II") + struct.pack(e + "HI", 42, 8)
    t += struct.pack(e + "H", 2) + entry(0x0112, 3, 1, orientation) + entry(0x8769, 4, 1, exif_at)
    t += struct.pack(e + "I", 0)
    t += struct.pack(e + "H", 3) + entry(0x9003, 2, 20, 80) + entry(0xA002, size_type, 1, 600)
    t += entry(0xA003, size_type, 1, 400) + struct.pack(e + "I", 0) + b"2021:07:14 09:30:05\0"
    return t

def segment(marker, body):
    return bytes((0xFF, marker)) + struct.pack(">H", len(body) + 2) + body

def with_thumbnail(t, thumb=b"\xFF\xD8thumbnail\xFF\xD9"):
    # IFD0's link (at 34, little-endian) to an IFD1 naming a JPEG thumbnail at the end
    ifd1 = len(t) + len(t) % 2
    t = t[:34] + struct.pack("<I", ifd1) + t[38:] + b"\0" * (len(t) % 2)
    entry = lambda tag, typ, value: struct.pack("<HHII", tag, typ, 1, value)
    return (t + struct.pack("<H", 3) + entry(0x0103, 3, 6) + entry(0x0201, 4, ifd1 + 42)
            + entry(0x0202, 4, len(thumb)) + struct.pack("<I", 0) + thumb)

structures = {"le_long": tiff(False, 4), "be_short": tiff(True, 3), "be_long": tiff(True, 4, orientation=8),
              "outside": tiff(False, 4, exif_at=0xFFFFFF00), "le_byte": tiff(False, 1),
              "be_sshort": tiff(True, 8), "le_slong": tiff(False, 9)}
structures["thumbnail"] = with_thumbnail(structures["le_long"])
for name, t in structures.items():
    with open(os.path.join(out, "exif_patch", name), "wb") as f:
        f.write(t)
# The same target reads its input as an XMP packet and as Photoshop resources too.
xmp_packet = (b"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
              b"<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
              b"xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
              b"exif:PixelXDimension='6000' tiff:ImageWidth=\"6000\"><exif:PixelYDimension>4000"
              b"</exif:PixelYDimension><tiff:ImageLength>4000</tiff:ImageLength></rdf:Description>"
              b"</rdf:RDF></x:xmpmeta>" + b" " * 40 + b"<?xpacket end='w'?>")
def resource(rid, data):
    return b"8BIM" + struct.pack(">H", rid) + b"\0\0" + struct.pack(">I", len(data)) + data + b"\0" * (len(data) % 2)
photoshop = (resource(0x0404, b"\x1c\x02\x78\x00\x07Caption") + resource(0x040C, b"t" * 33)
             + resource(0x0409, b"old") + b"8BIM\x03\xed\x03ab\0\0\0\0\x05xy")
xmp_skipped = xmp_packet.replace(
    b"<tiff:ImageLength>", b"<exif:TIFF/EPStandardID>0x01</exif:TIFF/EPStandardID><!-- <a> -->"
    b"<x:y><![CDATA[<b>]]></x:y><tiff:ImageLength>")
for name, data in {"xmp": xmp_packet, "xmp_skipped": xmp_skipped, "photoshop": photoshop,
                   "exif_first": b"\xFF\xD8" + segment(0xE1, b"Exif\0\0" + structures["le_long"])}.items():
    with open(os.path.join(out, "exif_patch", name), "wb") as f:
        f.write(data)
meta = (segment(0xE1, b"Exif\0\0" + structures["le_long"])
        + segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'/>")
        + segment(0xE1, b"http://ns.adobe.com/xmp/extension/\0" + b"A" * 32 + b"\0" * 8 + b"<x/>")
        + segment(0xE2, b"ICC_PROFILE\0\x01\x02" + b"p" * 40)
        + segment(0xE2, b"ICC_PROFILE\0\x02\x02" + b"q" * 40)
        + segment(0xE2, b"MPF\0MM") + segment(0xFE, b"a comment")
        + segment(0xE1, b"Exif\0\0" + structures["thumbnail"])
        + segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + xmp_packet)
        + segment(0xED, b"Photoshop 3.0\0" + photoshop))
# Descriptions of long JPEGs (tests/imaging/LongStreams.h): thousands of comments, the tables
# again and again, the whole progression of scans again and again (counts scaled by the mutator).
def describe(pieces):
    return b"LONG" + b"".join(struct.pack("<IH", n, len(b)) + b for b, n in pieces)

def segment_at(jpeg, marker):
    at = 2
    while at + 4 <= len(jpeg) and jpeg[at + 1] != marker:
        at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])
    return at

with open(os.path.join(out, "jpeg_reader", "j0.jpg"), "rb") as f:
    baseline = f.read()
with open(os.path.join(out, "jpeg_reader", "j1.jpg"), "rb") as f:
    progressive = f.read()
tables, scan = segment_at(baseline, 0xC4), segment_at(baseline, 0xDA)
first_scan = segment_at(progressive, 0xDA)
long_jpegs = {
    "comments": describe([(baseline[:2], 1), (b"\xFF\xFE\x00\x02", 3000), (baseline[2:], 1)]),
    "tables": describe([(baseline[:tables], 1), (baseline[tables:scan], 200), (baseline[scan:], 1)]),
    "scans": describe([(progressive[:first_scan], 1), (progressive[first_scan:-2], 30),
                       (b"\xFF\xD9", 1)]),
}
for name, data in long_jpegs.items():
    with open(os.path.join(out, "jpeg_reader", "long_" + name), "wb") as f:
        f.write(data)
    with open(os.path.join(out, "resize_file", "jpeg_long_" + name), "wb") as f:
        f.write(b"\x00" + b"9\0" + b"5\0" + data)

for path in sorted(glob.glob(os.path.join(out, "jpeg_reader", "j[0-9].jpg")))[:3]:
    with open(path, "rb") as f:
        jfif = f.read()
    name = os.path.basename(path)[:-4]
    data = jfif[:20] + meta + jfif[20:]
    first = jfif[:2] + meta + jfif[20:]  # the EXIF right after the start of image, no JFIF header
    with open(os.path.join(out, "jpeg_reader", name + "_meta.jpg"), "wb") as f:
        f.write(data)
    with open(os.path.join(out, "jpeg_reader", name + "_exif_first.jpg"), "wb") as f:
        f.write(first)
    for mode in range(3):
        with open(os.path.join(out, "resize_file", "jpeg_%s_meta_%d" % (name, mode)), "wb") as f:
            f.write(bytes((mode,)) + b"9\0" + b"5\0" + data)
    with open(os.path.join(out, "resize_file", "jpeg_%s_exif_first" % name), "wb") as f:
        f.write(b"\0" + b"9\0" + b"5\0" + first)
PY
