# Compares what a drawing holds through ezdxf: the entities of model space
# (and, with --paper, of paper space) in order with their attributes and
# extended data, every block they insert (recursively), the layers,
# linetypes and text styles in use, and the header variables named.
#   compare_drawings.py A.dxf B.dxf [--paper] [--coded] [--vars NAME,NAME...]
# --paper also compares paper space and its viewports; --coded leaves out
# the table fields an entity-coded archive does not store (a linetype's
# description, a layer's lineweight and plot flag, a style's last height, a
# point's linetype). Table names ignore letter case (the archive keeps them
# in upper case).
# Reals agree within 1e-9 (relative, absolute below 1). Exit status 1 on any
# difference, each one printed.
import os, sys, ezdxf
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import ezdxf_values

# attribute_type is a newer attribute the host's writer gives a value of its own.
SKIP = {'handle', 'owner', 'reactors', 'dimstyle', 'paperspace', 'attribute_type'}
TOL = 1e-9

def close(a, b):
    return ezdxf_values.close(a, b, TOL)

CODED = False
NAMES = ('layer', 'linetype', 'style', 'name', 'dimstyle', 'font', 'bigfont')

def attribs(e):
    d = {k: v for k, v in e.dxf.all_existing_dxf_attribs().items() if k not in SKIP and not k.endswith('_handle')}
    for k in NAMES:
        if isinstance(d.get(k), str): d[k] = d[k].upper()
    if CODED and e.dxftype() == 'POINT':
        d.pop('linetype', None)
    # Anonymous blocks are numbered by the drawing that defines them.
    for k in ('name', 'geometry'):
        if isinstance(d.get(k), str) and d[k].startswith('*') and e.dxftype() in ('INSERT', 'DIMENSION'):
            d[k] = '*anonymous'
    if e.dxftype() in ('TEXT', 'ATTDEF', 'ATTRIB') and not e.dxf.get('halign', 0) and not e.dxf.get('valign', 0):
        d.pop('align_point', None)
    return d

def xdata(e):
    out = []
    if e.xdata:
        for app in sorted(e.xdata.data):
            out.append((app, [(t.code, t.value) for t in e.xdata.get(app)]))
    return out

def geometry(e):
    t = e.dxftype()
    if t == 'LWPOLYLINE': return [tuple(p) for p in e.get_points()]
    if t == 'POLYLINE': return [tuple(v.dxf.location) for v in e.vertices]
    if t == 'HATCH': return len(e.paths)
    if t == 'SPLINE': return [tuple(p) for p in e.control_points]
    return None

bad = 0
def report(*what):
    global bad
    bad += 1
    if bad <= 40: print(*what)

def compare_entities(where, la, lb, used, da, db):
    if len(la) != len(lb):
        report('COUNT', where, len(la), len(lb), [e.dxftype() for e in la][:20], [e.dxftype() for e in lb][:20])
    for i, (a, b) in enumerate(zip(la, lb)):
        if a.dxftype() != b.dxftype():
            report('TYPE', where, i, a.dxftype(), b.dxftype()); continue
        xa, xb = attribs(a), attribs(b)
        keys = set(xa) | set(xb)
        for k in sorted(keys):
            # An attribute one file leaves out has its DXF default.
            va = xa[k] if k in xa else a.dxf.get_default(k)
            vb = xb[k] if k in xb else b.dxf.get_default(k)
            if k in ('column_count', 'row_count'):
                va, vb = va or 1, vb or 1
            if k in NAMES:
                va, vb = [v.upper() if isinstance(v, str) else v for v in (va, vb)]
            if not close(va, vb):
                report('ATTR', where, i, a.dxftype(), k, va, vb)
        if not close(geometry(a), geometry(b)):
            report('GEOMETRY', where, i, a.dxftype())
        if a.dxftype() == 'INSERT':
            compare_entities(where + ' ATTRIBS OF ' + str(i), list(a.attribs), list(b.attribs), {}, da, db)
        if xdata(a) != xdata(b) and not close(xdata(a), xdata(b)):
            report('XDATA', where, i, a.dxftype(), xdata(a), xdata(b))
        for k in ('layer', 'linetype', 'style'):
            if a.dxf.hasattr(k): used.setdefault(k, set()).add(a.dxf.get(k).upper())
        if a.dxftype() == 'INSERT':
            used.setdefault('block', set()).add(a.dxf.name)

def blocks_of(doc, names):
    return doc.blocks.get(names) if names in doc.blocks else None

def main():
    args = sys.argv[1:]
    A, B = args[0], args[1]
    paper = '--paper' in args
    global CODED
    coded = {'description', 'lineweight', 'last_height', 'plot'} if '--coded' in args else set()
    CODED = bool(coded)
    names = []
    if '--vars' in args:
        names = [n for n in args[args.index('--vars') + 1].split(',') if n]
    da, db = ezdxf.readfile(A), ezdxf.readfile(B)
    used = {}
    compare_entities('MODEL', list(da.modelspace()), list(db.modelspace()), used, da, db)
    if paper:
        pa = [e for e in da.layouts.active_layout() if e.dxftype() != 'VIEWPORT']
        pb = [e for e in db.layouts.active_layout() if e.dxftype() != 'VIEWPORT']
        compare_entities('PAPER', pa, pb, used, da, db)
        va = [e for e in da.layouts.active_layout() if e.dxftype() == 'VIEWPORT']
        vb = [e for e in db.layouts.active_layout() if e.dxftype() == 'VIEWPORT']
        if len(va) != len(vb):
            report('VIEWPORTS', len(va), len(vb))
        for i, (a, b) in enumerate(zip(va, vb)):
            for k in ('center', 'width', 'height', 'id', 'view_center_point', 'view_height',
                      'view_direction_vector', 'view_target_point'):
                if not close(a.dxf.get(k), b.dxf.get(k)):
                    report('VIEWPORT', i, k, a.dxf.get(k), b.dxf.get(k))
    done = set()
    todo = [n for n in used.get('block', set()) if not n.startswith('*')]
    while todo:
        n = todo.pop()
        if n in done: continue
        done.add(n)
        ba, bb = da.blocks.get(n), db.blocks.get(n)
        if ba is None or bb is None:
            report('BLOCK MISSING', n, ba is None, bb is None); continue
        inner = {}
        compare_entities('BLOCK ' + n, list(ba), list(bb), inner, da, db)
        for k, v in inner.items():
            if k == 'block': todo.extend(x for x in v if not x.startswith('*'))
            else: used.setdefault(k, set()).update(v)
    for table, key in (('layers', 'layer'), ('linetypes', 'linetype'), ('styles', 'style')):
        for n in sorted(used.get(key, set())):
            if n in ('BYLAYER', 'BYBLOCK'): continue
            ta, tb = getattr(da, table), getattr(db, table)
            n = next((x.dxf.name for x in ta if x.dxf.name.upper() == n), n)
            if not ta.has_entry(n):
                continue
            if not tb.has_entry(n):
                report('TABLE MISSING', table, n); continue
            xa, xb = attribs(ta.get(n)), attribs(tb.get(n))
            for k in {'flags'} | coded:
                xa.pop(k, None); xb.pop(k, None)
            for k in sorted(set(xa) | set(xb)):
                if not close(xa.get(k), xb.get(k)):
                    report('TABLE', table, n, k, xa.get(k), xb.get(k))
    for n in names:
        va, vb = da.header.get('$' + n), db.header.get('$' + n)
        # A variable the first file leaves out has the host's default there.
        if va is None: continue
        # Table names (CLAYER, CELTYPE, TEXTSTYLE) ignore letter case.
        if isinstance(va, str) and isinstance(vb, str): va, vb = va.upper(), vb.upper()
        if not close(va, vb):
            report('VAR', n, va, vb)
    print('BAD', bad)
    sys.exit(1 if bad else 0)

main()
