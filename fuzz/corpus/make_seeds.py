#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

Seeds are small and hand-made; the fuzzers grow their own corpora from them
in the build directory. Targets that read several values through
FuzzedDataProvider get seeds laid out the way the provider reads them:
strings and bytes from the front, integers from the back.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def words(*ws):
    return b"".join(struct.pack("<h", w) for w in ws)


def rls(s):
    """A FuzzedDataProvider random-length string ending where it should."""
    return s.replace(b"\\", b"\\\\") + b"\\x"


class Provider:
    def __init__(self):
        self.front = b""
        self.back = []  # integers in the order they are consumed

    def string(self, s):
        self.front += rls(s)
        return self

    def raw(self, s):
        self.front += s
        return self

    def byte(self, b):
        self.back.append(bytes([b & 0xFF]))
        return self

    def int16(self, v):
        v &= 0xFFFF
        v = (v + 32768) & 0xFFFF  # the provider adds the minimum back
        self.back.append(bytes([v & 0xFF]))  # read first: highest byte of the result
        self.back.append(bytes([v >> 8]))
        return self

    def data(self):
        return self.front + b"".join(reversed(self.back))


def name8(s):
    s = s.ljust(8)[:8].encode()
    return [s[i] | s[i + 1] << 8 for i in range(0, 8, 2)]


def field(row, first, last, width, ftype, link=None, link_field=0, indexed=0, index=None):
    w = [0] * 20
    w[1], w[2], w[3], w[4], w[5] = row, first, last, width, ftype
    if link:
        w[6:10] = name8(link)
    w[10] = link_field
    w[11] = indexed
    if index:
        w[12:16] = name8(index)
    return w


def definition(fields):
    w = [0] * 20
    w[0] = len(fields)
    w[1] = 1 + sum(f[4] for f in fields)
    for f in fields:
        w += f
    return words(*w)


def library(screens):
    n = len(screens)
    w = [0] * (11 * (n + 1))
    w[0] = n
    for i, (name, cells, offset) in enumerate(screens, 1):
        w[11 * i] = len(w)
        w[11 * i + 1] = len(cells)
        w[11 * i + 2] = offset
        for j, c in enumerate(name[:8]):
            w[11 * i + 3 + j] = ord(c)
        w += cells
    return words(*w)


def cells(text, attr):
    return [ord(c) | attr << 8 for c in text]


def image(data):
    return b"\xfd\0\0\0\0" + struct.pack("<H", len(data) & 0xFFFF) + data


def record(*parts, length):
    r = b" " + b"".join(parts)
    return r.ljust(length, b" ")[:length]


def write(target, name, data):
    d = os.path.join(HERE, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


KEYS = {"F2": 1, "F3": 2, "F4": 3, "F5": 4, "F6": 5, "F7": 6, "F9": 8, "F10": 9,
        "Home": 10, "Up": 11, "PgUp": 12, "Left": 13, "Right": 14, "End": 15,
        "Down": 16, "PgDn": 17, "Ins": 18, "Del": 19}


def journal(entries, fill=0):
    """A journal file: magic, body length, body, FNV-1a of all before."""
    body = struct.pack("<H", len(entries) + (1 if fill else 0))
    for kind, name, a, b in entries:
        body += bytes([kind, len(name)]) + name
        if kind == 1:
            body += struct.pack("<q", a)
        else:
            body += struct.pack("<qI", a, len(b)) + b
    if fill:
        body += bytes([4, 0]) + struct.pack("<I", fill) + b"\0" * fill
    out = b"VWKJRNL1" + struct.pack("<I", len(body)) + body
    h = 2166136261
    for c in out:
        h = ((h ^ c) * 16777619) & 0xFFFFFFFF
    return out + struct.pack("<I", h)


def keys(*items):
    """QueueKeys bytes: names of keys above, or text typed as it is."""
    out = b""
    for it in items:
        if it in KEYS:
            code = KEYS[it]
            out += bytes([code if code not in (8, 9, 13, 27) else code + 32])
        else:
            out += it.encode("latin-1")
    return out


def main():
    lib = library([("FORM", cells("NAME:     ", 0x17), 160),
                   ("!ORM", cells("HELP", 0x1E), 800),
                   ("BIG", cells("X" * 40, 0x70), 3900)])
    write("screen_library_fuzz", "two_screens", lib)
    write("screen_library_fuzz", "empty", words(0))
    write("screen_library_fuzz", "bad_offsets", words(1, 500, 32767, -2, 65, 0, 0, 0, 0, 0, 0, 0))

    for i, t in enumerate([b"07-04-1990", b"12-31-2065", b"01-01-1900", b"02-29-2000",
                           b"  -  -    ", b"13-45-1990", b"7/4/90", b"\x10\x27"]):
        write("dates_fuzz", "d%d" % i, t)

    for i, t in enumerate([b"\x00\x1b[A\x1b[1;5C\x1bOPabc", b"\x03\x1b[<0;10;5M\x1b[<0;10;5m",
                           b"\x07\x1b[200~pa\x1bste\x1b[201~", b"\x00\xc3\xa9\xe2\x94\x80\x1bx",
                           b"\x01\x1b[M !!\x1b[15;2~\x1b[23~\x1b[[A", b"\x05\x1b\x1b\x1b[Z\r\t\x7f"]):
        write("key_decoder_fuzz", "k%d" % i, t)

    demo = sys.argv[1] if len(sys.argv) > 1 else None
    form_fields = [field(2, 10, 29, 20, 1, indexed=1, index="NAMEIDX"),
                   field(3, 10, 16, 2, 3),
                   field(4, 10, 29, 20, 11, link="LINKA", link_field=1),
                   field(5, 10, 29, 2, 13, link="LINKA", link_field=1),
                   field(6, 10, 20, 2, 6)]
    linked_fields = [field(2, 10, 29, 20, 1, indexed=1, index="LNAMEIDX"), field(3, 10, 16, 2, 3)]
    form_def = definition(form_fields)
    linked_def = definition(linked_fields)
    rec = record(b"Jones".ljust(20), struct.pack("<h", 7), b"Acme".ljust(20), struct.pack("<hh", 1, 3000),
                 length=47)
    lrec = record(b"Acme".ljust(20), struct.pack("<h", 5), length=23)
    write("form_definition_fuzz", "linked",
          Provider().string(form_def).string(linked_def).string(rec * 2).raw(lrec * 2).data())
    write("form_definition_fuzz", "plain",
          Provider().string(definition(form_fields[:2])).string(b"").string(rec[:24]).data())
    write("app_file_fuzz", "library", b"\x00" + lib)
    write("app_file_fuzz", "raw_image", b"\x01" + image(lib))
    if demo:
        with open(os.path.join(demo, "CONTACTS.VSL"), "rb") as f:
            write("app_file_fuzz", "contacts", b"\x01" + f.read())
        with open(os.path.join(demo, "CONTACT.FRM"), "rb") as f:
            frm = f.read()[7:]
        write("form_definition_fuzz", "contact", Provider().string(frm[:400]).string(b"").data())

    # The every-type form of fuzz_forms.h: record length 1 + the widths.
    length = 1 + 20 + 10 + 2 + 4 + 8 + 2 + 10 + 9 + 9 + 8 + 1 + 8 + 20 + 2 + 2
    every = record(b"Smith".ljust(20), b"UPPER".ljust(10), struct.pack("<h", 42),
                   struct.pack("<f", 3.25), struct.pack("<d", -1.5), struct.pack("<h", 3838),
                   b"2125551234", b"123456789", b"100010001", struct.pack("<d", 19.99), b"Y",
                   b"00012345", b"Acme".ljust(20), struct.pack("<h", 1), struct.pack("<h", 2),
                   length=length)
    deleted = b"!" + every[1:]
    write("data_file_fuzz", "records",
          Provider().string(record(b"Acme".ljust(20), struct.pack("<h", 5), length=23) * 2)
          .raw(every + deleted + every[:30]).data())
    write("index_fuzz", "stale",
          Provider().string(struct.pack("<hhh", 2, 0x4D53, 0x4D53)).string(b"")
          .string(b"").int16(0x4D53).byte(1).raw(every * 2).data())
    write("index_fuzz", "fresh",
          Provider().string(struct.pack("<hhhh", 3, 1, 2, 3)).string(struct.pack("<hhhh", 3, 42, 42, 42))
          .string(b"").int16(42).byte(0).raw(every * 3).data())

    # edit_form_fuzz: record count (back), record bytes (front), keys (back).
    def session(nrec, payload, key_bytes):
        p = Provider().byte(nrec).raw(payload)
        for b in key_bytes:
            p.byte(b)
        return p.data()
    body = every[1:]
    write("edit_form_fuzz", "type_and_save",
          session(1, body, keys("Brown", "\t", "ACME", "\t", "12", "\t", "F2", "F3", "F7", "y", "\x1b")))
    write("edit_form_fuzz", "browse_delete",
          session(2, body + body, keys("F3", "F3", "F4", "F7", "Y", "F5", "F6", "F9", "S", "F10", "\x1b")))
    write("edit_form_fuzz", "dates_and_links",
          session(0, b"", keys("Zed", "Down", "Down", "Down", "Down", "07041990", "Down", "2125551234",
                               "Down", "Down", "Down", "9.99", "Down", " ", "Down", "Down", "A", "F2", "\x1b")))

    for i, t in enumerate([b"7,1,0,1,0,\"C:\\\",\"DATA\\\"\r\n", b"7\n1\n0\n1\n0\nC:\\\nDATA\\\n",
                           b"70000,1,0,1,0,a,b", b"1,2,3", b"1234.5,3,\"ACCOUNT\"\r\n",
                           b"-.25 , 7 , \"x,y\"\x1a", b"1e300,32767,\"\""]):
        write("setup_fuzz", "s%d" % i, t)

    for i, (tmpl, items) in enumerate([(b"\\      \\ $$####.## ##,###.##", [b"Rent", 12.5, -3.0]),
                                       (b"+#.### **$#,##.##^^^^ .", [1e10, 0.005]),
                                       (b"literal only", [])]):
        p = Provider().string(tmpl)
        p.byte(len(items))
        body_items = []
        for it in items:
            if isinstance(it, bytes):
                p.byte(0)
                p.raw(rls(it))
            else:
                p.byte(1)
                p.back.extend(bytes([b]) for b in reversed(struct.pack(">d", it)))
                p.byte(0)
        write("template_fuzz", "t%d" % i, p.data())

    def acct(mark, date, amount, desc, second, kind, balance):
        return (b"\x00" + bytes([mark]) + struct.pack("<hhd", 0, date, amount) + desc.ljust(32)[:32]
                + second.ljust(22)[:22] + struct.pack("<hhd", kind, 0, balance))
    recs = (acct(251, 3838, 100.0, b"Deposit", b"Escrow", -6, 100.0)
            + acct(0, 3900, -25.5, b"Taxes", b"", -7, 74.5)
            + acct(251, -5, float("nan"), b"\xff" * 32, b"\x00" * 22, 3, float("inf")))
    write("account_records_fuzz", "three", recs)
    write("account_records_fuzz", "partial", recs[:120])

    for i, (amount, tail) in enumerate([(1, keys("123.45", "\r")), (0, keys("hello", "Left", "Del", "X", "\r")),
                                        (0, keys("\x1b")), (1, keys("l0O.5", "\x08", "\r"))]):
        p = Provider().byte(amount).byte(20).byte(10).byte(10).byte(0).byte(1).raw(rls(b"start"))
        for b in tail:
            p.byte(b)
        write("mtextin_fuzz", "m%d" % i, p.data())

    # toolkit_keys_fuzz: widget, rows, then the widget's own values.
    write("toolkit_keys_fuzz", "editfld",
          Provider().byte(0).byte(0).byte(5).byte(10).byte(30).byte(12).byte(32).byte(126).byte(1)
          .data() + b"")
    p = Provider().byte(1).byte(0).byte(5)
    for s in [b"Alpha", b"Beta", b"Gamma", b"Delta", b"Epsilon"]:
        p.raw(rls(s))
    p.byte(1).byte(12).byte(20).byte(4).byte(10).byte(1)
    for b in keys("Down", "Down", "g", "PgDn", "Up", "\r"):
        p.byte(b)
    write("toolkit_keys_fuzz", "picklist", p.data())
    p = Provider().byte(2).byte(0).byte(2).byte(3)
    for m in range(3):
        for r in range(4):
            p.raw(rls([b"\xf0", b" File ", b" Quit "][m] if r == 0 else b"Item %d" % r))
            p.byte(0)
    p.byte(2).byte(2).byte(1)
    for b in keys("Right", "Down", "Down", "\r"):
        p.byte(b)
    write("toolkit_keys_fuzz", "menubar", p.data())

    # journal_fuzz: journal files read for DATA.DAT (2000 bytes), INDEX.IDX
    # (100) and HOME.BAL (missing).
    write("journal_fuzz", "save", journal([(2, b"DATA.DAT", 1990, b"o" * 10), (1, b"DATA.DAT", 2000, None),
                                           (3, b"DATA.DAT", 1990, b"n" * 40)], fill=64))
    write("journal_fuzz", "two_files", journal([(2, b"index.idx", 0, b"i" * 100),
                                                (1, b"INDEX.IDX", 100, None),
                                                (1, b"DATA.DAT", 1500, None)]))
    write("journal_fuzz", "planted", journal([(2, b"/tmp/victim.txt", 0, b"owned"),
                                              (1, b"C:\\TMP\\GONE.TXT", -1, None)]))
    write("journal_fuzz", "deletes_own", journal([(1, b"DATA.DAT", -1, None)]))
    write("journal_fuzz", "grows_own", journal([(1, b"HOME.BAL", 5, None)]))
    write("journal_fuzz", "ended", b"\0" * 8 + journal([(1, b"DATA.DAT", 10, None)])[8:])


if __name__ == "__main__":
    main()
