# Drawings for the block writer tests: make_drawings.py FOLDER
#   door.dxf  blocks nested three deep, attributes, a polyline with vertices,
#             extended data of two applications, layers on linetypes, a text
#             style; in model space an insert with its attribute, a line and
#             an attribute definition; a line in paper space
#   big.dxf   blocks BIG and BIG2 of 600 lines with scattered coordinates,
#             inserted in model space with 248 points
#   odd.dxf   incomplete table entries (see below)
#   anon.dxf  a dimension in a block (an anonymous block)
#   shape.dxf a shape in a block
import random, sys
import ezdxf

folder = sys.argv[1]

d = ezdxf.new('R2000', setup=True)
msp = d.modelspace()
d.layers.add('WALLS', color=3, linetype='DASHED')
d.layers.add('GLASS', color=5, linetype='DASHDOT')
d.appids.add('APP1')
d.appids.add('APP2')
d.styles.add('ROMANS', font='romans.shx')
leaf = d.blocks.new('LEAF')
leaf.add_line((0, 0), (1, 0), dxfattribs={'layer': 'GLASS'})
leaf.add_line((0, 0), (1, 1), dxfattribs={'layer': 'GLASS'})
leaf.add_circle((0.5, 0.5), 0.125)
frame = d.blocks.new('FRAME', base_point=(0.5, 0.25))
frame.add_blockref('LEAF', (1, 1))
frame.add_polyline2d([(0, 0), (1, 1), (2, 0)], dxfattribs={'layer': 'WALLS'})
door = d.blocks.new('DOOR', base_point=(1, 2))
door.add_blockref('FRAME', (0, 0))
door.add_blockref('LEAF', (3, 0), dxfattribs={'xscale': 2})
door.add_attdef('TAG1', (0, 0), dxfattribs={'prompt': 'Value?', 'height': 0.25, 'style': 'ROMANS'})
line = door.add_line((0, 0), (10, 5), dxfattribs={'layer': 'WALLS', 'color': 5})
line.set_xdata('APP1', [(1000, 'hello'), (1040, 2.5), (1070, 7)])
line.set_xdata('APP2', [(1000, 'world'), (1010, (1, 2, 3))])
door.add_text('Hi', dxfattribs={'height': 0.5, 'style': 'ROMANS'})
door.add_arc((2, 2), 1.5, 15, 200, dxfattribs={'layer': 'GLASS'})
ins = msp.add_blockref('DOOR', (4, 4))
ins.add_attrib('TAG1', 'A-12', (4, 4))
msp.add_line((0, 0), (3, 3), dxfattribs={'layer': 'WALLS'})
msp.add_attdef('MTAG', (1, 1), dxfattribs={'height': 0.5})
psp = d.layout('Layout1')
psp.add_line((0, 0), (1, 1), dxfattribs={'layer': 'GLASS'})
d.saveas(folder + '/door.dxf')

random.seed(7)
d = ezdxf.new('R2000')
for name in ('BIG', 'BIG2'):
    big = d.blocks.new(name)
    for i in range(600):
        big.add_line((random.uniform(-500, 500), random.uniform(-500, 500)),
                     (random.uniform(-500, 500), random.uniform(-500, 500)))
    d.modelspace().add_blockref(name, (0, 0))
for i in range(248):
    d.modelspace().add_point((i, i % 7))
d.saveas(folder + '/big.dxf')

# odd.dxf: table entries another program may leave incomplete: a linetype
# whose group 73 claims 9 dashes but lists 4, a layer with nothing but its
# name, a style without its font; and a block on a layer the table lacks.
import re
d = ezdxf.new('R2000')
d.linetypes.add('TWODASH', pattern=[1.0, 0.5, -0.25, 0.25, -0.25], description='x')
d.layers.add('BARE', color=4, linetype='TWODASH')
d.styles.add('NOFONT', font='simplex.shx')
b = d.blocks.new('ODD')
b.add_line((0, 0), (1, 0), dxfattribs={'layer': 'BARE', 'linetype': 'TWODASH'})
b.add_text('t', dxfattribs={'style': 'NOFONT'})
d.blocks.new('GHOSTLY').add_line((0, 0), (1, 0), dxfattribs={'layer': 'GHOST'})
d.saveas(folder + '/odd.dxf')
text = open(folder + '/odd.dxf').read()
text = text.replace('TWODASH\n 70\n0\n  3\nx\n 72\n65\n 73\n4\n', 'TWODASH\n 70\n0\n  3\nx\n 72\n65\n 73\n9\n')
text = text.replace('BARE\n 70\n0\n 62\n4\n  6\nTWODASH\n', 'BARE\n')
text = re.sub(r'(NOFONT\n(?:.*\n)*?)  3\nsimplex.shx\n', r'\1', text, count=1)
open(folder + '/odd.dxf', 'w').write(text)

# anon.dxf: a block holding a dimension, whose picture is an anonymous block.
d = ezdxf.new('R2000', setup=True)
b = d.blocks.new('DIMS')
b.add_linear_dim(base=(0, 3), p1=(0, 0), p2=(4, 0)).render()
d.modelspace().add_blockref('DIMS', (0, 0))
d.saveas(folder + '/anon.dxf')

# shape.dxf: a shape in a block, its shape file loaded as a style.
d = ezdxf.new('R2000')
d.styles.new('', dxfattribs={'font': 'ltypeshp.shx', 'flags': 1})
d.blocks.new('SHP').add_shape('TRACK1', (1, 1), size=2)
d.saveas(folder + '/shape.dxf')

# unnamed.dxf: entities another program may leave without the name the
# definer looks up: an INSERT without its block (NOINS), a DIMENSION without
# its picture (NODIM), a SHAPE without its shape (NOSHAPE), a TEXT whose
# style begins with "*" like a shape file's record (STARSTYLE), an INSERT of
# an xref whose file name the XREF command cannot take (XREFHOLDER), a
# POLYLINE whose SEQEND is missing before a LINE (OPENPOLY); NAMED holds the
# same entities whole.
d = ezdxf.new('R2000', setup=True)
d.styles.new('', dxfattribs={'font': 'ltypeshp.shx', 'flags': 1})
d.blocks.new('ZZLEAF').add_circle((0, 0), 1)
d.styles.add('ZZSTAR', font='txt.shx')
d.add_xref_def('part,1.dxf', 'XR')
d.blocks.new('XREFHOLDER').add_blockref('XR', (0, 0))
for name in ('NAMED', 'NOINS', 'NODIM', 'NOSHAPE', 'STARSTYLE', 'OPENPOLY'):
    b = d.blocks.new(name)
    b.add_line((0, 0), (1, 1))
    if name in ('NAMED', 'NOINS'):
        b.add_blockref('ZZLEAF', (1, 1))
    if name in ('NAMED', 'NODIM'):
        b.add_linear_dim(base=(0, 3), p1=(0, 0), p2=(4, 0)).render()
    if name in ('NAMED', 'NOSHAPE'):
        b.add_shape('TRACK1', (1, 1), size=2)
    if name in ('NAMED', 'STARSTYLE'):
        b.add_text('t', dxfattribs={'style': 'ZZSTAR'})
    if name in ('NAMED', 'OPENPOLY'):
        b.add_polyline2d([(0, 0), (1, 1), (2, 0)])
        b.add_line((5, 5), (6, 6))
d.saveas(folder + '/unnamed.dxf')
text = open(folder + '/unnamed.dxf').read()
entity = r'(\n  0\n%s\n(?:(?!  0\n).*\n)*?)  2\n%s\n'
parts = re.split(r'(?=\n  0\nBLOCK\n)', text)
for i, part in enumerate(parts):
    if '\nNOINS\n' in part:
        part = re.sub(entity % ('INSERT', 'ZZLEAF'), r'\1', part)
    if '\nNODIM\n' in part:
        part = re.sub(entity % ('DIMENSION', r'\*D\d+'), r'\1', part)
    if '\nNOSHAPE\n' in part:
        part = re.sub(entity % ('SHAPE', 'TRACK1'), r'\1', part)
    if '\nOPENPOLY\n' in part:
        part = re.sub(r'\n  0\nSEQEND\n(?:(?!  0\n).*\n)*', '\n', part)
    if '\nSTARSTYLE\n' in part:
        part = part.replace('\n  7\nZZSTAR\n', '\n  7\n*ZZSTAR\n')
    parts[i] = part
open(folder + '/unnamed.dxf', 'w').write(''.join(parts))
