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


class Vp8lBits:
    """A lossless WebP bitstream written least significant bit first."""

    def __init__(self):
        self.out, self.value, self.count = bytearray(), 0, 0

    def put(self, value, count):
        self.value |= (value & ((1 << count) - 1)) << self.count
        self.count += count
        while self.count >= 8:
            self.out.append(self.value & 0xFF)
            self.value >>= 8
            self.count -= 8
        return self

    def word(self, word, length):
        for i in reversed(range(length)):
            self.put(word >> i, 1)
        return self

    def header(self, width, height):
        return self.put(0x2F, 8).put(width - 1, 14).put(height - 1, 14).put(0, 4)

    def single(self, symbol):
        # A simple code of one symbol below 256, read in no bits.
        return self.put(1, 1).put(0, 1).put(1, 1).put(symbol, 8)

    def normal(self, lengths):
        # Every code length coded in four bits: lengths 0..15 all have
        # words of four bits in the code-length code.
        order = [17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]
        self.put(0, 1).put(15, 4)
        for symbol in order:
            self.put(4 if symbol < 16 else 0, 3)
        self.put(0, 1)
        for length in lengths:
            self.word(length, 4)
        return self

    def data(self):
        return bytes(self.out) + (bytes([self.value]) if self.count else b'')


def canonical_words(lengths):
    words, word = {}, 0
    for length in range(1, 16):
        for symbol, l in enumerate(lengths):
            if l == length:
                words[symbol] = (word, length)
                word += 1
        word <<= 1
    return words


def length_prefix(length):
    """The prefix symbol and extra bits of a copy length (or distance code)."""
    if length <= 4:
        return length - 1, 0, 0
    prefix = 4
    while True:
        extra_bits = (prefix - 2) >> 1
        offset = (2 + (prefix & 1)) << extra_bits
        if length <= offset + (1 << extra_bits):
            return prefix, extra_bits, length - offset - 1
        prefix += 1


class Vp8lGroup:
    """Green codes the given literal greens and copy lengths; red, blue
    and alpha are one symbol each, the distance code 1 (the left pixel)."""

    def __init__(self, greens, lengths):
        self.prefixes = sorted({length_prefix(n)[0] for n in lengths})
        symbols = list(greens) + [256 + p for p in self.prefixes]
        code = [0] * 280
        for i, symbol in enumerate(symbols):
            code[symbol] = min(i + 1, len(symbols) - 1)
        self.code = code if len(symbols) > 1 else None
        self.words = canonical_words(code)
        self.symbols = symbols

    def write_codes(self, bits):
        if self.code:
            bits.normal(self.code)
        else:
            bits.put(1, 1).put(0, 1).put(1, 1).put(self.symbols[0], 8)
        return bits.single(0).single(0).single(255).single(1)

    def literal(self, bits, green):
        if self.code:
            bits.word(*self.words[green])

    def copy(self, bits, length):
        prefix, extra_bits, extra = length_prefix(length)
        if self.code:
            bits.word(*self.words[256 + prefix])
        bits.put(extra, extra_bits)


def copy_lengths(count):
    # The lengths vp8l_copies writes for `count` pixels.
    return [4096] + ([count % 4096] if count % 4096 else [])


def vp8l_copies(bits, group, count):
    # Copies of the left pixel, 4096 at a time.
    while count > 0:
        group.copy(bits, min(count, 4096))
        count -= min(count, 4096)


def webp_around_vp8l(bitstream):
    payload = bitstream + (b'\x00' if len(bitstream) % 2 else b'')
    body = b'WEBP' + b'VP8L' + struct.pack('<I', len(bitstream)) + payload
    return b'RIFF' + struct.pack('<I', len(body)) + body


def webp_lossless_copies_cut(side, kept):
    """One literal, then copies of the left pixel: a flat image whose
    bitstream is cut after `kept` bytes."""
    group = Vp8lGroup([0], copy_lengths(side * side - 1))
    bits = group.write_codes(Vp8lBits().header(side, side).put(0, 3))
    group.literal(bits, 0)
    vp8l_copies(bits, group, side * side - 1)
    return webp_around_vp8l(bits.data()[:kept])


def webp_lossless_zero_bit_blocks(side, prefix_bits, every_row, padding):
    """An image whose blocks cost no bits but for the last one (or, with
    every_row, the last one of each row of blocks), which copies the left
    pixel with copies of 4096, the last of them running past the image's
    end. `padding` zero bytes after the stream lift the decode budget."""
    blocks = (side + (1 << prefix_bits) - 1) >> prefix_bits
    bits = Vp8lBits().header(side, side).put(0, 1).put(0, 1).put(1, 1).put(prefix_bits - 2, 3)
    # The entropy image: group 0 everywhere, group 1 where the copies are.
    entropy = Vp8lGroup([0, 1], [blocks - 2] if every_row else copy_lengths(blocks * blocks - 2))
    entropy.write_codes(bits.put(0, 1))
    if every_row:
        for _ in range(blocks):
            entropy.literal(bits, 0)
            if blocks > 2:
                entropy.copy(bits, blocks - 2)
            entropy.literal(bits, 1)
    else:
        entropy.literal(bits, 0)
        vp8l_copies(bits, entropy, blocks * blocks - 2)
        entropy.literal(bits, 1)
    Vp8lGroup([0], []).write_codes(bits)
    last = Vp8lGroup([0], [4096])
    last.write_codes(bits)
    first_row = (blocks - 1) << prefix_bits if not every_row else 0
    for _ in range(first_row, side):
        last.copy(bits, 4096)
    return webp_around_vp8l(bits.data() + b'\x00' * padding)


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
        side = min(s, 16383)
        write(args.out, 'lossless-cut.webp', webp_lossless_copies_cut(side, side * side // 4096))
        write(args.out, 'lossless-zero-bit-blocks.webp', webp_lossless_zero_bit_blocks(side, 2, False, p))
        write(args.out, 'lossless-zero-bit-rows.webp', webp_lossless_zero_bit_blocks(side, 2, True, p))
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
    write(os.path.join(corpus, 'webp'), 'webp-lossless-zero-bit-blocks-claim-16383-square.webp',
          webp_lossless_zero_bit_blocks(16383, 9, False, 4200))
    # Two RGBA pixels with unassociated alpha (extra sample 2), and one grey 16-bit sample.
    write(os.path.join(corpus, 'tiff'), 'tiff-straight-alpha-loses-translucent-colour.tif',
          tiff_uncompressed(2, 1, 8, 4, 2, 2, bytes([1, 2, 3, 3, 134, 178, 136, 2])))
    write(os.path.join(corpus, 'tiff'), 'tiff-16bit-grey-keeps-only-high-byte.tif',
          tiff_uncompressed(1, 1, 16, 1, 1, None, struct.pack('<H', 40981)))


if __name__ == '__main__':
    main()
