#!/usr/bin/env python3
"""Writes the credits roll table (C++) from data/credits.txt, after checking the roll's layout.

Usage: makeCredits.py credits.txt out.cpp

Each line of the text is "kind|text" with kind heading, role, name, characters or blank; lines
starting with '#' and empty lines are comments. The roll must have 477 lines: 7 headings, 80 roles,
273 names, 8 character lines and 109 blanks; the headings stand at lines 0, 15, 54, 68, 184, 277
and 451, every later one after four blank lines (line 53, a role, between them and the third);
a blank follows each heading; the roll ends with a role, a name and a blank. Anything else stops
the build with a message naming the line.
"""
import sys

KINDS = {
    "heading": ((0, 255, 255, 255), 7),
    "role": ((0, 255, 0, 255), 80),
    "name": ((255, 0, 0, 255), 273),
    "characters": ((255, 255, 0, 255), 8),
    "blank": ((255, 255, 255, 255), 109),
}
HEADINGS = [0, 15, 54, 68, 184, 277, 451]
TOTAL = 477


def fail(message):
    sys.stderr.write("makeCredits.py: %s\n" % message)
    sys.exit(1)


def read(path):
    lines = []
    with open(path, encoding="utf-8") as source:
        for number, raw in enumerate(source, 1):
            raw = raw.rstrip("\n")
            if raw == "" or raw.startswith("#"):
                continue
            kind, bar, text = raw.partition("|")
            if not bar or kind not in KINDS:
                fail("%s:%d: not \"kind|text\" with a known kind: %r" % (path, number, raw))
            if (kind == "blank") != (text == ""):
                fail("%s:%d: a blank line has no text and every other line has one" % (path, number))
            if any(ord(c) < 32 for c in text):
                fail("%s:%d: control character in the text" % (path, number))
            lines.append((kind, text))
    return lines


def check(lines):
    if len(lines) != TOTAL:
        fail("the roll has %d lines, not %d" % (len(lines), TOTAL))
    for kind, (_, count) in KINDS.items():
        found = sum(1 for k, _ in lines if k == kind)
        if found != count:
            fail("%d %s lines, not %d" % (found, kind, count))
    headings = [i for i, (k, _) in enumerate(lines) if k == "heading"]
    if headings != HEADINGS:
        fail("headings at %s, not %s" % (headings, HEADINGS))
    for n, h in enumerate(HEADINGS):
        if lines[h + 1][0] != "blank":
            fail("line %d: a blank line must follow the heading" % (h + 1))
        if n > 0:
            before = 5 if h == 54 else 4
            if h == 54 and lines[53][0] != "role":
                fail("line 53: a role line stands before the third heading")
            if any(lines[i][0] != "blank" for i in range(h - before, h - before + 4)):
                fail("line %d: four blank lines come before the heading" % h)
    if [k for k, _ in lines[-3:]] != ["role", "name", "blank"]:
        fail("the roll ends with a role, a name and a blank line")
    for i in range(1, TOTAL):
        kind, previous = lines[i][0], lines[i - 1][0]
        if kind == "name" and previous not in ("role", "name", "blank", "characters"):
            fail("line %d: a name follows a %s" % (i, previous))
        if kind == "characters" and previous not in ("name", "characters"):
            fail("line %d: a character list follows a name" % i)
        if kind == "role" and previous not in ("blank",):
            fail("line %d: a role follows a blank line" % i)


def quoted(text):
    out = '"'
    for c in text.encode("utf-8"):
        if c in (0x22, 0x5C):
            out += "\\" + chr(c)
        elif 32 <= c < 127:
            out += chr(c)
        else:
            out += "\\%03o" % c
    return out + '"'


def write(lines, path):
    def colour(kind):
        return "{%d, %d, %d, %d}" % KINDS[kind][0]

    body = []
    body.append("// Written by data/tools/makeCredits.py from data/credits.txt: do not edit.")
    body.append('#include "game/credits/creditLines.h"')
    body.append("")
    body.append("// Line 0 is constant data; the initialiser below writes lines 1 to 476.")
    body.append("zadCreditLine CreditLines[kNumCreditLines] = {{%s, %s, 0.0f, {}}};" % (colour(lines[0][0]), quoted(lines[0][1])))
    body.append("")
    body.append("namespace {")
    body.append("")
    body.append("struct CreditLinesRow {")
    body.append("    uint8 colour[4];")
    body.append("    const char* text;")
    body.append("};")
    body.append("")
    body.append("const CreditLinesRow kCreditLinesRows[kNumCreditLines - 1] = {")
    for kind, text in lines[1:]:
        body.append("    {%s, %s}," % (colour(kind), quoted(text)))
    body.append("};")
    body.append("")
    body.append("struct CreditLinesInit {")
    body.append("    CreditLinesInit()")
    body.append("    {")
    body.append("        for (int32 i = 1; i < kNumCreditLines; ++i) {")
    body.append("            for (int32 c = 0; c < 4; ++c) {")
    body.append("                CreditLines[i].colour[c] = kCreditLinesRows[i - 1].colour[c];")
    body.append("            }")
    body.append("            CreditLines[i].text = kCreditLinesRows[i - 1].text;")
    body.append("        }")
    body.append("    }")
    body.append("};")
    body.append("const CreditLinesInit sCreditLinesInit;")
    body.append("")
    body.append("} // namespace")
    body.append("")
    body.append("const zadCreditLine* CreditLines_Table()")
    body.append("{")
    body.append("    return CreditLines;")
    body.append("}")
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(body) + "\n")


def main():
    if len(sys.argv) != 3:
        fail("usage: makeCredits.py credits.txt out.cpp")
    lines = read(sys.argv[1])
    check(lines)
    write(lines, sys.argv[2])


if __name__ == "__main__":
    main()
