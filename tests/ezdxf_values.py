"""What the tests' comparisons of drawings through ezdxf share: values that
agree within a tolerance, an entity's attributes as a file states them, and
an attribute's value with the DXF default for one a file leaves out.
Standard library and ezdxf only; imported by the comparison scripts."""
import math


def close(a, b, tol=1e-9):
    """Equal, reals within tol (relative, absolute below 1), also inside
    vectors, sequences and dictionaries."""
    if a is None or b is None:
        return a is None and b is None
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return math.isclose(a, b, rel_tol=tol, abs_tol=tol)
    if hasattr(a, 'x') and hasattr(b, 'x'):
        return all(close(x, y, tol) for x, y in zip(a, b))
    if isinstance(a, (tuple, list)) and isinstance(b, (tuple, list)):
        return len(a) == len(b) and all(close(x, y, tol) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(close(a[k], b[k], tol) for k in a)
    return a == b


def attribs(e, skip):
    """The entity's attributes without those in skip; anonymous block names
    made alike (they are compared by content), and no alignment point for a
    left-aligned text, which has none of its own."""
    d = {k: v for k, v in e.dxf.all_existing_dxf_attribs().items() if k not in skip}
    for k in ('name', 'geometry'):
        if isinstance(d.get(k), str) and d[k].startswith('*') and e.dxftype() in ('INSERT', 'DIMENSION'):
            d[k] = '*anonymous'
    if e.dxftype() in ('TEXT', 'ATTDEF', 'ATTRIB') and not e.dxf.get('halign', 0) and not e.dxf.get('valign', 0):
        d.pop('align_point', None)
    return d


def value(e, d, k):
    """Attribute k of e as d (its attribs) holds it, or its DXF default when
    the file leaves it out; an array count of 0 is the single insertion 1."""
    if k in ('row_count', 'column_count') and d.get(k) == 0:
        return 1
    if k in d:
        return d[k]
    try:
        return e.dxf.get_default(k)
    except Exception:
        return None
