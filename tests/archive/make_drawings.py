# Writes the drawings the archive tests save and reopen:
#   make_drawings.py DIR
# DIR/plan.dxf: nested blocks with attributes, layers on linetypes, a text
# style, extended data, polylines and header variables away from their
# defaults. DIR/big.dxf N: N lines and circles over a few layers.
import sys, ezdxf

def plan(path):
    d = ezdxf.new('R2000', setup=['linetypes'])
    d.layers.add('WALL', color=3, linetype='DASHED')
    d.layers.add('DOOR', color=4, linetype='CENTER')
    d.layers.add('NOTE', color=1)
    d.layers.add('UNUSED', color=5)
    d.styles.add('NOTES', font='txt').dxf.width = 0.8
    d.appids.add('ACME')
    knob = d.blocks.new('KNOB', base_point=(0, 0))
    knob.add_circle((0, 0), 0.125, dxfattribs={'layer': 'DOOR'})
    door = d.blocks.new('DOOR', base_point=(0.5, 0))
    door.add_line((0, 0), (0, 3), dxfattribs={'layer': 'DOOR'})
    door.add_arc((0, 0), 3, 0, 90, dxfattribs={'layer': 'DOOR', 'color': 2})
    door.add_blockref('KNOB', (0.25, 1.5))
    door.add_attdef('NUMBER', (0, -0.5), dxfattribs={'height': 0.25, 'style': 'NOTES', 'prompt': 'Door number'})
    msp = d.modelspace()
    for i in range(6):
        msp.add_line((i * 4.0, 0), (i * 4.0 + 3.5, 0.125 * i), dxfattribs={'layer': 'WALL'})
    msp.add_lwpolyline([(0, 5), (10, 5), (10, 12.5), (0, 12.5)], close=True, dxfattribs={'layer': 'WALL'})
    for i, at in enumerate(((2, 2), (7.5, 2), (13.25, 2))):
        ref = msp.add_blockref('DOOR', at, dxfattribs={'rotation': 90.0 * i, 'xscale': 1.0 + i / 4})
        ref.add_attrib('NUMBER', 'D%d' % (i + 1), (at[0], at[1] - 0.5), dxfattribs={'height': 0.25, 'style': 'NOTES'})
    msp.add_text('GROUND FLOOR', dxfattribs={'layer': 'NOTE', 'style': 'NOTES', 'height': 0.5, 'insert': (1, 14)})
    msp.add_circle((20, 8), 1.75, dxfattribs={'layer': 'NOTE', 'linetype': 'CENTER'}).set_xdata(
        'ACME', [(1000, 'column'), (1040, 0.3), (1070, 12), (1010, (20, 8, 0))])
    msp.add_point((21.5, 9.25), dxfattribs={'layer': 'NOTE'})
    h = d.header
    h['$LTSCALE'] = 2.5
    h['$ORTHOMODE'] = 1
    h['$FILLMODE'] = 0
    h['$ATTMODE'] = 2
    h['$DIMSCALE'] = 10.0
    h['$DIMASZ'] = 0.25
    h['$LUNITS'] = 4
    h['$LUPREC'] = 3
    h['$AUNITS'] = 1
    h['$PDMODE'] = 3
    h['$PDSIZE'] = 0.5
    h['$USERI1'] = 7
    h['$USERR1'] = 3.25
    h['$LIMMAX'] = (42.0, 29.7)
    h['$INSBASE'] = (1.0, 2.0, 0.0)
    h['$ANGBASE'] = 0.5
    h['$ANGDIR'] = 1
    h['$SURFTAB1'] = 12
    h['$SPLINESEGS'] = 16
    h['$PLINEGEN'] = 1
    h['$PSLTSCALE'] = 0
    h['$THICKNESS'] = 0.0
    d.saveas(path)

def big(path, n):
    d = ezdxf.new('R2000')
    for name, colour in (('A', 1), ('B', 2), ('C', 3)):
        d.layers.add(name, color=colour)
    msp = d.modelspace()
    for i in range(n // 2):
        x, y = (i % 300) * 2.5, (i // 300) * 2.0
        msp.add_line((x, y), (x + 2.0, y + 0.5 + (i % 7) * 0.125), dxfattribs={'layer': 'ABC'[i % 3]})
        msp.add_circle((x + 1, y + 1), 0.25 + (i % 5) * 0.0625, dxfattribs={'layer': 'ABC'[(i + 1) % 3]})
    d.saveas(path)

if __name__ == '__main__':
    out = sys.argv[1]
    plan(out + '/plan.dxf')
    if len(sys.argv) > 2:
        big(out + '/big.dxf', int(sys.argv[2]))
