# Writes a tiny TrueType font of the tests own: one glyph, a 500x700 box for "A", advance 600 of
# 1000 units. Usage: python3 makeTinyFont.py tiny.ttf
import struct,sys
def pad(b): return b+b'\0'*((4-len(b)%4)%4)
def csum(b):
    b=pad(b); return sum(struct.unpack('>%dI'%(len(b)//4),b))&0xffffffff
glyph=struct.pack('>hhhhh',1,0,0,500,700)+struct.pack('>H',3)+struct.pack('>H',0)+bytes([1,1,1,1])+struct.pack('>hhhh',0,500,0,-500)+struct.pack('>hhhh',0,0,700,0)
if len(glyph)%2: glyph+=b'\0'
tables={
 b'head':struct.pack('>IIIIHHqqhhhhHHhhh',0x10000,0x10000,0,0x5F0F3CF5,0,1000,0,0,0,0,500,700,0,8,2,0,0),
 b'hhea':struct.pack('>Ihhh HhhhhhhhhhhhH'.replace(' ',''),0x10000,800,-200,0,600,0,0,500,1,0,0,0,0,0,0,0,2),
 b'maxp':struct.pack('>IHHHHHHHHHHHHHH',0x10000,2,4,1,0,0,2,0,0,0,0,0,0,0,0),
 b'hmtx':struct.pack('>HhHh',600,0,600,0),
 b'loca':struct.pack('>HHH',0,0,len(glyph)//2),
 b'glyf':glyph,
}
sub=struct.pack('>HHHHHHH',4,32,0,4,4,1,0)+struct.pack('>HH',65,0xFFFF)+struct.pack('>H',0)+struct.pack('>HH',65,0xFFFF)+struct.pack('>hh',-64,1)+struct.pack('>HH',0,0)
tables[b'cmap']=struct.pack('>HHHHI',0,1,3,1,12)+sub
tags=sorted(tables)
n=len(tags)
out=struct.pack('>IHHHH',0x10000,n,64,2,n*16-64)
off=12+16*n
body=b''
for t in tags:
    d=tables[t]
    out+=t+struct.pack('>III',csum(d),off+len(body),len(d))
    body+=pad(d)
open(sys.argv[1],'wb').write(out+body)
