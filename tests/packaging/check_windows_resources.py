#!/usr/bin/env python3
"""Checks the resources of a PE image built from resources/nuve.rc.

    check_windows_resources.py IMAGE CONFIG_JSON

IMAGE is a 64-bit GUI-subsystem image linked with the compiled resource
script; CONFIG_JSON is config/nuve.json, whose window icon and product the
resources must match. Prints every mismatch and exits 1 if there is any.
"""

import json
import os
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ENGLISH_US = 1033
ICON_GROUP_ID = 32512

problems = []


def expect(what, actual, expected):
    if actual != expected:
        problems.append(f"{what}: {actual!r}, expected {expected!r}")


def resources(pe):
    """{(type, id, language): bytes} of every resource in the image."""
    found = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        return found
    for kind in root.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                entry = language.data.struct
                data = pe.get_data(entry.OffsetToData, entry.Size)
                found[(kind.id, name.id, language.id)] = data
    return found


def check_image(pe):
    expect("machine", pe.FILE_HEADER.Machine, 0x8664)  # x86-64
    expect("optional header", pe.OPTIONAL_HEADER.Magic, 0x20B)  # PE32+
    expect("subsystem", pe.OPTIONAL_HEADER.Subsystem, 2)  # Windows GUI
    expect("subsystem version",
           (pe.OPTIONAL_HEADER.MajorSubsystemVersion,
            pe.OPTIONAL_HEADER.MinorSubsystemVersion), (6, 0))


def check_icon(found, window_icon):
    group = found.get((RT_GROUP_ICON, ICON_GROUP_ID, ENGLISH_US))
    if group is None:
        problems.append(f"no icon group {ICON_GROUP_ID} in language 1033")
        return
    reserved, kind, count = struct.unpack_from("<HHH", group)
    expect("icon group header", (reserved, kind, count), (0, 1, 1))
    expect("icon group size", len(group), 6 + 14 * count)
    if count < 1:
        return
    (width, height, colours, reserved, planes, bits, size,
     icon_id) = struct.unpack_from("<BBBBHHIH", group, 6)
    expect("icon entry: width, height (0 for 256)", (width, height), (0, 0))
    expect("icon entry: colours, reserved", (colours, reserved), (0, 0))
    expect("icon entry: planes, bits per pixel", (planes, bits), (1, 32))
    expect("icon entry: resource id", icon_id, 1)
    expect("icon entry: byte count", size, len(window_icon))
    icon = found.get((RT_ICON, icon_id, ENGLISH_US))
    if icon is None:
        problems.append(f"no icon resource {icon_id}")
        return
    expect("icon resource is the window icon's PNG, byte for byte",
           icon == window_icon, True)
    expect("icon resource is a PNG", icon[:8], b"\x89PNG\r\n\x1a\n")
    width, height, depth, colour_type = struct.unpack_from(">IIBB", icon, 16)
    expect("icon PNG: size, bit depth, RGBA",
           (width, height, depth, colour_type), (256, 256, 8, 6))
    others = sorted(k for k in found if k[0] in (RT_ICON, RT_GROUP_ICON)
                    and k not in {(RT_GROUP_ICON, ICON_GROUP_ID, ENGLISH_US),
                                  (RT_ICON, icon_id, ENGLISH_US)})
    expect("other icon resources", others, [])


def check_version(pe, found, product):
    expect("version resource 1 in language 1033",
           (RT_VERSION, 1, ENGLISH_US) in found, True)
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    if fixed is None:
        problems.append("no fixed version information")
        return
    version = (0 << 16 | 1, 0 << 16 | 0)  # 0.1.0.0
    expect("FileVersion (fixed)", (fixed.FileVersionMS, fixed.FileVersionLS), version)
    expect("ProductVersion (fixed)",
           (fixed.ProductVersionMS, fixed.ProductVersionLS), version)
    expect("FileFlagsMask", fixed.FileFlagsMask, 0x3F)
    expect("FileFlags", fixed.FileFlags, 0)
    expect("FileOS", fixed.FileOS, 0x40004)
    expect("FileType", fixed.FileType, 1)
    expect("FileSubtype", fixed.FileSubtype, 0)
    expect("FileDate", (fixed.FileDateMS, fixed.FileDateLS), (0, 0))

    tables, translations = {}, []
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                tables[table.LangID.decode()] = {
                    k.decode(): v.decode() for k, v in table.entries.items()}
            for var in getattr(block, "Var", []):
                translations.append(var.entry)
    expect("string tables", sorted(tables), ["000004b0"])
    expect("strings of 000004b0", tables.get("000004b0"), {
        "CompanyName": "brenholt",
        "FileDescription": product["name"],
        "FileVersion": product["version"],
        "ProductName": product["name"],
        "ProductVersion": product["version"],
    })
    expect("the configuration's product", (product["name"], product["version"]),
           ("NUVE", "0.1.0"))
    expect("translation", translations, [{b"Translation": "0x0000 0x04b0"}])


def check_manifest(found):
    manifest = found.get((RT_MANIFEST, 1, ENGLISH_US))
    if manifest is None:
        problems.append("no manifest 1 in language 1033")
        return
    ns = {"asm": "urn:schemas-microsoft-com:asm.v1"}
    root = ET.fromstring(manifest)
    expect("manifest root", (root.tag, root.get("manifestVersion")),
           ("{urn:schemas-microsoft-com:asm.v1}assembly", "1.0"))
    identities = root.findall(
        "asm:dependency/asm:dependentAssembly/asm:assemblyIdentity", ns)
    expect("manifest dependencies", [dict(i.attrib) for i in identities], [{
        "type": "win32",
        "name": "Microsoft.Windows.Common-Controls",
        "version": "6.0.0.0",
        "processorArchitecture": "*",
        "publicKeyToken": "6595b64144ccf1df",
        "language": "*",
    }])


def main():
    image, config_path = sys.argv[1:3]
    with open(config_path, encoding="utf-8") as f:
        config = json.load(f)
    icon_path = os.path.join(os.path.dirname(config_path),
                             config["inputs"]["icons"]["window"])
    with open(icon_path, "rb") as f:
        window_icon = f.read()

    pe = pefile.PE(image)
    found = resources(pe)
    check_image(pe)
    check_icon(found, window_icon)
    check_version(pe, found, config["product"])
    check_manifest(found)
    expect("resource types", sorted({k[0] for k in found}),
           [RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST])
    for problem in problems:
        print(problem)
    print(f"{len(problems)} problem(s) in {image}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
