#!/usr/bin/python3
"""Builds the bundled fonts from the Debian font packages (see make-fonts.sh, which runs this).

Inter ships in Debian as CFF outlines; it is converted to TrueType outlines so that the files are
what their .ttf names say. The Simplified Chinese face is taken out of the Noto Sans CJK collection,
cut down to a fixed set of common characters plus every character the program's own sources use,
and named "Noto Sans SC" so that it cannot be confused with a full system copy of Noto Sans CJK.
"""

import argparse
import pathlib
import subprocess
import sys

from fontTools import subset
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont, newTable

INTER_DIR = pathlib.Path("/usr/share/fonts/opentype/inter")
NOTO_CJK_DIR = pathlib.Path("/usr/share/fonts/opentype/noto")
NOTO_CJK_FAMILY = "Noto Sans CJK SC"
CJK_FAMILY = "Noto Sans SC"
CJK_POSTSCRIPT_PREFIX = "NotoSansSC"
SOURCE_FOLDERS = ("qml", "src", "include")
SOURCE_SUFFIXES = {".qml", ".js", ".cpp", ".h", ".json", ".txt", ".sql"}

# Outline error allowed when turning cubic curves into quadratic ones, in font units (Inter has
# 2816 units per em, so this is far below a pixel at any interface size).
MAX_CURVE_ERROR = 1.0


def decode_double_byte(codec, leads, trails):
    chars = set()
    for lead in leads:
        for trail in trails:
            try:
                chars.add(bytes([lead, trail]).decode(codec))
            except UnicodeDecodeError:
                pass
    return chars


def is_han(char):
    return "\u3400" <= char <= "\u4dbf" or "\u4e00" <= char <= "\u9fff"


def common_chinese_chars():
    """GB2312 whole symbol rows and level 1 (the common Simplified characters) and Big5 symbols and
    level 1 (the common Traditional ones)."""
    gb2312_rows = range(0xA1, 0xAA)
    gb2312_level1 = range(0xB0, 0xD8)
    big5_trails = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
    big5_symbols = range(0xA1, 0xA4)
    big5_level1 = range(0xA4, 0xC7)
    chars = decode_double_byte("gb2312", gb2312_rows, range(0xA1, 0xFF))
    chars |= decode_double_byte("gb2312", gb2312_level1, range(0xA1, 0xFF))
    chars |= decode_double_byte("cp950", big5_symbols, big5_trails)
    chars |= {c for c in decode_double_byte("cp950", big5_level1, big5_trails) if is_han(c)}
    return chars


def fixed_ranges():
    ranges = [
        (0x0020, 0x007E),  # Basic Latin
        (0x00A0, 0x00FF),  # Latin-1 Supplement
        (0x2000, 0x206F),  # General Punctuation
        (0x20A0, 0x20CF),  # currency signs
        (0x2100, 0x214F),  # letterlike symbols
        (0x2190, 0x21FF),  # arrows
        (0x2460, 0x24FF),  # enclosed numbers
        (0x3000, 0x303F),  # CJK Symbols and Punctuation
        (0xFF00, 0xFFEF),  # Halfwidth and Fullwidth Forms
    ]
    return {chr(code) for first, last in ranges for code in range(first, last + 1)}


def chars_used_by_sources(root):
    chars = set()
    for folder in SOURCE_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.is_file() and path.suffix in SOURCE_SUFFIXES:
                text = path.read_text(encoding="utf-8", errors="ignore")
                chars |= {c for c in text if ord(c) > 0x7F}
    return chars


def noto_sc_from_collection(path):
    collection = TTCollection(str(path))
    for number, face in enumerate(collection.fonts):
        if face["name"].getDebugName(1) == NOTO_CJK_FAMILY:
            return TTFont(str(path), fontNumber=number, recalcTimestamp=False)
    sys.exit(f"{path} holds no {NOTO_CJK_FAMILY} face")


def subset_to(font, chars):
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.recalc_timestamp = False
    # Horizontal text in one region's glyph forms: the variants for vertical writing and for the
    # other regions ("locl") would double the size and are never shown.
    options.layout_features = ["ccmp", "liga", "kern", "mark", "mkmk"]
    options.drop_tables += ["vhea", "vmtx", "VORG"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in chars])
    subsetter.subset(font)


def rename_cjk_face(font, style):
    family = CJK_FAMILY
    full_name = family if style == "Regular" else f"{family} {style}"
    postscript_name = f"{CJK_POSTSCRIPT_PREFIX}-{style}"
    version = font["name"].getDebugName(5).split(";")[0].replace("Version ", "")
    names = {
        1: family,
        2: style,
        3: f"{version};{postscript_name}",
        4: full_name,
        6: postscript_name,
    }
    table = font["name"]
    # The localised family names of the collection would bring the old name back.
    table.names = [r for r in table.names if r.nameID not in (1, 2, 3, 4, 6, 16, 17)]
    for name_id, text in names.items():
        table.setName(text, name_id, 3, 1, 0x409)
        table.setName(text, name_id, 1, 0, 0)
    cff = font["CFF "].cff
    cff.fontNames = [postscript_name]
    top = cff.topDictIndex[0]
    top.FullName = full_name
    top.FamilyName = family
    # The collection shares one CFF table, named after its first (Japanese) face.
    for sub_font in getattr(top, "FDArray", []):
        if hasattr(sub_font, "FontName"):
            sub_font.FontName = "-".join([postscript_name] + sub_font.FontName.split("-")[2:])


def quadratic_glyphs(glyph_set):
    glyphs = {}
    for name in glyph_set.keys():
        pen = TTGlyphPen(glyph_set)
        glyph_set[name].draw(Cu2QuPen(pen, MAX_CURVE_ERROR, reverse_direction=True))
        glyphs[name] = pen.glyph()
    return glyphs


def cff_to_truetype(font):
    glyph_order = font.getGlyphOrder()
    glyf = newTable("glyf")
    glyf.glyphOrder = glyph_order
    glyf.glyphs = quadratic_glyphs(font.getGlyphSet())
    font["loca"] = newTable("loca")
    font["glyf"] = glyf
    del font["CFF "]
    glyf.compile(font)

    # Left side bearings follow the new outlines.
    hmtx = font["hmtx"]
    for name, glyph in glyf.glyphs.items():
        advance, _ = hmtx.metrics[name]
        hmtx.metrics[name] = (advance, getattr(glyph, "xMin", 0))

    maxp = newTable("maxp")
    maxp.tableVersion = 0x00010000
    maxp.maxZones = 1
    for field in ("maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                  "maxStackElements", "maxSizeOfInstructions", "maxComponentElements"):
        setattr(maxp, field, 0)
    font["maxp"] = maxp

    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = glyph_order
    font.sfntVersion = "\x00\x01\x00\x00"


def build_inter(out_dir):
    for style in ("Regular", "Bold"):
        font = TTFont(str(INTER_DIR / f"Inter-{style}.otf"), recalcTimestamp=False)
        cff_to_truetype(font)
        font.save(str(out_dir / f"Inter-{style}.ttf"))


def build_noto_sc(out_dir, chars):
    for style in ("Regular", "Bold"):
        font = noto_sc_from_collection(NOTO_CJK_DIR / f"NotoSansCJK-{style}.ttc")
        available = {chr(code) for code in font.getBestCmap()}
        subset_to(font, chars & available)
        rename_cjk_face(font, style)
        font.save(str(out_dir / f"{CJK_POSTSCRIPT_PREFIX}-{style}.otf"))


def package_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True,
                          capture_output=True, text=True).stdout


def debian_licence_text(package, licence):
    """The text of the stand-alone "License:" paragraph of a Debian copyright file, unfolded."""
    lines = pathlib.Path(f"/usr/share/doc/{package}/copyright").read_text(encoding="utf-8").splitlines()
    for start, line in enumerate(lines):
        if line != f"License: {licence}":
            continue
        text = []
        for body in lines[start + 1:]:
            if not body.startswith(" "):
                break
            text.append("" if body == " ." else body[1:])
        if text:
            return "\n".join(text).strip() + "\n"
    sys.exit(f"no {licence} text in the copyright file of {package}")


def write_licence(path, font_file, package, licence):
    name = TTFont(str(font_file))["name"]
    notice = f"{name.getDebugName(0)}\n\n{name.getDebugName(13)}"
    path.write_text(f"{notice}\n\n{debian_licence_text(package, licence)}", encoding="utf-8")


def describe(path):
    font = TTFont(str(path))
    name = font["name"]
    cmap = font.getBestCmap()
    han = sum(1 for code in cmap if is_han(chr(code)))
    version = name.getDebugName(5).split(";")[0]
    return (f"{path.name}: family \"{name.getDebugName(1)}\", style \"{name.getDebugName(2)}\", "
            f"{version}, {len(cmap)} characters ({han} Han), {path.stat().st_size} bytes")


def write_readme(out_dir):
    inter = package_version("fonts-inter")
    noto = package_version("fonts-noto-cjk")
    faces = "\n".join(f"- {describe(path)}" for path in sorted(out_dir.glob("*.[ot]tf")))
    text = f"""Bundled fonts, made by tools/make-fonts.sh from Debian packages; do not edit by hand.

Source packages: fonts-inter {inter}, fonts-noto-cjk {noto}.

- Inter-Regular.ttf, Inter-Bold.ttf: Inter from fonts-inter, outlines converted from CFF to
  TrueType. Licence: LICENSE-Inter.txt (SIL Open Font License 1.1).
- NotoSansSC-Regular.otf, NotoSansSC-Bold.otf: the Simplified Chinese face of Noto Sans CJK from
  fonts-noto-cjk, renamed "Noto Sans SC" and cut down to GB2312 symbols and level 1, Big5 symbols
  and level 1, Latin, common punctuation and symbols, CJK and full-width punctuation, and every
  non-ASCII character in qml/, src/ and include/ when the script ran. Licence:
  LICENSE-NotoSansSC.txt (SIL Open Font License 1.1).

Run tools/make-fonts.sh again after adding interface texts with characters outside this set
(tests/tst_resources.cpp fails when a source file uses a character the Chinese face lacks).

{faces}
"""
    (out_dir / "README").write_text(text, encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("root", type=pathlib.Path, help="the repository")
    args = parser.parse_args()
    out_dir = args.root / "fonts"
    out_dir.mkdir(exist_ok=True)

    chars = common_chinese_chars() | fixed_ranges() | chars_used_by_sources(args.root)
    build_inter(out_dir)
    build_noto_sc(out_dir, chars)
    write_licence(out_dir / "LICENSE-Inter.txt", INTER_DIR / "Inter-Regular.otf", "fonts-inter", "OFL-1.1")
    write_licence(out_dir / "LICENSE-NotoSansSC.txt", out_dir / "NotoSansSC-Regular.otf", "fonts-noto-cjk",
                  "SIL-1.1")
    write_readme(out_dir)
    print((out_dir / "README").read_text(encoding="utf-8"))


if __name__ == "__main__":
    main()
