# Reads a drawing with ezdxf and names every attribute of an entity that
# differs from ezdxf's default for it, unless its group code was given when
# the entity was made: ezdxf_defaults.py FILE.dxf GIVEN, GIVEN a Python dict
# {type: [codes]}. Prints "DEFAULTS OK" when nothing differs.
import sys, ast, ezdxf
doc = ezdxf.readfile(sys.argv[1])
given = ast.literal_eval(sys.argv[2])
bad = 0
def check(e):
    global bad
    t = e.dxftype()
    codes = set(given.get(t, []))
    seen = {}
    for c, _ in e.DXFATTRIBS.build_group_code_items():
        seen[c] = seen.get(c, 0) + 1
    for name, value in e.dxf.all_existing_dxf_attribs().items():
        attr = e.DXFATTRIBS.get(name)
        if attr is None or attr.default is None or attr.code in codes:
            continue
        # Without subclasses a code the type uses twice is read into both of
        # its attributes: not a default a release 12 file can state.
        if doc.dxfversion == 'AC1009' and seen[attr.code] > 1:
            continue
        try:
            same = value == attr.default or abs(value - attr.default) < 1e-12
        except TypeError:
            same = False
        if not same:
            print('DIFFERS', t, name, attr.code, repr(value), 'default', repr(attr.default)); bad += 1
for layout in [doc.modelspace()] + [b for b in doc.blocks if not b.name.lower().startswith('*model')]:
    for e in layout:
        check(e)
        for sub in e.attribs if e.dxftype() == 'INSERT' else e.vertices if e.dxftype() == 'POLYLINE' else []:
            check(sub)
print('DEFAULTS OK' if not bad else 'DEFAULTS BAD %d' % bad)
