#!/usr/bin/env python3
"""Fails when the guide is not whole: a relative link in README.md or docs/
that does not resolve (its file, or its anchor among the target's headings),
or a program the packages install for users that no page names."""
import pathlib
import re
import sys

top = pathlib.Path(__file__).resolve().parent.parent
pages = [top / "README.md", *sorted((top / "docs").glob("*.md"))]
link_pattern = re.compile(r"\]\(([^)\s]+)\)|<img [^>]*src=\"([^\"]+)\"")


def slug(heading):
    # As the forges make heading anchors: lower case, punctuation dropped,
    # spaces as hyphens.
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(path):
    found, fenced = set(), False
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and line.startswith("#"):
            found.add(slug(line.lstrip("#")))
    return found


def links(path):
    fenced = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if line.startswith("```"):
            fenced = not fenced
        if fenced:
            continue
        for match in link_pattern.finditer(line):
            yield number, match.group(1) or match.group(2)


problems = []
for page in pages:
    for number, target in links(page):
        if re.match(r"^[a-z]+:", target):
            continue
        file_part, _, anchor = target.partition("#")
        dest = (page.parent / file_part).resolve() if file_part else page
        where = f"{page.relative_to(top)}:{number}"
        if not dest.exists():
            problems.append(f"{where}: {target}: no such file")
        elif anchor and dest.suffix == ".md" and anchor not in anchors(dest):
            problems.append(f"{where}: {target}: no such heading in {dest.relative_to(top)}")

# The programs the packages install for users, as packaging/CMakeLists.txt
# lists them.
packaging = (top / "packaging" / "CMakeLists.txt").read_text(encoding="utf-8")
programs = re.findall(r'^\s+"[a-z]+\|([a-z-]+)\|', packaging, re.M)
if not programs:
    problems.append("packaging/CMakeLists.txt: no program found in vorlane_packages")
text = "\n".join(page.read_text(encoding="utf-8") for page in pages)
for program in programs:
    if not re.search(r"`" + re.escape(program) + r"[` ]", text):
        problems.append(f"{program}: named on no page of the guide")

for problem in problems:
    print(f"guide: {problem}", file=sys.stderr)
if problems:
    sys.exit(1)
print(f"guide: {len(pages)} pages, every relative link resolves, {len(programs)} programs named")
