#!/usr/bin/python3
# Makes the image reader fixtures in a folder: every TGA, BMP and PNG kind the readers accept
# (written by PIL and by ImageMagick) and every kind they refuse (written by those tools or byte
# by byte). For each accepted file it writes NAME.expected, the picture as an independent decoder
# (PIL) sees it: width and height as two little-endian 32-bit values, then RGBA rows from the top.
# manifest.txt lists "accept NAME" and "refuse NAME MESSAGE..." lines.
import os
import struct
import subprocess
import sys

from PIL import Image

out = sys.argv[1]
convert = sys.argv[2] if len(sys.argv) > 2 else 'convert'
manifest = []


def path(name):
    return os.path.join(out, name)


def pattern(w, h, alpha=False):
    im = Image.new('RGBA' if alpha else 'RGB', (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            c = ((x * 7 + 3) & 255, (y * 11 + 5) & 255, (x * 3 + y * 5) & 255)
            px[x, y] = c + ((255 - x - 2 * y) & 255,) if alpha else c
    return im


def expect(name, im):
    im = im.convert('RGBA')
    with open(path(name) + '.expected', 'wb') as f:
        f.write(struct.pack('<ii', im.width, im.height))
        f.write(im.tobytes())


def accept(name, source=None):
    """The file is read back by PIL unless the expected picture is given."""
    expect(name, source if source is not None else Image.open(path(name)))
    manifest.append('accept ' + name)


def refuse(name, message):
    manifest.append('refuse %s %s' % (name, message))


def raw(name, data):
    with open(path(name), 'wb') as f:
        f.write(data)


def magick(*args):
    subprocess.run([convert] + list(args), check=True)


# ---- TGA ---------------------------------------------------------------------------------------
pattern(100, 60).save(path('rgb24.tga'))
accept('rgb24.tga')
pattern(64, 64, True).save(path('rgba32.tga'))
accept('rgba32.tga')
pattern(37, 5, True).save(path('topdown.tga'), orientation=1)
accept('topdown.tga')
pal = pattern(30, 20).quantize(50)
pal.save(path('indexed24.tga'))
accept('indexed24.tga')
pattern(100, 60).save(path('magick_src.png'))
magick(path('magick_src.png'), '-compress', 'none', path('magick.tga'))
accept('magick.tga')
# Indexed with a 32-bit colour map, byte by byte: 3 x 2 pixels, bottom row first.
cmap = bytes([0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0])  # B G R A: red, green/128, blue/0
hdr = struct.pack('<BBBHHBHHHHBB', 0, 1, 1, 0, 3, 32, 0, 0, 3, 2, 8, 0)
raw('indexed32.tga', hdr + cmap + bytes([0, 1, 2, 2, 1, 0]))
im = Image.new('RGBA', (3, 2))
im.putdata([(0, 0, 255, 0), (0, 255, 0, 128), (255, 0, 0, 255), (255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0)])
accept('indexed32.tga', im)

Image.new('L', (4, 4), 9).save(path('grey.tga'))
refuse('grey.tga', 'grayscale images is not supported for grey.tga')
pattern(8, 8).save(path('rle.tga'), compression='tga_rle')
refuse('rle.tga', 'RLE images is not supported for rle.tga')
pattern(8, 8).quantize(8).save(path('rleindexed.tga'), compression='tga_rle')
refuse('rleindexed.tga', 'RLE indexed images is not supported for rleindexed.tga')
Image.new('L', (4, 4), 9).save(path('rlegrey.tga'), compression='tga_rle')
refuse('rlegrey.tga', 'RLE grayscale images is not supported for rlegrey.tga')


def tga(imagetype, cmaplen, cmapbits, w, h, depth, body, desc=0):
    return struct.pack('<BBBHHBHHhhBB', 0, 1 if cmaplen else 0, imagetype, 0, cmaplen, cmapbits, 0, 0, w, h,
                       depth, desc) + body


raw('type0.tga', tga(0, 0, 0, 2, 2, 24, bytes(12)))
refuse('type0.tga', 'type0.tga has unknown tga type')
raw('type4.tga', tga(4, 0, 0, 2, 2, 24, bytes(12)))
refuse('type4.tga', 'type4.tga has unknown tga type')
raw('depth16.tga', tga(2, 0, 0, 2, 2, 16, bytes(8)))
refuse('depth16.tga', 'unknown pixel bit for depth16.tga')
raw('index24.tga', tga(1, 2, 24, 2, 2, 24, bytes(6 + 12)))
refuse('index24.tga', '24 bits (indexed) is not supported for index24.tga')
raw('index32.tga', tga(1, 2, 24, 2, 2, 32, bytes(6 + 16)))
refuse('index32.tga', '32 bits (indexed) is not supported for index32.tga')
raw('index16.tga', tga(1, 2, 24, 2, 2, 16, bytes(6 + 8)))
refuse('index16.tga', 'unknown pixel bit for index16.tga')
raw('cmap16.tga', tga(1, 2, 16, 2, 2, 8, bytes(4 + 4)))
refuse('cmap16.tga', '16-bit color map not supported for cmap16.tga')
raw('badindex.tga', tga(1, 2, 24, 2, 2, 8, bytes(6) + bytes([0, 1, 2, 0])))
refuse('badindex.tga', 'badindex.tga has a color index (2) outside its color map (2 entries)')
raw('nocmap.tga', tga(1, 0, 24, 2, 2, 8, bytes(4)))
refuse('nocmap.tga', 'nocmap.tga has an empty color map')
raw('shortcmap.tga', tga(1, 200, 24, 2, 2, 8, bytes(30)))
refuse('shortcmap.tga', 'shortcmap.tga is shorter than its color map')
raw('short.tga', tga(2, 0, 0, 100, 100, 32, bytes(399)))
refuse('short.tga', 'short.tga is shorter than its pixels (100 x 100, 32 bits)')
raw('negative.tga', tga(2, 0, 0, -5, 4, 24, bytes(60)))
refuse('negative.tga', 'negative.tga has a picture size that cannot be used (-5 x 4)')
raw('huge.tga', tga(2, 0, 0, 30000, 30000, 24, bytes(30)))
refuse('huge.tga', 'huge.tga has a picture size that cannot be used (30000 x 30000)')
raw('header.tga', bytes(17))
refuse('header.tga', 'header.tga is too short for a TGA header')

# ---- BMP ---------------------------------------------------------------------------------------
pattern(3, 5).save(path('rgb24.bmp'))
accept('rgb24.bmp')
pattern(100, 60).save(path('wide.bmp'))
accept('wide.bmp')
pattern(5, 7, True).save(path('rgba32.bmp'))
accept('rgba32.bmp', pattern(5, 7, True))
pattern(13, 9).quantize(40).save(path('pal8.bmp'))
accept('pal8.bmp')
magick(path('magick_src.png'), 'BMP3:' + path('magick3.bmp'))
accept('magick3.bmp')
magick(path('magick_src.png'), '-type', 'TrueColor', path('magickv5.bmp'))
accept('magickv5.bmp')


def bmp(w, h, bits, pixels, palette=b'', colors_used=None, compression=0, offset=None, info=40, magic=b'BM'):
    if colors_used is None:
        colors_used = len(palette) // 4
    if offset is None:
        offset = 14 + info + len(palette)
    infohdr = struct.pack('<IiiHHIIiiII', info, w, h, 1, bits, compression, len(pixels), 2835, 2835,
                          colors_used, 0) + bytes(info - 40)
    return magic + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset) + infohdr + palette + pixels


def rows(data, w, h, bpp):
    """Pads rows of w pixels of bpp bytes to 4 bytes, data given bottom row first."""
    stride = (w * bpp + 3) & ~3
    outb = b''
    for r in range(h):
        line = data[r * w * bpp:(r + 1) * w * bpp]
        outb += line + bytes(stride - len(line))
    return outb


# 8-bit with "colours used" 0: a 256-entry palette; index 255 is the last entry.
palette = b''.join(bytes([i, 255 - i, (i * 3) & 255, 0]) for i in range(256))
raw('pal8used0.bmp', bmp(2, 2, 8, rows(bytes([0, 255, 7, 128]), 2, 2, 1), palette, colors_used=0))
im = Image.new('RGBA', (2, 2))
entry = lambda i: ((i * 3) & 255, 255 - i, i, 255)
im.putdata([entry(7), entry(128), entry(0), entry(255)])
accept('pal8used0.bmp', im)
# Top-down (negative height) 24-bit, 3 x 2: rows stored from the top.
pix = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90])
raw('topdown.bmp', bmp(3, -2, 24, rows(pix, 3, 2, 3)))
accept('topdown.bmp')
# 16-bit 5-5-5: the values are checked by the unit test (PIL widens the channels differently).
raw('rgb555.bmp', bmp(2, 1, 16, rows(struct.pack('<HH', 0x7C00 | 0x0010, 0x03E0 | 0x001F), 2, 1, 2)))
manifest.append('rgb555 rgb555.bmp')

raw('badid.bmp', b'XM' + bmp(2, 2, 24, rows(bytes(12), 2, 2, 3))[2:])
refuse('badid.bmp', "bitmap (badid.bmp) has unknown header ID ('BM' only supported")
magick(path('magick_src.png'), '-colors', '16', '-compress', 'RLE', 'BMP3:' + path('rle.bmp'))
refuse('rle.bmp', 'compression not supported for bitmap (rle.bmp)')
Image.new('1', (9, 3)).save(path('mono.bmp'))
refuse('mono.bmp', 'monochrome and 4-bit pixels not supported for bitmap (mono.bmp)')
raw('bits12.bmp', bmp(2, 2, 12, bytes(16)))
refuse('bits12.bmp', 'bitmap (bits12.bmp) has unknown pixel format (12)')
raw('used300.bmp', bmp(2, 2, 8, bytes(8), bytes(1200), colors_used=300))
refuse('used300.bmp', 'bitmap (used300.bmp) declares 300 palette colors (256 at most)')
raw('shortpal.bmp', bmp(2, 2, 8, b'', bytes(40), colors_used=200))
refuse('shortpal.bmp', 'bitmap (shortpal.bmp) is shorter than its palette')
raw('palindex.bmp', bmp(2, 2, 8, rows(bytes([0, 1, 2, 3]), 2, 2, 1), bytes(8), colors_used=2))
refuse('palindex.bmp', 'bitmap (palindex.bmp) has a color index (2) outside its palette (2 colors)')
raw('offset.bmp', bmp(2, 2, 24, rows(bytes(12), 2, 2, 3), offset=5000))
refuse('offset.bmp', 'bitmap (offset.bmp) has a bad pixel data offset (5000)')
raw('shortpix.bmp', bmp(100, 100, 24, bytes(300)))
refuse('shortpix.bmp', 'bitmap (shortpix.bmp) is shorter than its pixels')
info12 = bytearray(bmp(2, 2, 24, rows(bytes(12), 2, 2, 3)))
info12[14:18] = struct.pack('<I', 12)
raw('info12.bmp', bytes(info12))
refuse('info12.bmp', 'bitmap (info12.bmp) has an information header of 12 bytes')
raw('zero.bmp', bmp(0, 2, 24, b''))
refuse('zero.bmp', 'bitmap (zero.bmp) has a picture size that cannot be used (0 x 2)')
raw('intmin.bmp', bmp(-2147483648, 2, 24, b''))
refuse('intmin.bmp', 'bitmap (intmin.bmp) has a picture size that cannot be used (2147483648 x 2)')
raw('header.bmp', b'BM' + bytes(40))
refuse('header.bmp', 'bitmap (header.bmp) is too short for a header')

# ---- PNG ---------------------------------------------------------------------------------------
pattern(100, 60).save(path('rgb.png'))
accept('rgb.png')
pattern(33, 17, True).save(path('rgba.png'))
accept('rgba.png')
pattern(20, 9).convert('L').save(path('grey.png'))
accept('grey.png')
pattern(20, 9, True).convert('LA').save(path('greyalpha.png'))
accept('greyalpha.png')
pattern(21, 11).quantize(30).save(path('palette.png'))
accept('palette.png')
p = pattern(21, 11).quantize(30)
p.save(path('palettetrns.png'), transparency=3)
accept('palettetrns.png')
Image.new('1', (19, 3)).save(path('mono.png'))
accept('mono.png')
g16 = pattern(12, 7).convert('L')
Image.frombytes('I;16', g16.size, bytes(b for v in g16.tobytes() for b in struct.pack('<H', v * 257))).save(
    path('grey16.png'))
accept('grey16.png', g16)
magick(path('rgba.png'), '-depth', '16', path('rgba16.png'))
accept('rgba16.png', pattern(33, 17, True))
magick(path('rgb.png'), '-depth', '16', path('rgb16.png'))
accept('rgb16.png', pattern(100, 60))
magick(path('rgba.png'), '-interlace', 'PNG', path('interlaced.png'))
accept('interlaced.png')
magick('-size', '7x3', 'xc:#336699', '-type', 'TrueColor', path('magick.png'))
accept('magick.png')

good = open(path('rgb.png'), 'rb').read()
raw('truncated.png', good[:len(good) // 2])
refuse('truncated.png', 'truncated.png cannot be read as PNG:')
idat = good.index(b'IDAT')
raw('badcrc.png', good[:idat + 10] + bytes([good[idat + 10] ^ 0x55]) + good[idat + 11:])
refuse('badcrc.png', 'badcrc.png cannot be read as PNG:')
raw('notpng.png', b'GIF89a' + bytes(40))
refuse('notpng.png', 'notpng.png is not a PNG file')
# A header that claims 100000 x 1 pixels: refused before anything is allocated.
ihdr = struct.pack('>IIBBBBB', 100000, 1, 8, 6, 0, 0, 0)
import zlib
chunk = lambda t, d: struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
raw('wide.png', b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IEND', b''))
refuse('wide.png', 'wide.png cannot be read as PNG:')

os.remove(path('magick_src.png'))
with open(path('manifest.txt'), 'w') as f:
    f.write('\n'.join(manifest) + '\n')
