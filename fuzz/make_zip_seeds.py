#!/usr/bin/env python3
"""Writes the seed archives of the zip_expand fuzz target into fuzz/corpus/zip_expand/."""
import os
import stat
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "zip_expand")


def entry(name, data=b"", mode=0o100644, compress=zipfile.ZIP_STORED):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
    info.create_system = 3  # Unix: the mode is in the upper half of external_attr
    info.external_attr = mode << 16
    if stat.S_ISDIR(mode):
        info.external_attr |= 0x10
    info.compress_type = compress
    return info, data


def link(name, target):
    return entry(name, target.encode(), 0o120777)


def folder(name, mode=0o40755):
    return entry(name.rstrip("/") + "/", b"", mode)


SEEDS = {
    "plain": [folder("dir"), entry("a.txt", b"hello\n"), entry("dir/b.txt", b"b\n")],
    "deflate": [entry("app/app.bin", b"x" * 300, compress=zipfile.ZIP_DEFLATED),
                entry("app/readme.txt", b"read me " * 10, compress=zipfile.ZIP_DEFLATED)],
    "dotdot": [entry("a.txt", b"a"), entry("../x", b"x")],
    "dotdot_inner": [entry("d/../../x", b"x")],
    "absolute": [entry("/abs", b"x")],
    "drive": [entry("C:x", b"x")],
    "backslash": [entry("dir\\file", b"f"), entry("..\\x", b"x")],
    "stream": [entry("file:stream", b"s")],
    "dot_parts": [entry("./a/./b.txt", b"b"), folder(".")],
    "link_inside": [entry("a.txt", b"a"), link("l", "a.txt"), folder("d"), link("d/l2", "../a.txt"),
                    link("d/l3", "..")],
    "link_outside": [link("l", "../outside")],
    "link_absolute": [link("l", "/etc/passwd")],
    "link_after_name": [folder("d"), link("d/l", "x/../../..")],
    "link_through": [folder("sub"), link("l", "sub"), entry("l/x", b"x")],
    "link_then_escape": [folder("a"), link("a/up", ".."), entry("a/up/x", b"x")],
    "link_dangling": [link("l", "missing/deeper")],
    "link_backslash": [link("l", "..\\..\\x")],
    "folder_modes": [folder("closed", 0o40000), entry("closed/f", b"f", 0o100000), entry("ro", b"r", 0o100444)],
    "empty": [],
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, entries in SEEDS.items():
        with zipfile.ZipFile(os.path.join(OUT, name + ".zip"), "w") as z:
            for info, data in entries:
                z.writestr(info, data)


if __name__ == "__main__":
    main()
