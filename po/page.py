#!/usr/bin/env python3
"""The page's own texts, for gettext: gathered from the page into a template,
and given back to the page in each language from the built catalogues.

    page.py extract INDEX MANIFEST OUT.pot
        every text of the page: an element's text or attributes where its
        data-words attribute names them ("text title aria-label content"), and
        what its scripts give to inlanguage('...'); the manifest's description
    page.py words INDEX MANIFEST LOCALEDIR WORDS MANIFESTS LANG...
        WORDS: {"languages": [...], "texts": {lang: {English: text}}}, for the
        page to choose from and put in (index.html, web/page.cmake), and
        MANIFESTS/manifest.LANG.webmanifest for each language

A text is the element's words with every run of white space made one space,
as the page's script finds it to look it up.
"""

import gettext
import html.parser
import json
import re
import sys

PARTS = ("text", "title", "aria-label", "content")


def squeeze(s):
    return " ".join(s.split())


class Texts(html.parser.HTMLParser):
    """The page's texts in order, each with its line and where it is: [(line,
    text, "marked" for an element's, "script" for a script's)]."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.found = []
        self.open = []  # [tag, line, parts of its text] of elements whose text is wanted
        self.script = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        line = self.getpos()[0]
        wanted = (a.get("data-words") or "").split()
        for part in wanted:
            if part not in PARTS:
                raise SystemExit(f"page.py: line {line}: data-words names {part!r}")
            if part != "text":
                if not a.get(part):
                    raise SystemExit(f"page.py: line {line}: no {part} to translate")
                self.found.append((line, squeeze(a[part]), "marked"))
        if "text" in wanted:
            self.open.append([tag, line, []])
        if tag == "script":
            self.script = (line, [])

    def handle_endtag(self, tag):
        if self.open and self.open[-1][0] == tag:
            _, line, parts = self.open.pop()
            self.found.append((line, squeeze("".join(parts)), "marked"))
        if tag == "script" and self.script:
            line, parts = self.script
            code = "".join(parts)
            for m in re.finditer(r"\binlanguage\('((?:[^'\\]|\\.)*)'\)", code):
                at = line + code.count("\n", 0, m.start())
                self.found.append((at, m.group(1).encode().decode("unicode_escape"), "script"))
            self.script = None

    def handle_data(self, data):
        if self.open:
            self.open[-1][2].append(data)
        if self.script:
            self.script[1].append(data)


def pagetexts(index):
    p = Texts()
    with open(index, encoding="utf-8") as f:
        p.feed(f.read())
    return p.found


def quoted(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def extract(index, manifest, out):
    texts = {}
    for line, text, _ in pagetexts(index):
        texts.setdefault(text, []).append(f"{index}:{line}")
    with open(manifest, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            if '"description"' in line:
                texts.setdefault(
                    json.loads("{" + line.strip().rstrip(",") + "}")["description"], []
                ).append(f"{manifest}:{n}")
    with open(out, "w", encoding="utf-8") as f:
        f.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n')
        for text, where in texts.items():
            flag = "#, c-format\n" if "%s" in text else ""  # inlanguage(...).replace('%s', ...)
            f.write(f"\n#: {' '.join(where)}\n{flag}msgid {quoted(text)}\nmsgstr \"\"\n")


def words(index, manifest, localedir, out, manifests, langs):
    english = list(dict.fromkeys(text for _, text, _ in pagetexts(index)))
    with open(manifest, encoding="utf-8") as f:
        base = json.load(f)
    texts = {}
    for lang in langs:
        with open(f"{localedir}/{lang}/LC_MESSAGES/hopswap.mo", "rb") as f:
            t = gettext.GNUTranslations(f)
        texts[lang] = {e: t.gettext(e) for e in english if t.gettext(e) != e}
        m = dict(base, lang=lang.replace("_", "-"), description=t.gettext(base["description"]))
        with open(f"{manifests}/manifest.{lang}.webmanifest", "w", encoding="utf-8") as f:
            json.dump(m, f, ensure_ascii=False, indent=2)
            f.write("\n")
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"languages": langs, "texts": texts}, f, ensure_ascii=False, sort_keys=True)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "extract":
        extract(*sys.argv[2:])
    elif len(sys.argv) >= 7 and sys.argv[1] == "words":
        words(*sys.argv[2:7], sys.argv[7:])
    else:
        raise SystemExit(__doc__)
