# Writes a drawing with most entity kinds, tables and extended data, as
# another program would: ezdxf_make.py RELEASE OUT.dxf (R12, R2000, R2018).
import ezdxf, sys
ver = sys.argv[1]; out = sys.argv[2]
d = ezdxf.new(ver, setup=True)
msp = d.modelspace()
d.layers.add('WALLS', color=3, linetype='DASHED')
d.layers.add('Türen', color=1)
d.appids.add('VEKTEST')
d.styles.add('ROMANS', font='romans.shx')
b = d.blocks.new('DOOR', base_point=(1, 2))
b.add_line((0, 0), (1, 1), dxfattribs={'layer': 'WALLS'})
b.add_circle((0, 0), 0.5)
b.add_attdef('TAG1', (0, 0), dxfattribs={'prompt': 'Value?', 'height': 0.25})
if ver != 'R12':
    # Centred, with its position locked (release 2010 and later).
    b.add_attdef('TAG2', (0, 1), dxfattribs={'prompt': 'Where?', 'height': 0.2, 'lock_position': 1 if ver == 'R2018' else 0}).set_placement((1, 1), align=ezdxf.enums.TextEntityAlignment.MIDDLE_CENTER)
n = d.blocks.new('NEST')
n.add_blockref('DOOR', (5, 5))
msp.add_line((0, 0), (10, 5), dxfattribs={'layer': 'WALLS', 'color': 5}).set_xdata('VEKTEST', [(1000, 'hello'), (1040, 2.5), (1070, 7), (1010, (1, 2, 3))])
msp.add_circle((3, 3), 2.25)
msp.add_arc((1, 1), 3, 10, 120)
msp.add_text('Größe', dxfattribs={'height': 0.5, 'style': 'ROMANS', 'rotation': 30}).set_placement((2, 2))
msp.add_point((7, 7))
msp.add_solid([(0, 0), (1, 0), (0, 1), (1, 1)])
msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 1), (0, 1, 0)])
if ver != 'R12':
    msp.add_lwpolyline([(0, 0, 0.1, 0.2, 0.5), (5, 0), (5, 5)], format='xyseb', close=True)
    msp.add_ellipse((0, 0), major_axis=(3, 1), ratio=0.5)
    msp.add_mtext('Line one\\PLine two', dxfattribs={'char_height': 0.3})
    msp.add_spline([(0, 0), (1, 2), (3, 1), (4, 4)])
    h = msp.add_hatch(color=2)
    h.paths.add_polyline_path([(0, 0), (2, 0), (2, 2)], is_closed=True)
    msp.add_xline((0, 0), (1, 1))
    dim = msp.add_linear_dim(base=(0, 3), p1=(0, 0), p2=(4, 0)); dim.render()
    msp.add_mesh().vertices = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]  # a type the host does not know
msp.add_polyline2d([(0, 0), (1, 1), (2, 0)])
msp.add_polyline3d([(0, 0, 0), (1, 1, 1), (2, 0, 2)])
ins = msp.add_blockref('DOOR', (4, 4), dxfattribs={'xscale': 2, 'rotation': 45})
ins.add_attrib('TAG1', 'A-12', (4, 4))
if ver != 'R12':
    ins.add_attrib('TAG2', 'B', (5, 5), dxfattribs={'lock_position': 1 if ver == 'R2018' else 0}).set_placement((5, 5), align=ezdxf.enums.TextEntityAlignment.MIDDLE_CENTER)
msp.add_blockref('NEST', (8, 8))
psp = d.layout('Layout1')
psp.add_line((0, 0), (1, 1))
d.saveas(out)
