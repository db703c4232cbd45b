#!/usr/bin/env python3
"""Writes small files that once made a decoder allocate far more than the
file could justify, one per defect, into corpus/<format>/. The decoder tests
replay them. With --side N --padding BYTES it writes larger variants, for
measuring, into the folder given by --out."""
import argparse
import os
import struct
import zlib


def png_chunk(kind, data, length=None):
    size = len(data) if length is None else length
    return struct.pack('>I', size) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


PNG_SIGNATURE = b'\x89PNG\r\n\x1a\n'


def png_header(width, height, depth, colour_type):
    return png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour_type, 0, 0, 0))


def png_text_claims_2gb():
    # The chunk's length field claims 2^31 - 1 bytes; two of them follow.
    return PNG_SIGNATURE + png_header(1, 1, 8, 0) + struct.pack('>I', 0x7FFFFFFF) + b'tEXt' + b'k\x00'


def png_padded(side, padding):
    idat = zlib.compress(b'\x00' * 100)
    return (PNG_SIGNATURE + png_header(side, side, 8, 0) + png_chunk(b'paDd', b'\x00' * padding) +
            png_chunk(b'IDAT', idat) + png_chunk(b'IEND', b''))


def ico_around(png):
    return struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 0, 0, 0, 0, 1, 32, len(png), 22) + png


def gif_padded(side, padding):
    screen = b'GIF89a' + struct.pack('<HHBBB', side, side, 0x80, 0, 0) + b'\x00\x00\x00\xff\xff\xff'
    blocks = padding // 256 + 1
    comment = b'!\xfe' + b''.join(b'\xff' + b'c' * 255 for _ in range(blocks)) + b'\x00'
    frame = b',' + struct.pack('<HHHHB', 0, 0, 1, 1, 0) + b'\x02\x02\x44\x01\x00'
    return screen + comment + frame + b';'


def gif_corrupt_lzw(side, data_bytes):
    screen = b'GIF89a' + struct.pack('<HHBBB', side, side, 0x80, 0, 0) + b'\x00\x00\x00\xff\xff\xff'
    seed, data = 12345, bytearray()
    for _ in range(data_bytes):
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        data.append(seed >> 24)
    blocks = b''.join(bytes([255]) + bytes(data[i:i + 255]) for i in range(0, len(data) - 254, 255))
    frame = b',' + struct.pack('<HHHHB', 0, 0, side, side, 0) + b'\x08' + blocks + b'\x00'
    return screen + frame + b';'


def bmp_rle8_padded(side, padding):
    rle = b'\x05\x01' + b'\x00\x01'  # five pixels of index 1, then the end of the bitmap
    palette = b'\x00\x00\x00\x00' * 2
    info = struct.pack('<IiiHHIIiiII', 40, side, side, 1, 8, 1, len(rle), 2835, 2835, 2, 0)
    offset = 14 + len(info) + len(palette)
    body = info + palette + rle + b'\x00' * padding
    return b'BM' + struct.pack('<IHHI', 14 + len(body), 0, 0, offset) + body


def tiff_deflate_padded(side, padding):
    strip = zlib.compress(b'\x00' * 1000)
    entries = [(256, 4, side), (257, 4, side), (258, 3, 8), (259, 3, 8), (262, 3, 1), (273, 4, 0),
               (277, 3, 1), (278, 4, side), (279, 4, len(strip))]
    ifd_size = 2 + 12 * len(entries) + 4
    strip_offset = 8 + ifd_size + padding
    ifd = struct.pack('<H', len(entries))
    for tag, kind, value in entries:
        if tag == 273:
            value = strip_offset
        packed = struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value)
        ifd += struct.pack('<HHI', tag, kind, 1) + packed
    ifd += struct.pack('<I', 0)
    return b'II*\x00' + struct.pack('<I', 8) + ifd + b'\x00' * padding + strip


def tiff_uncompressed(width, height, bits, samples, photometric, extra, data):
    entries = [(256, 4, width), (257, 4, height), (258, 3, bits), (259, 3, 1), (262, 3, photometric),
               (273, 4, 0), (277, 3, samples), (278, 4, height), (279, 4, len(data))]
    if extra is not None:
        entries.append((338, 3, extra))
    after_ifd = 8 + 2 + 12 * len(entries) + 4
    depths = struct.pack('<' + 'H' * samples, *([bits] * samples)) if samples > 1 else b''
    ifd = struct.pack('<H', len(entries))
    for tag, kind, value in entries:
        if tag == 258 and samples > 1:
            ifd += struct.pack('<HHII', tag, 3, samples, after_ifd)
            continue
        if tag == 273:
            value = after_ifd + len(depths)
        packed = struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value)
        ifd += struct.pack('<HHI', tag, kind, 1) + packed
    ifd += struct.pack('<I', 0)
    return b'II*\x00' + struct.pack('<I', 8) + ifd + depths + data


def webp_padded(side, padding):
    vp8l = b'\x2f' + struct.pack('<I', (side - 1) | ((side - 1) << 14) | (1 << 28)) + b'\x00' * 7
    body = b'WEBP' + b'VP8X' + struct.pack('<I', 10) + b'\x10\x00\x00\x00' + (side - 1).to_bytes(3, 'little') * 2
    body += b'PADD' + struct.pack('<I', padding) + b'\x00' * padding
    body += b'VP8L' + struct.pack('<I', len(vp8l)) + vp8l + (b'\x00' if len(vp8l) % 2 else b'')
    return b'RIFF' + struct.pack('<I', len(body)) + body


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as out:
        out.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--out')
    parser.add_argument('--side', type=int)
    parser.add_argument('--padding', type=int)
    args = parser.parse_args()
    if args.out:
        s, p = args.side, args.padding
        write(args.out, 'padded.png', png_padded(s, p))
        write(args.out, 'padded.gif', gif_padded(s, p))
        write(args.out, 'padded-rle8.bmp', bmp_rle8_padded(s, p))
        write(args.out, 'padded.tif', tiff_deflate_padded(s, p))
        write(args.out, 'padded.webp', webp_padded(min(s, 16383), p))
        write(args.out, 'padded.ico', ico_around(png_padded(s, p)))
        return
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
    write(os.path.join(corpus, 'png'), 'png-text-chunk-claims-2gb.png', png_text_claims_2gb())
    write(os.path.join(corpus, 'png'), 'png-padding-lifts-budget-10000-square.png', png_padded(10000, 20000))
    write(os.path.join(corpus, 'ico'), 'ico-png-text-chunk-claims-2gb.ico', ico_around(png_text_claims_2gb()))
    write(os.path.join(corpus, 'gif'), 'gif-comment-lifts-budget-10000-square-screen.gif', gif_padded(10000, 20000))
    write(os.path.join(corpus, 'gif'), 'gif-corrupt-lzw-claims-10000-square-screen.gif', gif_corrupt_lzw(10000, 40000))
    write(os.path.join(corpus, 'bmp'), 'bmp-rle8-trailing-bytes-lift-budget-10000-square.bmp',
          bmp_rle8_padded(10000, 20000))
    write(os.path.join(corpus, 'tiff'), 'tiff-padding-lifts-budget-5000-square.tif', tiff_deflate_padded(5000, 20000))
    write(os.path.join(corpus, 'webp'), 'webp-chunk-lifts-budget-5000-square.webp', webp_padded(5000, 20000))
    # Two RGBA pixels with unassociated alpha (extra sample 2), and one grey 16-bit sample.
    write(os.path.join(corpus, 'tiff'), 'tiff-straight-alpha-loses-translucent-colour.tif',
          tiff_uncompressed(2, 1, 8, 4, 2, 2, bytes([1, 2, 3, 3, 134, 178, 136, 2])))
    write(os.path.join(corpus, 'tiff'), 'tiff-16bit-grey-keeps-only-high-byte.tif',
          tiff_uncompressed(1, 1, 16, 1, 1, None, struct.pack('<H', 40981)))


if __name__ == '__main__':
    main()
