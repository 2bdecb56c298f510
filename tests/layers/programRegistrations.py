#!/usr/bin/env python3
"""Every self-registering object of the engine's sources is in a program.

A static library's unit that nothing refers to is left out of a program by the linker, and every
object that registers itself from a static initialiser in that unit goes with it, without a link
error. This check reads the sources' registrations (cvars, commands, runtime classes, widget
classes, uniform blocks, global render resources and textures, registrar and installer objects,
file-level start-up steps)
and looks for each one's symbol in the linked program and the engine's shared library it links,
if any; it fails naming every registration that is missing.

Usage: programRegistrations.py <source dir> <program> [<shared library>...]

The sources read are every .cpp under <source dir> except the build-time programs and the other
executables' own entries (tools/programs); a file can opt out of the check with a line
"// registrations: not in corvath" (a unit of another program only).
"""
import os
import re
import subprocess
import sys

# (kind, pattern, how the symbol is named); the pattern's first group is the name in the source.
KINDS = [
    ("cvar", re.compile(r"\bZAD_CVAR_DEFINE\w*\(\s*(\w+)\s*,"), "{}"),
    ("command", re.compile(r"\bZAD_CMD_DEFINE\(\s*(\w+)\s*,"), "{}"),
    ("runtime class", re.compile(r"^ZAD_IMPLEMENT(?:_ABSTRACT)?_CLASS(?:_WITH)?\(\s*(\w+)\s*,", re.M),
     "{}::StaticClass()"),
    ("widget class", re.compile(r"^AG_WidgetClass\s+(\w+)\s*=", re.M), "{}"),
    ("uniform block", re.compile(r"^\s*(?:static\s+)?zadUniformBuffer<\s*\w+\s*>\s+(\w+)\s*\(", re.M), "{}"),
    ("render resource", re.compile(r"^\s*(?:static\s+)?zadGlobalRenderResource<.*>\s+(\w+)\s*[({;]", re.M), "{}"),
    ("global texture", re.compile(r"^\s*(?:static\s+)?zadGlobalTexturePtr\b.*?\s(\w+)\s*[({;]", re.M), "{}"),
    ("registrar", re.compile(r"^\s*(?:static\s+)?(?:const\s+)?\w+(?:Registrar|Installer)\s+(\w+)\s*[;({]", re.M),
     "{}"),
    ("registrar", re.compile(r"^\}\s*(\w+(?:Registrar|Installer))\s*;", re.M), "{}"),
    # A start-up step run as a file-level initialiser ("[[maybe_unused]] const bool sXMade = ...").
    ("registrar", re.compile(r"^\[\[maybe_unused\]\]\s+(?:static\s+)?(?:const\s+)?[\w:<>]+\s*&?\s+(s[A-Z]\w*)\s*=", re.M),
     "{}"),
]
OPT_OUT = "// registrations: not in corvath"
SKIPPED_DIRS = ("tools/programs",)


DEFINE = re.compile(r"^[ \t]*#\s*define\s+(\w+)\(([^)]*)\)((?:[^\n]*\\\n)*[^\n]*)", re.M)
# The file's own objects at namespace scope, named sX by the project's convention.
FILE_STATIC = re.compile(r"^(?:static\s+|constinit\s+|const\s+)*[A-Za-z_][\w:<>, ]*\s(s[A-Z]\w*)\s*[;({=]", re.M)
# Free functions a header declares (a registrar's witness, below).
DECLARED = re.compile(r"^(?!static|inline|constexpr|template|extern|typedef|using|friend|return)[A-Za-z_][\w:<>,*& ]*?[\s*&]"
                      r"([A-Za-z_]\w*)\([^;{}]*\)\s*;", re.M)


def strip_comments(text):
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r"/\*.*?\*/", "", text, flags=re.S)


def source_registrations(source_dir):
    """(kind, symbol, file, witnesses): witnesses are other names whose presence shows the unit."""
    found = []
    for root, _, files in os.walk(source_dir):
        rel_root = os.path.relpath(root, source_dir)
        if any(rel_root == d or rel_root.startswith(d + os.sep) for d in SKIPPED_DIRS):
            continue
        for name in sorted(files):
            if not name.endswith(".cpp"):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if OPT_OUT in text:
                continue
            code = strip_comments(text)
            # A file's own macro that wraps a cvar or command definition (its first parameter is
            # the record's name) registers one record per use.
            wrappers = []
            for m in DEFINE.finditer(code):
                params = [p.strip() for p in m.group(2).split(",")]
                body = m.group(3)
                for kind, pattern in (("cvar", r"ZAD_CVAR_DEFINE\w*"), ("command", r"ZAD_CMD_DEFINE")):
                    if params and re.search(pattern + r"\(\s*" + re.escape(params[0]) + r"\s*,", body):
                        wrappers.append((kind, re.compile(r"^\s*" + m.group(1) + r"\(\s*(\w+)\s*,", re.M)))
            code = DEFINE.sub("", code)
            entries = []
            for kind, pattern, symbol in KINDS:
                for m in pattern.finditer(code):
                    entries.append((kind, symbol.format(m.group(1))))
            for kind, pattern in wrappers:
                for m in pattern.finditer(code):
                    entries.append((kind, m.group(1)))
            if not entries:
                continue
            # An empty registrar object may keep no storage once optimised: its unit then shows by
            # the file's other registrations or the free functions its header declares.
            witnesses = [symbol for kind, symbol in entries if kind != "registrar"]
            witnesses += [m.group(1) for m in FILE_STATIC.finditer(code)
                          if not m.group(1).endswith(("Registrar", "Installer"))]
            header = os.path.splitext(path)[0] + ".h"
            if os.path.exists(header):
                with open(header, encoding="utf-8", errors="replace") as f:
                    witnesses += [m.group(1) + "(" for m in DECLARED.finditer(strip_comments(f.read()))]
            rel = os.path.relpath(path, source_dir)
            for kind, symbol in entries:
                found.append((kind, symbol, rel, witnesses if kind == "registrar" else []))
    return found


def program_symbols(files):
    """The demangled names of every defined symbol (global and file-local) of the files."""
    mangled = []
    for path in files:
        out = subprocess.run(["nm", "--defined-only", path], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 3:
                mangled.append(parts[2])
    if not mangled:
        return None
    demangled = subprocess.run(["c++filt"], input="\n".join(mangled) + "\n", check=True, capture_output=True,
                               text=True).stdout.splitlines()
    counts = {}
    for name in demangled:
        if name.startswith(("guard variable", "vtable", "typeinfo", "VTT", "construction vtable", "TLS",
                            "reference temporary")):
            continue
        # "(anonymous namespace)::sX", "ns::sX" and "sX" all count for sX.
        for key in {name, name.rsplit("::", 1)[-1] if "(" not in name.rsplit("::", 1)[-1] else name}:
            counts[key] = counts.get(key, 0) + 1
        # A free function "Name(args)" also as "Name(" (a registrar's witness).
        paren = name.find("(")
        if paren > 0 and "::" not in name[:paren] and " " not in name[:paren]:
            key = name[:paren + 1]
            counts[key] = counts.get(key, 0) + 1
        # A class's record: "Class::StaticClass()" also under its last two components.
        if name.endswith("::StaticClass()"):
            tail = "::".join(name.split("::")[-2:])
            if tail != name:
                counts[tail] = counts.get(tail, 0) + 1
    return counts


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir, files = argv[1], argv[2:]
    registrations = source_registrations(source_dir)
    if not registrations:
        print("no registrations found in " + source_dir, file=sys.stderr)
        return 2
    symbols = program_symbols(files)
    if symbols is None:
        print("nm listed no symbols (a stripped program?): cannot check", file=sys.stderr)
        return 2
    needed = {}
    for kind, symbol, path, witnesses in registrations:
        needed.setdefault(symbol, []).append((kind, path, witnesses))
    missing = []
    for symbol, places in sorted(needed.items()):
        # One symbol for each definition of the same name (file-local helpers of two units).
        if symbols.get(symbol, 0) >= len(places):
            continue
        for kind, path, witnesses in places:
            if not any(symbols.get(w, 0) > 0 for w in witnesses):
                missing.append("  %s %s (%s)" % (kind, symbol, path))
    print("%d registrations in the sources (%d names) checked in %s" % (len(registrations), len(needed), " ".join(files)))
    if missing:
        print("registrations missing from the program (their units were not linked; register them by a call"
              " from the start-up instead of a static initialiser):")
        print("\n".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
