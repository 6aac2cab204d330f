#!/usr/bin/python3
"""The UTF-8 mode against the 8-bit mode on generated documents.

Every document here holds only windows-1252 text, so the UTF-8 dump must be
exactly the 8-bit dump with each byte mapped from windows-1252 to UTF-8: the
same tokens, lists, labels, diagnostics and status. The mapping is Python's
own cp1252 codec, with the five bytes it leaves undefined taken as the C1
controls of the same value; the library's table plays no part in it.

The same documents are also written as Word 97 files by the project's
builder (vellum-mkdoc --word), their text in 8-bit pieces, 16-bit pieces or
both, and read by their structure: there too every character is in
windows-1252, and the property holds.

usage: utf8_property.py VELLUM-DUMP VELLUM-MKDOC WORK-DIR [COUNT] [SEED]
"""

import os
import random
import subprocess
import sys


def cp1252_table():
    table = []
    for b in range(256):
        try:
            table.append(bytes([b]).decode("cp1252"))
        except UnicodeDecodeError:
            table.append(chr(b))  # 0x81, 0x8D, 0x8F, 0x90, 0x9D
    return table


CP1252 = cp1252_table()


def to_utf8(data):
    return "".join(CP1252[b] for b in data).encode("utf-8")


HIGH = bytes(range(0x80, 0x100))
BULLET = b"\x95"
WORDS = [b"alpha", b"beta", b"Gamma", b"x", b"=", b"+", b"(a b)", b"k", b"1.5",
         b"caf\xe9", b"\x93quoted\x94", b"na\xefve", b"\x80100", b"\xe9t\xe9",
         b"\x96", b"\x85", b"\xa0", b"\x7f", b"\x81\x8d\x8f\x90\x9d", b"\xff\xfe"]
CONTROLS = [1, 3, 4, 5, 6, 8, 9, 10, 14, 15, 16, 17, 18, 20, 22, 23, 24, 25, 26, 27, 28, 29,
            30, 31]


class Generator:
    def __init__(self, rng):
        self.r = rng

    def high_word(self):
        return bytes(self.r.choice(HIGH) for _ in range(self.r.randint(1, 4)))

    def word(self):
        if self.r.random() < 0.3:
            return self.high_word()
        return self.r.choice(WORDS)

    def words(self, low, high):
        return b" ".join(self.word() for _ in range(self.r.randint(low, high)))

    def label(self):
        r = self.r
        kind = r.randrange(9)
        if kind == 0:
            return str(r.randint(1, 4)).encode() + r.choice([b". ", b" ", b".", b""])
        if kind == 1:
            return r.choice(b"abAB\x94\x95\x96").to_bytes(1, "big") + r.choice([b". ", b" ", b"."])
        if kind == 2:
            return BULLET + r.choice([b" ", b"", b"  "])
        if kind == 3:
            return r.choice(HIGH).to_bytes(1, "big") + b" "
        return b""

    def field(self):
        r = self.r
        if r.random() < 0.5:
            body = b"eq " + self.words(0, 3)
        else:
            body = b"REF " + self.words(0, 2)
        if r.random() < 0.3:
            body += b"\x14" + self.words(0, 2)
        if r.random() < 0.1:
            body += b"\x0d" + self.words(0, 1)  # a paragraph mark inside the field
        return b"\x13" + body + (b"\x15" if r.random() < 0.95 else b"")

    def inline(self):
        r = self.r
        k = r.randrange(12)
        if k < 5:
            return self.words(1, 4) + b" "
        if k == 5:
            return self.field()
        if k == 6:
            return r.choice([b"\x0c", b"\x02", b"\x0b", b"\x15"])
        if k == 7:
            return bytes([r.choice(CONTROLS)])
        if k == 8:
            return r.choice([b"x = ", b"a + b = ", b" + k", b"- x - y z", b"(a b) = "])
        if k == 9:
            return self.high_word()
        if k == 10:
            # Binary data behind a NUL, then a run of printable bytes that ends it.
            junk = bytes(r.randrange(256) for _ in range(r.randint(0, 40)))
            return b"\x00" + junk + b"resynchronised text is printable again"
        return b"\x7f"

    def paragraph(self):
        r = self.r
        shape = r.randrange(10)
        if shape == 0:
            # A short frame: a character or three around a field code.
            text = bytes(r.choice(HIGH + b"a ") for _ in range(r.randint(0, 3)))
            return text + self.field() + bytes(r.choice(HIGH + b" ") for _ in range(r.randint(0, 2)))
        if shape == 1:
            # Near the plain-text limit of a list, counted in characters.
            n = r.randint(990, 1030)
            return bytes(r.choice(HIGH + b"ab ") for _ in range(n))
        body = b"".join(self.inline() for _ in range(r.randint(0, 4)))
        return self.label() + body

    def table(self):
        r = self.r
        out = b""
        for _ in range(r.randint(1, 3)):
            cells = [self.words(0, 2) for _ in range(r.randint(1, 3))]
            for c in cells[:-1]:
                out += c + r.choice([b"\x07", b"\x0d\x07"])
            out += cells[-1] + r.choice([b"\x07\x07", b"\x0d\x07\x07", b"\x07\x0d\x07"])
        return out

    def letter_run(self):
        # A lettered list that runs on through the bytes above 127.
        r = self.r
        start = r.choice([0x61, 0x41, 0x7c])
        if start == 0x7c:
            first = b"a"
            letters = list(range(0x62, 0x100))
        else:
            first = bytes([start])
            letters = list(range(start + 1, 0x100))
        out = first + b". first\x0d"
        for b in letters[: r.randint(5, len(letters))]:
            out += bytes([b]) + r.choice([b" item", b". item", b""]) + b"\x0d"
            if r.random() < 0.1:
                out += self.words(1, 3) + b"\x0d"
        return out

    def text(self):
        r = self.r
        text = b"Opening paragraph\x0d"  # where the scan finds the text
        for _ in range(r.randint(1, 25)):
            k = r.randrange(12)
            if k == 0:
                text += self.table()
            elif k == 1:
                text += self.letter_run()
            else:
                text += self.paragraph() + r.choice([b"\x0d", b"\x0d", b"\x0d", b"\x07", b""])
        return text

    def word_spec(self, text):
        """The text form of a Word 97 file holding text: every byte as the
        character windows-1252 gives it ({xHH}), in pieces of either width."""
        r = self.r
        lines = ["format word97"]
        layout = r.randrange(3)
        if layout == 1:
            lines.append("wide")
        elif layout == 2:
            lines.append("pieces %d" % r.randint(2, 6))
            lines.append("wide-every %d" % r.randint(1, 3))
            if r.random() < 0.5:
                lines.append("out-of-order")
        lines.append("main " + "".join("{x%02x}" % b for b in text))
        return "\n".join(lines) + "\n"


def scan_document(text):
    return b"\x01\x02binary header\xff\xfe" + b"\x00" * 32 + text


def run(dump, args, path):
    p = subprocess.run([dump] + args + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.stdout, p.stderr, p.returncode


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    dump, mkdoc, work = sys.argv[1], sys.argv[2], sys.argv[3]
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 400
    seed = int(sys.argv[5]) if len(sys.argv) > 5 else 1252
    os.makedirs(work, exist_ok=True)
    gen = Generator(random.Random(seed))
    failures = 0
    high_documents = 0
    runs = 0
    scan_found = False
    for i in range(count):
        text = gen.text()
        path = os.path.join(work, "utf8-property-%d.doc" % i)
        with open(path, "wb") as f:
            f.write(scan_document(text))
        word = path[:-4] + "-word97.doc"
        spec = gen.word_spec(text)
        subprocess.run([mkdoc, "--word", "-o", word], input=spec.encode(), check=True)
        for extra, doc in (([], path), (["--scan"], path), ([], word)):
            path = doc
            runs += 1
            out8, err8, status8 = run(dump, extra, path)
            if doc != word:
                scan_found = b"<PARAGRAPH>Opening paragraph" in out8
            elif scan_found and b"Opening paragraph" not in out8:
                # (A NUL the scan resynchronises on is left out of the Word
                # file's text, so its first paragraph may become a cell.)
                print("document %d: the Word 97 file lost its text" % i)
                failures += 1
            out16, err16, status16 = run(dump, extra + ["--utf8"], path)
            if any(b >= 0x80 for b in out8):
                high_documents += 1
            if (out16, err16, status16) != (to_utf8(out8), to_utf8(err8), status8):
                failures += 1
                kept = path + ".failed"
                os.replace(path, kept)
                print("document %d (%s, %s): the UTF-8 dump is not the 8-bit dump mapped"
                      % (i, kept, " ".join(extra) or "default source"))
                if doc == word:
                    print("  (the Word 97 form of the document; its text form in %s.txt)" % kept)
                    with open(kept + ".txt", "w") as f:
                        f.write(spec)
                if status16 != status8:
                    print("  status %d against %d" % (status16, status8))
                expected = to_utf8(out8)
                at = next((j for j in range(min(len(out16), len(expected)))
                           if out16[j] != expected[j]), min(len(out16), len(expected)))
                print("  first difference at byte %d:\n  got      %r\n  expected %r"
                      % (at, out16[max(0, at - 60):at + 60], expected[max(0, at - 60):at + 60]))
                break
        else:
            os.remove(path)
            os.remove(os.path.join(work, "utf8-property-%d.doc" % i))
        if failures >= 3:
            break
    # The property says nothing unless the dumps hold text above 127.
    if high_documents < count:
        print("only %d of %d dumps hold bytes above 127" % (high_documents, runs))
        return 1
    if failures:
        return 1
    print("%d documents: the UTF-8 dump is the 8-bit dump mapped, by the scan and by the"
          " structure of their Word 97 form" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
