#!/usr/bin/env python3
"""lmo.py IN.po OUT.lmo: a gettext catalog as LuCI reads its translations (an
"LMO" file, the form po2lmo writes): each translation's bytes padded to four,
then an index of (key, value id, offset, length) entries sorted by key, big
endian, then the index's offset. A key is the SuperFastHash of the message
id as the .po file spells it (only \\" and \\\\ unescaped), as LuCI looks it
up. Singular messages and the Plural-Forms header only: the app has no
plurals."""
import struct
import sys


def sfh(data):
    """Paul Hsieh's SuperFastHash as LuCI computes it, a lone byte read as
    a signed char."""
    mask = 0xFFFFFFFF
    h = len(data)
    if h == 0:
        return 0
    signed = lambda b: b - 256 if b >= 128 else b
    get16 = lambda i: data[i] | (data[i + 1] << 8)
    i = 0
    for _ in range(len(data) >> 2):
        h = (h + get16(i)) & mask
        tmp = ((get16(i + 2) << 11) ^ h) & mask
        h = ((h << 16) ^ tmp) & mask
        i += 4
        h = (h + (h >> 11)) & mask
    rem = len(data) & 3
    if rem == 3:
        h = (h + get16(i)) & mask
        h ^= (h << 16) & mask
        h ^= (signed(data[i + 2]) << 18) & mask
        h = (h + (h >> 11)) & mask
    elif rem == 2:
        h = (h + get16(i)) & mask
        h ^= (h << 11) & mask
        h = (h + (h >> 17)) & mask
    elif rem == 1:
        h = (h + signed(data[i])) & mask
        h ^= (h << 10) & mask
        h = (h + (h >> 1)) & mask
    h ^= (h << 3) & mask
    h = (h + (h >> 5)) & mask
    h ^= (h << 4) & mask
    h = (h + (h >> 17)) & mask
    h ^= (h << 25) & mask
    h = (h + (h >> 6)) & mask
    return h


def unquote(line):
    """The text between a line's first and last double quote, with \\" and
    \\\\ unescaped and every other escape kept as written."""
    text = line[line.index('"') + 1:line.rindex('"')]
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in '"\\':
            out.append(text[i + 1])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def messages(po):
    """(msgid, msgstr) pairs of a .po file's text."""
    pairs, current, field = [], {}, None
    for raw in po.splitlines() + [""]:
        line = raw.strip()
        if line.startswith("msgid ") or not line:
            if "msgid" in current and "msgstr" in current:
                pairs.append((current["msgid"], current["msgstr"]))
            current, field = ({}, None) if not line else ({}, "msgid")
            if line:
                current["msgid"] = unquote(line)
            continue
        if line.startswith("msgstr "):
            field = "msgstr"
            current["msgstr"] = unquote(line)
        elif line.startswith('"') and field:
            current[field] += unquote(line)
    return pairs


def lmo(pairs):
    body, index = b"", []

    def put(value):
        nonlocal body
        offset = len(body)
        body += value + b"\0" * ((4 - len(value) % 4) % 4)
        return offset

    for msgid, msgstr in pairs:
        if msgid == "":
            for header in msgstr.split("\\n"):
                if header.lower().startswith("plural-forms: "):
                    value = header[len("plural-forms: "):].encode()
                    index.append((0, 0, put(value), len(value)))
            continue
        if not msgstr:
            continue
        key, value = msgid.encode(), msgstr.encode()
        if sfh(key) == sfh(value):
            continue  # the same text: nothing to translate
        index.append((sfh(key), 1, put(value), len(value)))
    index.sort(key=lambda e: e[0])
    table = b"".join(struct.pack(">IIII", *e) for e in index)
    return body + table + struct.pack(">I", len(body))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        pairs = messages(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(lmo(pairs))


if __name__ == "__main__":
    main()
