# Compares drawings that went through a library with the drawings they came
# from, through ezdxf, and sorts what differs into classes.
#   compare_corpus.py LIST LOG
# LIST has one line per drawing: index, original file, drawing defined back
# (tab-separated). LOG is the console's output, in which the round trip of
# drawing i lies between the lines "START i" and "DONE i".
# Compared: the original's model space with the block named after the file
# (vekdwgdef), every named block of the original with the block of that name,
# the blocks they insert (anonymous ones by content), and the layers,
# linetypes and text styles their entities use.
# Prints a table of difference classes (count, first drawing, an example) and
# exits 1 when a class is not among the known ones below.
import collections, os, re, sys
import ezdxf
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import ezdxf_values

# What a library does not keep, by its format's rules or by design; each
# class with the reason (the README's section on what a library keeps).
KNOWN = {
    'attribute POINT.linetype': 'group 6 of a POINT is never stored',
    'attribute VERTEX.linetype': 'group 6 of a VERTEX is never stored',
    'attribute DIMENSION.dimstyle': 'group 3 of a DIMENSION is never stored',
    'refused WIPEOUT': 'refers to objects a library cannot store',
    'refused IMAGE': 'refers to objects a library cannot store',
    'refused MULTILEADER': 'refers to objects a library cannot store',
    'refused MESH': 'refers to objects a library cannot store',
    'refused ACAD_TABLE': 'refers to objects a library cannot store',
    'refused ARC_DIMENSION': 'refers to objects a library cannot store',
    'receiving drawing\'s entry kept': 'a table entry the drawing already has is never changed',
    'layer linetype BYLAYER or BYBLOCK': 'a layer cannot draw by layer or block: made CONTINUOUS, which looks the same',
    'name repaired by the host': 'a name no drawing can hold ("?" and the like) is repaired as the file is read',
    'style font not found': 'the font is not on the search path: STANDARD\'s font is used, with a note',
}

# The entries every new drawing has: a library's entry of such a name is
# left out when it is defined.
RECEIVING = {'layers': ('0',), 'linetypes': ('CONTINUOUS',), 'styles': ('STANDARD',)}

# Attributes that name a table entry or a block.
NAMES = {'layer', 'linetype', 'style', 'name'}


def repaired(name):
    """A name as the host repairs one that a drawing cannot hold."""
    return ''.join('_' if ord(c) < 32 or c in '<>/\\":;?*|,=`' else c for c in name) or '_'


TOL = 1e-9
SKIP = {'handle', 'owner', 'reactors'}


def close(a, b):
    return ezdxf_values.close(a, b, TOL)


def attribs(e):
    return ezdxf_values.attribs(e, SKIP)


value = ezdxf_values.value


def xdata(e):
    out = {}
    if e.xdata:
        for app in e.xdata.data:
            out[app.upper()] = [(t.code, t.value) for t in e.xdata.get(app)]
    return out


class Report:
    def __init__(self):
        self.classes = collections.OrderedDict()
        self.skipped = []

    def add(self, cls, drawing, example):
        entry = self.classes.setdefault(cls, [0, drawing, example])
        entry[0] += 1


class Pair:
    def __init__(self, report, label, a, b, log):
        self.report, self.label, self.a, self.b, self.log = report, label, a, b, log
        self.seen = set()
        self.entries = set()
        self.missing_fonts = set(re.findall(r'Note: font (.*?) of style (.*?) not found; using', log))
        self.missing_fonts = {s.upper() for _, s in self.missing_fonts}

    def diff(self, cls, example):
        self.report.add(cls, self.label, example)

    def compare_entities(self, where, ea, eb):
        ta, tb = [e.dxftype() for e in ea], [e.dxftype() for e in eb]
        if ta != tb:
            gone = [t for t in ta if t not in tb]
            self.diff('entity types differ' + (' (%s lost)' % gone[0] if gone else ''), '%s: %s / %s' % (where, ta[:8], tb[:8]))
            return
        for x, y in zip(ea, eb):
            ax, ay = attribs(x), attribs(y)
            for k in sorted(set(ax) | set(ay)):
                if k == 'align_point' and ('align_point' not in ax or 'align_point' not in ay):
                    continue
                vx, vy = value(x, ax, k), value(y, ay, k)
                # A vertex's tangent counts only with flag 2 (tangent given);
                # the host states 0 for every vertex.
                if k == 'tangent' and not (x.dxf.get('flags', 0) & 2) and not vx and not vy:
                    continue
                # A null pointer says what no pointer says.
                if k.endswith('_handle') and vx in (None, '0') and vy in (None, '0'):
                    continue
                if k in NAMES and isinstance(vx, str) and vx != vy and repaired(vx) == vy:
                    self.diff('name repaired by the host', '%s: %r / %r' % (where, vx, vy))
                    continue
                if not close(vx, vy):
                    self.diff('attribute %s.%s' % (x.dxftype(), k), '%s: %r / %r' % (where, vx, vy))
            if not close(xdata(x), xdata(y)):
                self.diff('extended data %s' % x.dxftype(), where)
            for attr, table in (('layer', 'layers'), ('linetype', 'linetypes'), ('style', 'styles')):
                if x.dxf.hasattr(attr):
                    self.compare_entry(table, x.dxf.get(attr))
            if x.dxftype() == 'INSERT':
                self.compare_block(x.dxf.name, y.dxf.name)
                self.compare_entities(where + ' attributes', list(x.attribs), list(y.attribs))
            if x.dxftype() == 'POLYLINE':
                self.compare_entities(where + ' vertices', list(x.vertices), list(y.vertices))
            if x.dxftype() == 'DIMENSION' and x.dxf.hasattr('geometry') and y.dxf.hasattr('geometry'):
                self.compare_block(x.dxf.geometry, y.dxf.geometry)

    def compare_block(self, na, nb):
        if (na.upper(), nb.upper()) in self.seen:
            return
        self.seen.add((na.upper(), nb.upper()))
        ba, bb = self.a.blocks.get(na), self.b.blocks.get(nb)
        if ba is None:
            return
        if bb is None:
            self.missing_block(nb, 'block ' + nb)
            return
        self.compare_entities('block ' + na, list(ba), list(bb))

    def missing_block(self, name, where):
        # Refused itself, or for a block nested in it.
        refused = re.findall(r'Block (.+?) cannot be stored: an? (\S+) entity', self.log)
        own = [r for r in refused if r[0] == name.upper()]
        if own or refused:
            block, type = (own or refused)[0]
            self.diff('refused %s' % type, '%s (%s)' % (where, block))
        else:
            self.diff('block missing', where)

    def compare_entry(self, table, name):
        if (table, name.upper()) in self.entries:
            return
        self.entries.add((table, name.upper()))
        if name.upper() in ('BYLAYER', 'BYBLOCK'):
            return
        ta, tb = getattr(self.a, table), getattr(self.b, table)
        if not ta.has_entry(name):
            return
        a = ta.get(name)
        if not tb.has_entry(name) and tb.has_entry(repaired(name)):
            name = repaired(name)
        if not tb.has_entry(name):
            self.diff('%s entry missing' % table, name)
            return
        b = tb.get(name)
        if name.upper() in RECEIVING.get(table, ()):
            if not self.same_entry(table, a, b):
                self.diff('receiving drawing\'s entry kept', '%s %s' % (table, name))
            return
        for k, va, vb in self.entry_values(table, name, a, b):
            if not close(va, vb):
                self.diff('%s %s' % (table, k), '%s: %r / %r' % (name, va, vb))

    def same_entry(self, table, a, b):
        return all(close(va, vb) for _, va, vb in self.entry_values(table, '', a, b))

    def entry_values(self, table, name, a, b):
        if table == 'layers':
            la, lb = a.dxf.linetype.upper(), b.dxf.linetype.upper()
            if la in ('BYLAYER', 'BYBLOCK') and lb == 'CONTINUOUS':
                self.diff('layer linetype BYLAYER or BYBLOCK', name)
                la = lb
            # A library keeps a layer's colour (its sign: on or off), its
            # frozen, frozen-in-new-viewports and locked flags and its linetype.
            pairs = [('color', a.dxf.color, b.dxf.color), ('flags', a.dxf.flags & 7, b.dxf.flags & 7),
                     ('linetype', la, lb)]
        elif table == 'styles':
            if name.upper() in self.missing_fonts:
                if a.dxf.font.upper() != b.dxf.font.upper():
                    self.diff('style font not found', '%s: %s / %s' % (name, a.dxf.font, b.dxf.font))
                pairs = []
            else:
                pairs = [('font', a.dxf.font.upper(), b.dxf.font.upper())]
            pairs += [('bigfont', a.dxf.get('bigfont', '').upper(), b.dxf.get('bigfont', '').upper()),
                      ('width', a.dxf.get('width', 1.0) or 1.0, b.dxf.get('width', 1.0)),
                      ('oblique', a.dxf.get('oblique', 0.0), b.dxf.get('oblique', 0.0)),
                      ('height', a.dxf.get('height', 0.0), b.dxf.get('height', 0.0)),
                      ('generation', a.dxf.get('generation_flags', 0) & 6, b.dxf.get('generation_flags', 0) & 6)]
        else:
            pa = [t.value for t in a.pattern_tags.tags if t.code == 49]
            pb = [t.value for t in b.pattern_tags.tags if t.code == 49]
            pairs = [('pattern', pa, pb)]
        return pairs


def segments(log):
    out = {}
    for m in re.finditer(r'START (\d+)\n(.*?)\nDONE \1\b', log, re.S):
        out[m.group(1)] = m.group(2)
    return out


def read_header_closed_early(path):
    """A drawing whose HEADER section is closed once too early and goes on
    with its variables (as a widely used DXF library writes it), read with
    only that mended: the stray ENDSEC before a variable left out. (The
    repairing reader would also change what the drawing refers to.)"""
    lines = open(path, 'rb').read().split(b'\n')
    kept = []
    i = 0
    while i < len(lines):
        if (i + 2 < len(lines) and lines[i].strip() == b'0' and lines[i + 1].strip() == b'ENDSEC'
                and lines[i + 2].strip() == b'9'):
            i += 2
            continue
        kept.append(lines[i])
        i += 1
    with tempfile.NamedTemporaryFile(suffix='.dxf', delete=False) as f:
        f.write(b'\n'.join(kept))
    try:
        return ezdxf.readfile(f.name)
    finally:
        os.unlink(f.name)


def main():
    report = Report()
    log = open(sys.argv[2], encoding='utf8', errors='replace').read()
    parts = segments(log)
    drawings = 0
    for line in open(sys.argv[1], encoding='utf8'):
        index, original, written = line.rstrip('\n').split('\t')
        label = os.path.relpath(original, os.path.dirname(os.path.dirname(original)))
        try:
            try:
                a = ezdxf.readfile(original)
            except ezdxf.DXFStructureError:
                a = read_header_closed_early(original)
        except Exception as e:
            report.skipped.append('%s: %s' % (label, str(e).splitlines()[0] if str(e) else type(e).__name__))
            continue
        drawings += 1
        if index not in parts or not os.path.exists(written):
            report.add('round trip did not finish', label, '')
            continue
        b = ezdxf.readfile(written)
        pair = Pair(report, label, a, b, parts[index])
        name = os.path.splitext(os.path.basename(original))[0]
        if b.blocks.get(name) is None:
            pair.missing_block(name, 'file block ' + name)
        else:
            pair.compare_entities('file block ' + name, list(a.modelspace()), list(b.blocks.get(name)))
            pair.seen.add((name.upper(), name.upper()))
        for block in a.blocks:
            n = block.name
            if n.startswith('*') or (n.upper(), n.upper()) in pair.seen:
                continue
            pair.compare_block(n, n)
        for err in b.audit().errors:
            pair.diff('audit %s' % err.code, err.message)

    width = max([len(c) for c in report.classes] + [24])
    print('%d drawings compared' % drawings)
    for s in report.skipped:
        print('skipped (no reader takes the original): %s' % s)
    print('%-*s %7s  %-6s %s' % (width, 'difference class', 'count', 'kept', 'first drawing: example'))
    unknown = 0
    for cls, (count, drawing, example) in report.classes.items():
        kept = cls in KNOWN
        unknown += 0 if kept else 1
        print('%-*s %7d  %-6s %s: %s' % (width, cls, count, 'yes' if kept else 'NO', drawing, example[:160]))
    if not report.classes:
        print('(none)')
    print('UNKNOWN CLASSES %d' % unknown)
    sys.exit(1 if unknown else 0)


if __name__ == '__main__':
    main()
