# Writes a drawing whose blocks hold entity types of the newer releases:
# some a library keeps (WIPEOUT, MESH, ARC_DIMENSION), some it refuses
# (IMAGE, which needs its image definition; MULTILEADER, whose groups have
# no value kind), and a plain block beside them with a solid linetype of its
# own and a text style with a big font (romans.shx, bigfont.shx).
#   make_entity_kinds.py OUT.dxf
import sys
import ezdxf
from ezdxf.math import Vec2
from ezdxf.render import mleader

doc = ezdxf.new('R2018')
doc.blocks.new('WIPE').add_wipeout([(0, 0), (1, 0), (1, 1)])
image = doc.add_image_def(filename='plan.png', size_in_pixel=(10, 10))
doc.blocks.new('IMG').add_image(image, insert=(0, 0), size_in_units=(1, 1))
mesh = doc.blocks.new('MESH').add_mesh()
with mesh.edit_data() as m:
    m.vertices = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]
    m.faces = [(0, 1, 2)]
leader = doc.blocks.new('NOTE').add_multileader_mtext('Standard')
leader.set_content('note')
leader.add_leader_line(mleader.ConnectionSide.left, [Vec2(0, 0)])
leader.build(insert=Vec2(5, 5))
doc.blocks.new('ARCDIM').add_arc_dim_3p(base=(0, 2), center=(0, 0), p1=(1, 0), p2=(0, 1)).render()
# A solid line under a name of its own, and a style with a big font.
doc.linetypes.add('SOLID_ARCH', pattern=[0.0], description='solid')
doc.styles.add('ASIAN', font='romans.shx').dxf.bigfont = 'bigfont.shx'
plain = doc.blocks.new('PLAIN')
plain.add_line((0, 0), (1, 1), dxfattribs={'linetype': 'SOLID_ARCH'})
plain.add_text('label', dxfattribs={'style': 'ASIAN', 'height': 0.5})
msp = doc.modelspace()
for i, name in enumerate(['WIPE', 'MESH', 'ARCDIM', 'PLAIN']):
    msp.add_blockref(name, (3 * i, 0))
doc.saveas(sys.argv[1])
