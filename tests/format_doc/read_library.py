#!/usr/bin/python3
"""Reads a .VEK file with nothing but docs/format.md to go on.

Prints the signature, the directory, the settings, every block record of
the block index with the facts its record and dependency record give, the
table entries (layers, linetypes, text styles), and for each payload its
chunk framing. Stored chunks are shown as such; coded chunks are left
coded, since the coder's pre-trained model counts live in the code only.

    read_library.py LIB.VEK           everything, readable
    read_library.py --blocks LIB.VEK  one line a listed block: name, record
                                      offset, payload length (tab-separated)

The second form is what check_reader.py compares with vektool.
"""
import struct
import sys

SIGNATURE_TEXT = b"Vekmar Symbol Library Format"
DIRECTORY_AT = 34
RECORDS_AT = 69
LETTERS = "BLTSDIM"

RT_LINETYPE, RT_LAYER, RT_STYLE, RT_BLOCK, RT_DEPEND, RT_SETTING = 4, 5, 6, 9, 17, 19
TABLE_NAMES = {RT_LINETYPE: "linetype", RT_LAYER: "layer", RT_STYLE: "style"}

ATTR_PASSWORD = 0x01
ATTR_DELETED = 0x02

KINDS = {0: "symbol library", 1: "compressed drawing", 2: "file archive"}
# The settings a reader needs: one byte each, in these ranges.
SETTING_RANGES = (("RBUF", 3, 231), ("C", 0, 2), ("FR", 0, 8), ("R", 1, 3), ("L", 0, 2))


class Damage(Exception):
    pass


class Reader:
    """A cursor over the file's bytes; every read is bounds-checked."""

    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise Damage("read of %d bytes at %d passes the end (%d)" % (n, self.pos, len(self.data)))
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def f64(self):
        return struct.unpack("<d", self.take(8))[0]

    def name(self):
        n = self.u8()
        if n > 127:
            raise Damage("counted name of length %d at %d" % (n, self.pos - 1))
        return self.take(n).decode("latin-1")


def name_hash(name):
    h = 0xACAD
    for b in name.encode("latin-1"):
        if b >= 0x80:
            b |= 0xFF00  # signed byte, extended to 16 bits
        h ^= b
        h = ((h << 1) | (h >> 15)) & 0xFFFF
    return h


assert name_hash("A") == 0x59D9


def dos_date(stamp):
    date, time = stamp >> 16, stamp & 0xFFFF
    return "%04d-%02d-%02d %02d:%02d:%02d" % (
        1980 + (date >> 9), (date >> 5) & 15, date & 31,
        time >> 11, (time >> 5) & 63, (time & 31) * 2)


class Library:
    def __init__(self, data):
        self.data = data
        self.read_signature()
        self.read_directory()
        self.settings = self.read_settings()
        for name, lo, hi in SETTING_RANGES:
            v = self.setting(name)
            if v is not None and (len(v) != 1 or not lo <= v[0] <= hi):
                raise Damage("setting %s is %s" % (name, v.hex(" ") or "empty"))
        self.kind = self.setting_number("L", 0)

    # -- section 1: signature and directory --------------------------------

    def read_signature(self):
        d = self.data
        if len(d) < RECORDS_AT:
            raise Damage("shorter than signature and directory")
        if d[0:3] != b"VEK":
            raise Damage("not a .VEK signature")
        # The title and its end byte are written, never checked.
        self.title_as_written = d[5:33] == SIGNATURE_TEXT and d[33] == 0x1A
        digits = d[3:5]
        if not digits.isdigit():
            raise Damage("version %r" % digits)
        self.version = int(digits)
        if self.version < 20 or self.version >= 50:
            raise Damage("version %d is not readable" % self.version)

    def read_directory(self):
        r = Reader(self.data, DIRECTORY_AT)
        self.heads = {}
        self.letters = []
        for i in range(7):
            letter = chr(r.u8())
            self.letters.append(letter)
            self.heads[LETTERS[i]] = r.u32()
        for i in (0, 1, 4):
            if self.letters[i] != LETTERS[i]:
                raise Damage("directory entry %d is %r, not %r" % (i, self.letters[i], LETTERS[i]))

    def check_link(self, link, before):
        """A link is 0 or lies in the record area (and before `before`)."""
        if link == 0:
            return
        if link < RECORDS_AT or link >= len(self.data) or (before is not None and link >= before):
            raise Damage("link %d from %s" % (link, before))

    def chain(self, head, expect):
        """Walks a table's chain from its head, newest first."""
        at, before = head, None
        while at:
            self.check_link(at, before)
            rec = self.record(at, expect)
            yield rec
            at, before = rec["next"], at

    def record(self, at, expect=None):
        r = Reader(self.data, at)
        rtype = r.u8()
        if expect is not None and rtype != expect:
            raise Damage("record at %d has type %d, %d expected" % (at, rtype, expect))
        rec = {"at": at, "type": rtype}
        if rtype == RT_DEPEND:
            self.read_dependency(r, rec)
        elif rtype == RT_SETTING:
            rec["name"] = r.name()
            rec["next"] = r.u32()
            rec["value"] = r.take(r.u8())
            if not rec["value"]:
                # A setting without a value carries a payload instead (the
                # saved state of a compressed drawing).
                rec["payload"] = read_payload(r)
        elif rtype in TABLE_NAMES:
            rec["name"] = r.name()
            rec["next"] = r.u32()
            body = r.take(r.u32())
            rec["body"] = self.table_body(rtype, body)
        elif rtype == RT_BLOCK:
            self.read_block(r, rec)
        else:
            raise Damage("no record type %d at %d" % (rtype, at))
        rec["end"] = r.pos
        return rec

    # -- settings -----------------------------------------------------------

    def read_settings(self):
        return list(self.chain(self.heads["M"], RT_SETTING))

    def setting(self, name):
        for s in self.settings:  # newest first
            if s["name"] == name:
                return s["value"]
        return None

    def setting_number(self, name, missing):
        v = self.setting(name)
        if v is None:
            return missing
        return setting_value(v)

    # -- table entries ------------------------------------------------------

    def table_body(self, rtype, body):
        r = Reader(body)
        out = {"name": r.name()}
        if rtype == RT_LAYER:
            out["colour"] = r.u16()
            out["flags"] = r.u8()
            out["linetype"] = r.name()
        elif rtype == RT_LINETYPE:
            n = r.u16()
            out["dashes"] = [r.f64() for _ in range(n)]
        elif rtype == RT_STYLE:
            out["height"] = r.f64()
            out["width"] = r.f64()
            out["oblique"] = r.f64()
            out["generation"] = r.u16()
            out["flags"] = r.u16()
            out["font"] = r.name()
            out["bigfont"] = r.name()
        if r.pos != len(body):
            out["trailing"] = len(body) - r.pos
        return out

    # -- dependency records -------------------------------------------------

    def read_dependency(self, r, rec):
        count = r.u16()
        rec["next"] = r.u32()
        entries = []
        for _ in range(count):
            e = {"type": r.u8()}
            if e["type"] > 21:
                raise Damage("dependency entry type %d" % e["type"])
            e["name"] = r.name()
            if self.kind in (1, 2):
                e["position"] = r.u32()
                n = r.u8()
                e["children"] = None if n == 255 else [r.name() for _ in range(n)]
            entries.append(e)
        rec["entries"] = entries

    # -- block records ------------------------------------------------------

    def read_block(self, r, rec):
        rec["name"] = r.name()
        rec["attributes"] = r.u8() if self.version >= 30 else 0
        rec["higher"] = r.u32()
        rec["lower"] = r.u32()
        rec["same"] = r.u32()
        rec["next"] = r.u32()  # indexLink
        rec["dependency"] = r.u32()
        for k in ("next", "dependency"):
            self.check_link(rec[k], rec["at"])
        for k in ("higher", "lower", "same"):
            self.check_link(rec[k], None)
        if rec["attributes"] & ATTR_PASSWORD:
            rec["password"] = r.u16()
        if self.kind in (0, 1):
            rec["prototype"] = r.u32()
            self.check_link(rec["prototype"], rec["at"])
        else:
            rec["entry_date"] = r.u32()
            rec["original_size"] = r.u32()
            rec["stored_size"] = r.u32()
        rec["payload_at"] = r.pos
        rec["payload"] = read_payload(r)

    def records(self):
        """Every record of the file in the order it was appended."""
        at, out = RECORDS_AT, []
        while at < len(self.data):
            rec = self.record(at)
            out.append(rec)
            at = rec["end"]
        return out

    def index(self):
        """Every block record ever written, newest first."""
        return list(self.chain(self.heads["I"], RT_BLOCK))

    def tree(self):
        """Every block hung in the search tree, deleted ones included."""
        out, stack, seen = [], [self.heads["B"]], set()
        while stack:
            at = stack.pop()
            if not at:
                continue
            if at in seen:
                raise Damage("block tree loops at %d" % at)
            seen.add(at)
            self.check_link(at, None)
            rec = self.record(at, RT_BLOCK)
            out.append(rec)
            stack += [rec["higher"], rec["lower"], rec["same"]]
        return out

    def check_tree(self):
        """Every block hangs where its hash says."""
        problems, stack = [], [(self.heads["B"], -1, 0x10000)]
        while stack:
            at, lo, hi = stack.pop()
            if not at:
                continue
            rec = self.record(at, RT_BLOCK)
            h = name_hash(rec["name"])
            if not lo < h < hi:
                problems.append("%s (hash %04X) outside (%X, %X)" % (rec["name"], h, lo, hi))
            stack += [(rec["higher"], h, hi), (rec["lower"], lo, h)]
            # Equal hashes chain through sameHashLink.
            same = rec["same"]
            while same:
                other = self.record(same, RT_BLOCK)
                if name_hash(other["name"]) != h:
                    problems.append("%s on the same-hash chain of %04X" % (other["name"], h))
                same = other["same"]
        return problems


def setting_value(v):
    """A setting's value: its one byte (a longer value shown as hex)."""
    return v[0] if len(v) == 1 else v.hex(" ")


def coding_limits(lib):
    """The cache sizes and code ranges the settings give the entity stream."""
    n = lib.setting_number("RBUF", 50)
    has_c = lib.setting("C") is not None
    dxfbuf = lib.setting_number("R", 1)
    if has_c:
        history = 127 if n >= 128 else 2 * (n // 3)
        history = min(history, {1: 127, 2: 63, 3: 31}[dxfbuf])
        points = 127 if n >= 128 else n // 3
        strings = 127 if n >= 128 else 25
        return {"reals": n, "point_base": 1, "points": points, "history_base": 1,
                "history": history, "strings": strings, "patterns": (1 << dxfbuf) - 2}
    return {"reals": n, "point_base": 25, "points": 15, "history_base": 25,
            "history": 60, "strings": 25, "patterns": (1 << dxfbuf) - 2}


class Undecodable(Exception):
    pass


class StreamStart:
    """The block header at the start of an entity stream (section 4)."""

    def __init__(self, data, limits, quant):
        self.r = Reader(data)
        self.limits = limits
        self.quant = quant
        self.reals = []
        self.points = []

    def real(self):
        r = self.r
        t = r.u8()
        if t == 0:
            v = r.f64()
        elif t == 1:
            v = 0.0
        elif t == 2:
            v = float(struct.unpack("<b", r.take(1))[0])
        elif t == 3:
            v = float(struct.unpack("<h", r.take(2))[0])
        elif t == 4:
            v = struct.unpack("<h", r.take(2))[0] / 256.0
        elif t == 5:
            b = r.take(3)
            v = int.from_bytes(b, "little", signed=True) / 256.0
        elif t == 8:
            v = struct.unpack("<f", r.take(4))[0]
        elif 9 <= t <= 24 and self.quant is not None:
            k = t + self.quant - 9
            u = int.from_bytes(r.take((k - 1) // 8 + 1 if k >= 1 else 0), "little") & ((1 << k) - 1)
            if k and not u >> (k - 1):
                u -= 1 << k  # top bit 0: a negative value
            v = u / float(1 << self.quant)
        elif 25 <= t < 25 + self.limits["reals"]:
            i = t - 25
            if i >= len(self.reals):
                raise Undecodable("real-cache entry %d not filled yet" % i)
            return self.reals[i]
        else:
            raise Undecodable("real type %d" % t)
        self.reals.append(v)
        return v

    def point(self):
        t = self.r.u8()
        base = self.limits["point_base"]
        if t == 0:
            p = (self.real(), self.real(), self.real())
        elif base <= t < base + self.limits["points"] and t < 0x80:
            if t - base >= len(self.points):
                raise Undecodable("point-cache entry %d not filled yet" % (t - base))
            return self.points[t - base]
        elif t & 0x80 and t & 0x1F == 31:  # no type pattern: each a real
            prev = self.points[-1] if self.points else (0.0, 0.0, 0.0)
            repeat = t & 0x60  # 0x20: x and z repeat, 0x40: y and z, 0x60: z
            x = prev[0] if repeat == 0x20 else self.real()
            y = prev[1] if repeat in (0x20, 0x40) else self.real()
            z = prev[2] if repeat else self.real()
            p = (x, y, z)
        else:
            raise Undecodable("point byte %02X" % t)
        self.points.append(p)
        return p

    def header(self):
        flags = self.r.u8()
        base = self.point()
        xref = self.r.take(self.r.u8()).decode("latin-1")
        return flags, base, xref


def block_header(lib, rec):
    """The block header of a block whose first chunk is stored, or why not."""
    if lib.kind != 0:
        return None, "payload is not a block's entity stream"
    if rec.get("prototype"):
        return None, "coded against a prototype"
    chunks = rec["payload"]["chunks"]
    if not chunks:
        return None, "empty payload"
    if not chunks[0]["stored"]:
        return None, "first chunk coded (coder type %d)" % chunks[0]["bits"]
    try:
        return StreamStart(chunks[0]["data"], coding_limits(lib), lib.setting_number("FR", None)).header(), None
    except (Undecodable, Damage) as e:
        return None, str(e)


def number(v):
    return "%d" % v if v == int(v) else repr(v)


# -- section 2: payload framing -------------------------------------------

CHUNK = 48000


def read_payload(r):
    """The framing of a compressed payload: its chunks and what each holds."""
    start = r.pos
    length = r.u32()
    end = r.pos + length
    chunks, plain = [], 0
    while r.pos < end:
        at = r.pos
        p = r.u16()
        c = r.u16()
        data = r.take(c)
        chunks.append({"at": at, "plain": p, "coded": c, "stored": p == c,
                       "bits": data[0] & 7 if data and p != c else None,
                       "data": data if p == c else None})
        plain += p
    if r.pos != end:
        raise Damage("payload at %d: chunks pass its length" % start)
    for i, ch in enumerate(chunks[:-1]):
        if ch["plain"] != CHUNK:
            raise Damage("payload at %d: chunk %d stands for %d bytes" % (start, i, ch["plain"]))
    return {"length": length, "stored_bytes": 4 + length, "plain": plain, "chunks": chunks}


# -- printing ---------------------------------------------------------------

RECORD_NAMES = {RT_LINETYPE: "linetype", RT_LAYER: "layer", RT_STYLE: "style", RT_BLOCK: "block",
                RT_DEPEND: "dependencies", RT_SETTING: "setting"}
DEP_TYPES = {RT_LINETYPE: "linetype", RT_LAYER: "layer", RT_STYLE: "style", RT_BLOCK: "block",
             20: "application"}


def listed(lib):
    """The live blocks a listing names: the index without dead records,
    empty or anonymous names and the plug-in's own."""
    out = []
    for rec in lib.index():
        name = rec["name"]
        if rec["attributes"] & ATTR_DELETED or not name or name[0] == "*" or name.startswith("_VEKMAR"):
            continue
        out.append(rec)
    return sorted(out, key=lambda r: r["name"].encode("latin-1"))


def show(lib, out):
    p = lambda *a: print(*a, file=out)
    p("signature: VEK, format version %d%s, %d bytes" % (
        lib.version, "" if lib.title_as_written else " (another title)", len(lib.data)))
    p("directory: " + " ".join("%s=%d" % (l, lib.heads[LETTERS[i]]) for i, l in enumerate(lib.letters)))
    p("library kind: %d (%s)" % (lib.kind, KINDS[lib.kind]))
    p("settings (oldest first):")
    for st in reversed(lib.settings):
        if "payload" in st:
            p("  %-10s payload of %d bytes" % (st["name"], st["payload"]["length"]))
        else:
            p("  %-10s %s" % (st["name"], setting_value(st["value"])))
    p("coding limits: " + ", ".join("%s %d" % kv for kv in coding_limits(lib).items()))

    records = lib.records()
    counts = {}
    for rec in records:
        counts[rec["type"]] = counts.get(rec["type"], 0) + 1
    p("records: %d, every byte accounted for (%s)" % (
        len(records), ", ".join("%d %s" % (n, RECORD_NAMES[t]) for t, n in sorted(counts.items()))))

    for rtype, letter in ((RT_LAYER, "L"), (RT_LINETYPE, "T"), (RT_STYLE, "S")):
        entries = list(lib.chain(lib.heads[letter], rtype))
        p("%ss: %d" % (TABLE_NAMES[rtype], len(entries)))
        for e in reversed(entries):
            fields = {k: v for k, v in e["body"].items() if k != "name"}
            p("  %-24s %s" % (e["name"], format_fields(fields)))

    # A replaced record leaves the tree; a deleted one keeps its place in it.
    in_tree = {rec["at"] for rec in lib.tree()}
    index = lib.index()
    for rec in index:
        dead = rec["attributes"] & ATTR_DELETED
        rec["state"] = ("deleted" if dead else "live") if rec["at"] in in_tree else "replaced"
    p("block records: %d, %d live" % (len(index), sum(r["state"] == "live" for r in index)))
    for rec in reversed(index):
        show_block(lib, rec, p)
    problems = lib.check_tree()
    p("block tree: " + ("every block under its hash" if not problems else "; ".join(problems)))


def show_block(lib, rec, p):
    pl = rec["payload"]
    p("  %s [%s]" % (rec["name"], rec["state"]))
    p("    at %d, hash %04X, attributes %d; higher %d lower %d same %d index %d" % (
        rec["at"], name_hash(rec["name"]), rec["attributes"],
        rec["higher"], rec["lower"], rec["same"], rec["next"]))
    if "password" in rec:
        p("    password hash %04X" % rec["password"])
    if "prototype" in rec:
        if rec["prototype"]:
            p("    prototype %s at %d" % (lib.record(rec["prototype"], RT_BLOCK)["name"], rec["prototype"]))
    else:
        p("    entry date %s, original size %d, stored size %d" % (
            dos_date(rec["entry_date"]), rec["original_size"], rec["stored_size"]))
    chunks = ", ".join("%d %s" % (c["plain"], "stored" if c["stored"] else "coded in %d" % c["coded"])
                       for c in pl["chunks"])
    p("    payload at %d: length %d, %d plain bytes in chunks of %s" % (
        rec["payload_at"], pl["length"], pl["plain"], chunks or "none"))
    header, why = block_header(lib, rec)
    if header:
        flags, base, xref = header
        p("    header: flags %d base (%s) xref \"%s\"" % (flags, " ".join(number(v) for v in base), xref))
    else:
        p("    header not decoded: %s" % why)
    if rec["dependency"]:
        dep = lib.record(rec["dependency"], RT_DEPEND)
        p("    needs (dependency record at %d):" % rec["dependency"])
        for e in dep["entries"]:
            line = "      %-11s %s" % (DEP_TYPES.get(e["type"], "type %d" % e["type"]), e["name"])
            if "position" in e:
                line += " @%d" % e["position"]
                if e["children"] is not None:
                    line += " children: " + ", ".join(e["children"])
            p(line)


def format_fields(d):
    parts = []
    for k, v in d.items():
        if isinstance(v, float):
            v = number(v)
        elif isinstance(v, list):
            v = "[" + " ".join(number(x) for x in v) + "]"
        elif isinstance(v, str):
            v = '"%s"' % v
        parts.append("%s %s" % (k, v))
    return ", ".join(parts)


def main(argv):
    blocks_only = False
    if argv and argv[0] == "--blocks":
        blocks_only, argv = True, argv[1:]
    if len(argv) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[0], "rb") as f:
        data = f.read()
    try:
        lib = Library(data)
        if blocks_only:
            for rec in listed(lib):
                print("%s\t%d\t%d" % (rec["name"], rec["at"], rec["payload"]["length"]))
        else:
            show(lib, sys.stdout)
    except Damage as e:
        print("%s: damaged: %s" % (argv[0], e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
