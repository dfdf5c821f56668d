#!/usr/bin/python3
"""An independent reader of .VEK library files, written from the file layout
alone, to check what the block writer produces.

It parses the file byte by byte (signature, directory, every record type),
walks the block tree, the block index and the table chains, checks the
structural invariants of the layout and prints what it found.

    vek_reader.py LIB            JSON summary (default)
    vek_reader.py --facts LIB    one fact a line, for the C++ test to parse
    vek_reader.py --listed LIB   the block names a listing shows, one a line

Exit status: 0 when every invariant holds, 1 when one does not (the errors
are part of the output), 2 when the file cannot be read as a library at all.
Standard library only.
"""
import json
import struct
import sys

SIGNATURE_TEXT = b"Vekmar Symbol Library Format"
DIRECTORY_LETTERS = "BLTSDIM"
HEADER_SIZE = 34 + 35
CHUNK_SIZE = 48000
TABLE_OF_TYPE = {4: "T", 5: "L", 6: "S", 9: "B", 17: "D", 19: "M"}
CONTINUOUS_NAMES = ("CONTINUOUS", "BYBLOCK", "BYLAYER")


class NotALibrary(Exception):
    pass


class Truncated(Exception):
    pass


def name_hash(name: bytes) -> int:
    h = 0xACAD
    for b in name:
        if b == 0:
            break
        v = b | 0xFF00 if b >= 0x80 else b
        h ^= v
        h = ((h << 1) | (h >> 15)) & 0xFFFF
    return h


def text(b: bytes) -> str:
    return b.decode("latin-1")


class Cursor:
    def __init__(self, data: bytes, pos: int):
        self.data = data
        self.pos = pos

    def take(self, n: int) -> bytes:
        if n < 0 or self.pos + n > len(self.data):
            raise Truncated("read of %d bytes at %d passes the end of the file (%d bytes)"
                            % (n, self.pos, len(self.data)))
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self) -> int:
        return self.take(1)[0]

    def u16(self) -> int:
        return struct.unpack("<H", self.take(2))[0]

    def u32(self) -> int:
        return struct.unpack("<I", self.take(4))[0]

    def f64(self) -> float:
        return struct.unpack("<d", self.take(8))[0]

    def name(self) -> bytes:
        n = self.u8()
        if n > 127:
            raise Truncated("name length %d above 127 at %d" % (n, self.pos - 1))
        return self.take(n)


class Library:
    def __init__(self, data: bytes):
        self.data = data
        self.size = len(data)
        self.errors = []
        self.notes = []
        self.records = {}  # offset -> parsed record
        self.parse_header()
        self.parse_settings()
        self.walk_index()
        self.walk_tree()
        self.walk_tables()
        self.scan_linear()
        self.check_blocks()
        self.check_dependencies()
        self.check_layers()

    # -- helpers ---------------------------------------------------------
    def error(self, msg: str):
        self.errors.append(msg)

    def offset_ok(self, off: int, what: str) -> bool:
        if off < HEADER_SIZE or off >= self.size:
            self.error("%s: offset %d outside the records (69..%d)" % (what, off, self.size - 1))
            return False
        return True

    # -- signature and directory -----------------------------------------
    def parse_header(self):
        d = self.data
        if len(d) < 5 or d[:3] != b"VEK":
            raise NotALibrary("not a library: no \"VEK\" tag")
        if not (0x30 <= d[3] <= 0x39 and 0x30 <= d[4] <= 0x39):
            raise NotALibrary("version digits %r are not digits" % d[3:5])
        self.version = 10 * (d[3] - 0x30) + (d[4] - 0x30)
        if d[3] > ord("4") or self.version < 20:
            raise NotALibrary("format version %d is not readable" % self.version)
        if len(d) < HEADER_SIZE:
            raise NotALibrary("file of %d bytes is shorter than signature and directory" % len(d))
        if d[5:33] != SIGNATURE_TEXT:
            self.error("signature text is %r" % d[5:33])
        if d[33] != 0x1A:
            self.error("signature byte 33 is 0x%02X, not 0x1A" % d[33])
        self.has_attributes = self.version >= 30
        self.directory = {}
        c = Cursor(d, 34)
        for i in range(7):
            letter = chr(c.u8())
            off = c.u32()
            if letter != DIRECTORY_LETTERS[i]:
                if i in (0, 1, 4):
                    raise NotALibrary("directory entry %d holds %r, not %r" % (i, letter, DIRECTORY_LETTERS[i]))
                self.error("directory entry %d holds %r, not %r" % (i, letter, DIRECTORY_LETTERS[i]))
            self.directory[DIRECTORY_LETTERS[i]] = off
            if off != 0:
                self.offset_ok(off, "directory '%s'" % DIRECTORY_LETTERS[i])

    # -- record parsers ---------------------------------------------------
    def parse_record(self, off: int):
        """Parses the record at off; answers a dict or None after an error."""
        if off in self.records:
            return self.records[off]
        c = Cursor(self.data, off)
        try:
            t = c.u8()
            if t == 17:
                rec = self.parse_dependency(c, off)
            elif t == 9:
                rec = self.parse_block(c, off)
            elif t in (4, 5, 6):
                rec = self.parse_table_entry(c, off, t)
            elif t == 19:
                rec = self.parse_setting(c, off)
            else:
                self.error("record at %d has DJ type %d, which no table stores" % (off, t))
                return None
        except Truncated as e:
            self.error("record at %d: %s" % (off, e))
            return None
        self.records[off] = rec
        return rec

    def parse_block(self, c: Cursor, off: int):
        rec = {"type": 9, "offset": off, "name": c.name()}
        rec["attributes"] = c.u8() if self.has_attributes else 0
        rec["higher"] = c.u32()
        rec["lower"] = c.u32()
        rec["same"] = c.u32()
        rec["index"] = c.u32()
        rec["dependencies"] = c.u32()
        rec["password_hash"] = c.u16() if rec["attributes"] & 1 else None
        kind = self.settings.get("L", 0)
        if kind == 2:
            rec["entry_date"] = c.u32()
            rec["original_size"] = c.u32()
            rec["stored_size"] = c.u32()
            rec["prototype"] = 0
        else:
            rec["prototype"] = c.u32()
        rec["payload"] = self.parse_compressed(c, off)
        rec["end"] = c.pos
        return rec

    def parse_compressed(self, c: Cursor, owner: int):
        start = c.pos
        length = c.u32()
        end = c.pos + length
        if end > self.size:
            raise Truncated("payload of %d bytes at %d passes the end of the file" % (length, start))
        chunks = []
        plain_total = 0
        while c.pos < end:
            if end - c.pos < 4:
                self.error("block at %d: %d stray bytes after the last chunk header" % (owner, end - c.pos))
                c.pos = end
                break
            plain = c.u16()
            coded = c.u16()
            data_pos = c.pos
            if coded > end - c.pos:
                self.error("block at %d: chunk at %d codes %d bytes, only %d left in the payload"
                           % (owner, data_pos - 4, coded, end - c.pos))
                c.pos = end
                break
            c.pos += coded
            chunks.append({"offset": data_pos, "plain": plain, "coded": coded})
            plain_total += plain
        for i, ch in enumerate(chunks):
            last = i == len(chunks) - 1
            if ch["coded"] > ch["plain"]:
                self.error("block at %d: chunk %d has codedLength %d > plainLength %d"
                           % (owner, i, ch["coded"], ch["plain"]))
            if ch["plain"] == 0:
                self.error("block at %d: chunk %d stands for 0 bytes" % (owner, i))
            if ch["plain"] > CHUNK_SIZE or (not last and ch["plain"] != CHUNK_SIZE):
                self.error("block at %d: chunk %d has plainLength %d (every chunk but the last holds %d)"
                           % (owner, i, ch["plain"], CHUNK_SIZE))
        if sum(4 + ch["coded"] for ch in chunks) != length:
            self.error("block at %d: payloadLength %d differs from the chunks' %d bytes"
                       % (owner, length, sum(4 + ch["coded"] for ch in chunks)))
        return {"offset": start, "length": length, "plain_length": plain_total, "chunks": chunks}

    def parse_raw(self, c: Cursor):
        n = c.u32()
        pos = c.pos
        body = c.take(n)
        return pos, body

    def parse_table_entry(self, c: Cursor, off: int, t: int):
        rec = {"type": t, "offset": off, "name": c.name(), "next": c.u32()}
        pos, body = self.parse_raw(c)
        rec["end"] = c.pos
        b = Cursor(body, 0)
        where = "%s record at %d" % ({4: "linetype", 5: "layer", 6: "style"}[t], off)
        try:
            body_name = b.name()
            if body_name != rec["name"]:
                self.error("%s: body names %r, header %r" % (where, body_name, rec["name"]))
            if t == 5:
                rec["colour"] = b.u16()
                rec["flags"] = b.u8()
                rec["linetype"] = b.name()
            elif t == 4:
                n = b.u16()
                rec["dash_count"] = n
                rec["dashes"] = []
                while b.pos < len(body):
                    rec["dashes"].append(b.f64())
            else:
                rec["height"] = b.f64()
                rec["width"] = b.f64()
                rec["oblique"] = b.f64()
                rec["generation"] = b.u16()
                rec["flags"] = b.u16()
                rec["font"] = b.name()
                rec["bigfont"] = b.name()
            if b.pos != len(body):
                self.error("%s: body of %d bytes, fields end at %d" % (where, len(body), b.pos))
        except Truncated as e:
            self.error("%s: body of %d bytes is too short: %s" % (where, len(body), e))
        return rec

    def parse_dependency(self, c: Cursor, off: int):
        rec = {"type": 17, "offset": off, "count": c.u16(), "next": c.u32(), "entries": []}
        kind = self.settings.get("L", 0)
        for _ in range(rec["count"]):
            et = c.u8()
            if et > 21:
                self.error("dependency record at %d: entry DJ type %d above 21" % (off, et))
            entry = {"type": et, "name": c.name()}
            if kind != 0:
                entry["work_offset"] = c.u32()
                n = c.u8()
                entry["children"] = [] if n == 255 else [c.name() for _ in range(n)]
            rec["entries"].append(entry)
        rec["end"] = c.pos
        return rec

    def parse_setting(self, c: Cursor, off: int):
        rec = {"type": 19, "offset": off, "name": c.name(), "next": c.u32()}
        n = c.u8()
        rec["value"] = c.take(n)
        rec["end"] = c.pos
        return rec

    # -- settings (needed before blocks can be parsed) --------------------
    def parse_settings(self):
        self.settings = {}
        self.setting_chain = []
        off = self.directory["M"]
        seen = set()
        while off:
            if off in seen:
                self.error("setting chain loops at %d" % off)
                break
            if not self.offset_ok(off, "setting chain"):
                break
            seen.add(off)
            rec = self.parse_record(off)
            if rec is None or rec["type"] != 19:
                self.error("setting chain reaches a record of another type at %d" % off)
                break
            self.setting_chain.append(rec)
            if rec["next"] and rec["next"] >= off:
                self.error("setting at %d links forward to %d" % (off, rec["next"]))
            off = rec["next"]
        names = [text(r["name"]) for r in reversed(self.setting_chain)]
        for r in self.setting_chain:
            nm = text(r["name"])
            if nm.endswith("_SV"):
                continue
            if len(r["value"]) != 1:
                self.error("setting %s has count %d, not 1" % (nm, len(r["value"])))
                continue
            if nm in self.settings:
                self.error("setting %s stored twice" % nm)
            else:
                self.settings[nm] = r["value"][0]
        allowed = {"RBUF": range(10, 226), "C": range(0, 3), "FR": range(0, 9), "R": range(1, 4),
                   "L": range(0, 3)}
        for nm, v in self.settings.items():
            if nm in allowed and v not in allowed[nm]:
                self.error("setting %s has value %d" % (nm, v))
        if self.settings.get("R") == 1:
            self.error("setting R stored with value 1 (a writer leaves it out then)")
        # A created library starts with its settings, oldest first, in a fixed order.
        created = [n for n in names if not n.endswith("_SV")]
        expected = ["RBUF", "C"] + (["FR"] if "FR" in created else []) + (["R"] if "R" in created else []) + ["L"]
        if created != expected:
            self.error("settings in the order %s, expected %s" % (created, expected))
        if self.setting_chain and self.setting_chain[-1]["offset"] != HEADER_SIZE:
            self.error("first setting record at %d, not right after the directory" % self.setting_chain[-1]["offset"])
        self.kind = self.settings.get("L", 0)

    # -- block index --------------------------------------------------------
    def walk_index(self):
        self.index = []
        off = self.directory["I"]
        seen = set()
        while off:
            if off in seen:
                self.error("block index loops at %d" % off)
                break
            if not self.offset_ok(off, "block index"):
                break
            seen.add(off)
            rec = self.parse_record(off)
            if rec is None:
                break
            if rec["type"] != 9:
                self.error("block index reaches a DJ type %d record at %d" % (rec["type"], off))
                break
            self.index.append(rec)
            if rec["index"] and rec["index"] >= off:
                self.error("block %s at %d: indexLink %d is not an older record" % (text(rec["name"]), off, rec["index"]))
            off = rec["index"]
        self.index_offsets = set(r["offset"] for r in self.index)

    # -- block tree ---------------------------------------------------------
    def walk_tree(self):
        """Visits every record hanging in the tree, following all three links,
        and checks each against the hash bounds of the path that led to it."""
        self.tree = {}  # offset -> path text
        root = self.directory["B"]
        stack = [(root, None, None, None, "root")] if root else []
        while stack:
            off, lo, hi, same_hash, path = stack.pop()
            if off in self.tree:
                self.error("block tree reaches %d twice (%s and %s)" % (off, self.tree[off], path))
                continue
            if not self.offset_ok(off, "block tree (%s)" % path):
                continue
            rec = self.parse_record(off)
            if rec is None:
                continue
            if rec["type"] != 9:
                self.error("block tree reaches a DJ type %d record at %d" % (rec["type"], off))
                continue
            self.tree[off] = path
            h = name_hash(rec["name"])
            nm = text(rec["name"])
            if same_hash is not None and h != same_hash:
                self.error("block %s (hash 0x%04X) hangs on a sameHashLink of hash 0x%04X" % (nm, h, same_hash))
            if (lo is not None and h <= lo) or (hi is not None and h >= hi):
                self.error("block %s (hash 0x%04X) at %d breaks the tree order (%s)" % (nm, h, off, path))
            if same_hash is not None and (rec["higher"] or rec["lower"]):
                self.error("block %s at %d sits on a same-hash chain but has higher/lower links"
                           " that no search follows" % (nm, off))
            if rec["higher"]:
                stack.append((rec["higher"], h, hi, None, path + " >" + nm))
            if rec["lower"]:
                stack.append((rec["lower"], lo, h, None, path + " <" + nm))
            if rec["same"]:
                stack.append((rec["same"], lo, hi, h, path + " =" + nm))

    def search(self, name: bytes):
        """The tree descent a reader makes: answers the offset found or 0."""
        h = name_hash(name)
        off = self.directory["B"]
        steps = 0
        while off and steps < 100000:
            steps += 1
            rec = self.records.get(off) or self.parse_record(off)
            if rec is None or rec["type"] != 9:
                return 0
            if rec["name"] == name:
                return off
            h2 = name_hash(rec["name"])
            off = rec["same"] if h == h2 else rec["higher"] if h > h2 else rec["lower"]
        return 0

    # -- table chains -------------------------------------------------------
    def walk_chain(self, letter: str, djtype: int):
        chain = []
        off = self.directory[letter]
        seen = set()
        while off:
            if off in seen:
                self.error("chain %s loops at %d" % (letter, off))
                break
            if not self.offset_ok(off, "chain %s" % letter):
                break
            seen.add(off)
            rec = self.parse_record(off)
            if rec is None:
                break
            if rec["type"] != djtype:
                self.error("chain %s reaches a DJ type %d record at %d" % (letter, rec["type"], off))
                break
            chain.append(rec)
            if rec["next"] and rec["next"] >= off:
                self.error("chain %s: record at %d links forward to %d" % (letter, off, rec["next"]))
            off = rec["next"]
        if djtype in (4, 5, 6):
            names = [r["name"] for r in chain]
            for n in set(names):
                if names.count(n) > 1:
                    self.error("chain %s holds %s %d times" % (letter, text(n), names.count(n)))
            for r in chain:
                if r["name"] != r["name"].upper():
                    self.error("chain %s: name %s is not upper case" % (letter, text(r["name"])))
        return chain

    def walk_tables(self):
        self.layers = self.walk_chain("L", 5)
        self.linetypes = self.walk_chain("T", 4)
        self.styles = self.walk_chain("S", 6)
        self.dependency_chain = self.walk_chain("D", 17)
        self.table_names = {
            5: set(r["name"] for r in self.layers),
            4: set(r["name"] for r in self.linetypes),
            6: set(r["name"] for r in self.styles),
        }

    # -- records one after another -------------------------------------------
    def scan_linear(self):
        """Records are appended back to back: parsing them in file order must
        land exactly on the end of the file, and every chain must point at a
        record boundary."""
        self.linear = []
        off = HEADER_SIZE
        while off < self.size:
            rec = self.parse_record(off)
            if rec is None:
                self.error("records do not follow each other: nothing parses at %d" % off)
                return
            self.linear.append(off)
            if rec["type"] == 19 and text(rec["name"]).endswith("_SV"):
                self.notes.append("saved-state data after %d is not parsed" % off)
                return
            off = rec["end"]
        boundaries = set(self.linear)
        reached = set(self.tree) | self.index_offsets | set(r["offset"] for r in self.setting_chain)
        for chain in (self.layers, self.linetypes, self.styles, self.dependency_chain):
            reached |= set(r["offset"] for r in chain)
        for off in sorted(reached - boundaries):
            self.error("a chain points to %d, which is not where a record starts" % off)
        self.unreached = sorted(boundaries - reached)
        for off in self.unreached:
            self.error("record at %d (DJ type %d) is reached by no chain" % (off, self.records[off]["type"]))

    # -- blocks -------------------------------------------------------------
    def check_blocks(self):
        for off in self.tree:
            if off not in self.index_offsets:
                self.error("block at %d is in the tree but not in the block index" % off)
        newest = {}
        for rec in self.index:
            nm = text(rec["name"])
            rec["reachable"] = self.search(rec["name"]) == rec["offset"]
            if rec["offset"] in self.tree and not rec["reachable"]:
                self.error("block %s at %d hangs in the tree where no search by its name reaches it"
                           % (nm, rec["offset"]))
            if rec["attributes"] & ~3:
                self.error("block %s at %d: attributes 0x%02X use bits other than 0 and 1"
                           % (nm, rec["offset"], rec["attributes"]))
            if rec["name"] != rec["name"].upper():
                self.error("block name %s is not upper case" % nm)
            if rec["name"] not in newest:
                newest[rec["name"]] = rec
                if not rec["reachable"]:
                    self.error("newest block %s at %d is not reachable through the tree" % (nm, rec["offset"]))
            else:
                if rec["offset"] in self.tree:
                    self.error("replaced block %s at %d is still in the tree" % (nm, rec["offset"]))
                if not rec["attributes"] & 2 and self.has_attributes:
                    self.error("replaced block %s at %d lacks the deleted bit" % (nm, rec["offset"]))
            if rec["dependencies"]:
                dep = self.records.get(rec["dependencies"])
                if dep is None or dep["type"] != 17 or dep not in self.dependency_chain:
                    self.error("block %s at %d: dependencyOffset %d is no dependency record of the chain"
                               % (nm, rec["offset"], rec["dependencies"]))
            if rec["dependencies"] and any(e["type"] == 9 and e["name"] == rec["name"]
                                           for e in (self.records.get(rec["dependencies"]) or {}).get("entries", [])):
                self.notes.append("block %s at %d carries a dependency record that lists the block itself"
                                  % (nm, rec["offset"]))
            if rec["prototype"]:
                proto = self.records.get(rec["prototype"])
                if rec["prototype"] not in self.index_offsets:
                    self.error("block %s at %d: prototypeOffset %d is no block record"
                               % (nm, rec["offset"], rec["prototype"]))
                elif proto["prototype"]:
                    self.error("block %s uses prototype %s, which uses a prototype itself"
                               % (nm, text(proto["name"])))
        self.newest = newest

    def check_dependencies(self):
        used = set(r["dependencies"] for r in self.index if r["dependencies"])
        sets = {}
        for dep in self.dependency_chain:
            where = "dependency record at %d" % dep["offset"]
            if dep["offset"] not in used:
                self.error("%s is used by no block" % where)
            key = frozenset((e["type"], e["name"]) for e in dep["entries"])
            if len(key) != len(dep["entries"]):
                self.error("%s lists an entry twice" % where)
            if self.kind == 0 and key in sets:
                self.error("%s lists the same records as the one at %d and should have been shared"
                           % (where, sets[key]))
            sets.setdefault(key, dep["offset"])
            for e in dep["entries"]:
                t, nm = e["type"], e["name"]
                if t in (4, 5, 6):
                    if nm not in self.table_names[t]:
                        self.error("%s needs %s %s, which the library does not hold"
                                   % (where, {4: "linetype", 5: "layer", 6: "style"}[t], text(nm)))
                elif t == 9:
                    if not self.search(nm):
                        self.error("%s needs block %s, which the tree does not reach" % (where, text(nm)))
                elif t != 20:
                    self.error("%s has an entry of DJ type %d" % (where, t))
            # A layer's linetype travels with the layer.
            for e in dep["entries"]:
                if e["type"] != 5:
                    continue
                layer = next((r for r in self.layers if r["name"] == e["name"]), None)
                if layer is None or "linetype" not in layer:
                    continue
                lt = layer["linetype"].upper()
                if text(lt) in CONTINUOUS_NAMES or lt == b"":
                    continue
                if not any(x["type"] == 4 and x["name"].upper() == lt for x in dep["entries"]):
                    self.error("%s lists layer %s but not its linetype %s" % (where, text(e["name"]), text(lt)))

    def check_layers(self):
        for r in self.styles:
            if r["name"].startswith(b"*") and "font" in r:
                fixed = (r["height"], r["width"], r["oblique"], r["generation"], r["flags"], r["bigfont"])
                if fixed != (0.0, 1.0, 0.0, 0, 65, b"") or r["font"].upper() != r["name"][1:].upper():
                    self.error("shape file style %s carries %r, font %s" % (text(r["name"]), fixed, text(r["font"])))
        for r in self.layers:
            lt = r.get("linetype", b"").upper()
            if lt and text(lt) not in CONTINUOUS_NAMES and lt not in self.table_names[4]:
                self.error("layer %s is on linetype %s, which the library does not hold"
                           % (text(r["name"]), text(lt)))

    # -- results ------------------------------------------------------------
    def listed(self):
        """The names a listing of the block index shows."""
        out = []
        for r in self.index:
            nm = text(r["name"])
            if not nm or nm.startswith("*") or nm.startswith("_VEKMAR"):
                continue
            if r["attributes"] & 2:
                continue
            out.append(nm)
        return out

    def dependency_names(self, rec):
        dep = self.records.get(rec["dependencies"]) if rec["dependencies"] else None
        if dep is None or dep.get("type") != 17:
            return []
        return [(e["type"], text(e["name"])) for e in dep["entries"]]

    def summary(self):
        def block(r):
            return {
                "offset": r["offset"], "name": text(r["name"]), "hash": "0x%04X" % name_hash(r["name"]),
                "attributes": r["attributes"], "deleted": bool(r["attributes"] & 2),
                "reachable": r["reachable"], "higher": r["higher"], "lower": r["lower"], "same": r["same"],
                "index": r["index"], "dependencies": r["dependencies"],
                "password_hash": r["password_hash"], "prototype": r["prototype"],
                "payload": r["payload"],
                "needs": ["%d:%s" % e for e in self.dependency_names(r)],
            }

        return {
            "size": self.size, "version": self.version, "kind": self.kind,
            "directory": self.directory, "settings": self.settings,
            "blocks": [block(r) for r in self.index],
            "listed": sorted(self.listed()),
            "layers": [{"offset": r["offset"], "name": text(r["name"]), "colour": r.get("colour"),
                        "flags": r.get("flags"), "linetype": text(r.get("linetype", b""))} for r in self.layers],
            "linetypes": [{"offset": r["offset"], "name": text(r["name"]), "dashes": r.get("dashes")}
                          for r in self.linetypes],
            "styles": [{"offset": r["offset"], "name": text(r["name"]), "font": text(r.get("font", b"")),
                        "width": r.get("width")} for r in self.styles],
            "dependency_records": [{"offset": r["offset"], "entries": ["%d:%s" % (e["type"], text(e["name"]))
                                                                       for e in r["entries"]]}
                                   for r in self.dependency_chain],
            "notes": self.notes, "errors": self.errors, "ok": not self.errors,
        }

    def facts(self):
        lines = ["version %d" % self.version, "kind %d" % self.kind, "size %d" % self.size]
        for nm, v in sorted(self.settings.items()):
            lines.append("setting %s %d" % (nm, v))
        for r in self.index:
            lines.append("block %d %s %d %d %d %d %d" % (
                r["offset"], text(r["name"]), r["attributes"], 1 if r["reachable"] else 0,
                r["password_hash"] if r["password_hash"] is not None else -1, r["dependencies"],
                r["prototype"]))
            for ch in r["payload"]["chunks"]:
                lines.append("chunk %d %d %d %d" % (r["offset"], ch["offset"], ch["plain"], ch["coded"]))
        for nm, r in sorted(self.newest.items()):
            for t, dn in self.dependency_names(r):
                lines.append("needs %s %d %s" % (text(nm), t, dn))
        for r in self.layers:
            lines.append("layer %s %s %s %s" % (text(r["name"]), r.get("colour"), r.get("flags"),
                                                text(r.get("linetype", b"")) or "-"))
        for r in self.linetypes:
            lines.append("linetype %s %d" % (text(r["name"]), len(r.get("dashes", []))))
        for r in self.styles:
            lines.append("style %s %s" % (text(r["name"]), text(r.get("font", b"")) or "-"))
        lines.append("dependency_records %d" % len(self.dependency_chain))
        for nm in sorted(self.listed()):
            lines.append("listed %s" % nm)
        for e in self.errors:
            lines.append("error %s" % e)
        return "\n".join(lines) + "\n"


def main(argv):
    mode = "json"
    args = argv[1:]
    if args and args[0] in ("--facts", "--listed", "--json"):
        mode = args.pop(0)[2:]
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    try:
        with open(args[0], "rb") as f:
            data = f.read()
    except OSError as e:
        sys.stderr.write("vek_reader: %s\n" % e)
        return 2
    try:
        lib = Library(data)
    except (NotALibrary, Truncated) as e:
        sys.stderr.write("vek_reader: %s: %s\n" % (args[0], e))
        return 2
    # Names are bytes; latin-1 gives each byte back unchanged.
    if mode == "facts":
        sys.stdout.buffer.write(lib.facts().encode("latin-1"))
    elif mode == "listed":
        sys.stdout.buffer.write("".join(n + "\n" for n in sorted(lib.listed())).encode("latin-1"))
    else:
        json.dump(lib.summary(), sys.stdout, indent=1)
        sys.stdout.write("\n")
    return 0 if not lib.errors else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
