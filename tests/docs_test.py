"""The README and the guides hold together: every link and picture they give leads somewhere (a
file, and a heading in it as GitHub names headings), every picture in docs/images is shown, the
README links the clinic guide first, every `make` target they name is one the Makefile has, and the
developers' guide lists exactly the packages scripts/setup.sh installs.

Usage: docs_test.py
"""
import glob
import os
import re
import sys

from serving import Checks

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def read(path):
    with open(os.path.join(TOP, path), encoding="utf-8") as f:
        return f.read()


def without_code(text):
    """The text with its code blocks and code spans blanked: links inside them are not links."""
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    return re.sub(r"`[^`\n]*`", "``", text)


def without_code_blocks(text):
    return re.sub(r"```.*?```", "", text, flags=re.S)


def slug(heading):
    """A heading's anchor as GitHub makes it: lower case, punctuation dropped, blanks as hyphens."""
    text = re.sub(r"`", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text):
    found, seen = set(), {}
    for heading in re.findall(r"^#{1,6} (.+)$", without_code_blocks(text), re.M):
        base = slug(heading)
        n = seen.get(base, 0)
        found.add(base if n == 0 else f"{base}-{n}")
        seen[base] = n + 1
    return found


def links(text):
    """(target, is_picture) for each markdown link and picture outside code."""
    return [(target, bang == "!") for bang, target in re.findall(r"(!?)\[[^\]]*\]\(([^)\s]+)\)", without_code(text))]


def setup_packages():
    script = re.sub(r"(^|\s)#.*$", "", read("scripts/setup.sh"), flags=re.M)  # comments may hold ")"
    packages = set()
    for group in re.findall(r"packages\+?=\(([^)]*)\)", script):
        packages.update(group.split())
    return packages


def listed_packages(guide):
    """The backticked package names of the developers' guide's table | Profile | Packages |."""
    listed, inside = set(), False
    for line in guide.splitlines():
        if line.startswith("| Profile | Packages |"):
            inside = True
            continue
        if inside and not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        if inside and len(cells) == 2:
            listed.update(t for t in re.findall(r"`([^`]+)`", cells[1]) if re.fullmatch(r"[a-z0-9][a-z0-9.+-]+", t))
    return listed


def main():
    checks = Checks()
    docs = ["README.md"] + sorted(os.path.relpath(p, TOP) for p in glob.glob(os.path.join(TOP, "docs", "*.md")))
    shown = set()
    for doc in docs:
        text = read(doc)
        for target, picture in links(text):
            if re.match(r"^[a-z]+:", target):
                continue  # an outside address
            path, _, anchor = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
            exists = os.path.isfile(os.path.join(TOP, file))
            checks(f"{doc}: {target} leads to a file", exists)
            if picture and exists:
                shown.add(file)
            if anchor and exists and file.endswith(".md"):
                checks(f"{doc}: {target} leads to a heading", anchor in anchors(read(file)),
                       f"(headings of {file}: {sorted(anchors(read(file)))})")
    for picture in sorted(glob.glob(os.path.join(TOP, "docs", "images", "*.png"))):
        name = os.path.relpath(picture, TOP)
        checks(f"{name} is shown in a guide", name in shown)

    readme = read("README.md")
    guides = [t for t, _ in links(readme) if t.startswith("docs/")]
    checks("the README links the clinic guide first", guides[:1] == ["docs/clinic-guide.md"], str(guides))
    for command in ("make serve", "make test"):
        checks(f"the README gives `{command}`", f"`{command}`" in readme)

    makefile = read("Makefile")
    targets = set(re.findall(r"^([a-z][a-z-]*):", makefile, re.M))
    for doc in docs:
        for span in re.findall(r"`([^`\n]*)`", read(doc)):
            for target in re.findall(r"(?:^|\s)make ([a-z][a-z-]*)", span):
                checks(f"{doc}: `make {target}` is a target of the Makefile", target in targets)

    installed, listed = setup_packages(), listed_packages(read("docs/developers.md"))
    checks("scripts/setup.sh's packages were read", len(installed) >= 20, str(sorted(installed)))
    for package in sorted(installed - listed):
        checks(f"the developers' guide lists {package}", False)
    for package in sorted(listed - installed):
        checks(f"{package}, in the developers' guide, is one scripts/setup.sh installs", False)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
