#!/usr/bin/env python3
"""Writes engine/CyrillicMappings.h from the system's iconv (glibc): each code page's character for
every byte, 0xFFFF where the byte has none. Run once when a code page is added; the test
mapping_iconv_test checks the written data against iconv again at test time."""
import subprocess, sys

# (array name, iconv name, what it is)
PAGES = [
    ("kCp866Mapping", "CP866", "DOS 866"),
    ("kWindows1251Mapping", "CP1251", "Windows-1251"),
    ("kKoi8RMapping", "KOI8-R", "KOI8-R"),
    ("kIso8859_5Mapping", "ISO-8859-5", "ISO-8859-5"),
    ("kKoi8UMapping", "KOI8-U", "KOI8-U"),
    ("kCp1125Mapping", "CP1125", "CP1125, Ukrainian DOS"),
    ("kMacCyrillicMapping", "MAC-CYRILLIC", "Mac Cyrillic (CP10007)"),
    ("kCp855Mapping", "CP855", "CP855"),
]

def character(iconv_name, byte):
    r = subprocess.run(["iconv", "-f", iconv_name, "-t", "UTF-32BE"], input=bytes([byte]), capture_output=True)
    if r.returncode != 0 or len(r.stdout) != 4:
        return 0xFFFF
    cp = int.from_bytes(r.stdout, "big")
    assert cp < 0xFFFF, (iconv_name, byte, cp)
    return cp

out = [
    "// Each Cyrillic code page's published mapping: the character (UTF-16 code unit, all of them in",
    "// the Basic Multilingual Plane) of every byte, kNoCharacter where the byte has none. Written by",
    "// scripts/generate_cyrillic_mappings.py from glibc iconv; mapping_iconv_test checks it again.",
    "#pragma once",
    "",
    "#include <array>",
    "",
    "namespace glyphmill {",
    "",
    "using TByteMapping = std::array<char16_t, 256>;",
    "",
    "// Marks a byte that has no character in the code page.",
    "inline constexpr char16_t kNoCharacter = 0xFFFF;",
    "",
]
for name, iconv_name, words in PAGES:
    cps = [character(iconv_name, b) for b in range(256)]
    out.append(f"// {words}")
    out.append(f"inline constexpr TByteMapping {name} = {{")
    for row in range(0, 256, 8):
        out.append("    " + " ".join(f"0x{c:04X}," for c in cps[row:row + 8]))
    out.append("};")
    out.append("")
out.append("}  // namespace glyphmill")
sys.stdout.write("\n".join(out) + "\n")
