"""The clinic guide against the program it describes: every flag the guide names is one the program
lists in its usage (-h), the guide's table of flags lists every flag the program has with the
defaults the program gives, and the exit status the guide gives for a malformed command line is
the one a script gets.

Usage: guide_test.py <wine runner, or ""> <executable>
"""
import os
import re
import subprocess
import sys

from serving import Checks

HERE = os.path.dirname(os.path.abspath(__file__))
GUIDE = os.path.join(HERE, "..", "docs", "clinic-guide.md")


def run(runner, exe, *args):
    command = ([runner] if runner else []) + [exe, *args]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout.replace("\r", ""), done.stderr.replace("\r", "")


def usage_flags(listing):
    """{flag: default or ""} from the usage listing: "  -port int" lines, then their help line."""
    flags, last = {}, None
    for line in listing.splitlines():
        named = re.match(r"^  -([a-z][a-z-]*)( \w+)?$", line)
        if named:
            last = named.group(1)
            flags[last] = ""
            continue
        # "(default 9111)", "(default "0.0.0.0")", "(default: …)", "(default on Windows: …)"
        default = re.search(r'\(default(?: on Windows)?:? "?([^")]*)"?\)$', line)
        if last and default:
            flags[last] = default.group(1)
    return flags


def guide_table(guide):
    """{flag: default cell} from the guide's table of flags (the one headed | Flag | Default |)."""
    rows, inside = {}, False
    for line in guide.splitlines():
        if line.startswith("| Flag | Default |"):
            inside = True
            continue
        if inside and not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        if inside and re.fullmatch(r"`-[a-z][a-z-]*`", cells[0]):
            rows[cells[0].strip("`-")] = cells[1].strip("`")
    return rows


def named_flags(guide):
    """Every flag the guide names: `-flag` on its own in a code span, and each flag of a command
    line that runs the program (in a code span or a code block)."""
    flags = set(re.findall(r"`-([a-z][a-z-]*)`", guide))
    code = re.findall(r"`([^`\n]+)`", guide) + re.findall(r"```\n(.*?)```", guide, re.S)
    for text in code:
        for line in text.splitlines():
            at = line.find("quorvela-media-server")
            if at < 0:
                continue
            flags.update(re.findall(r"(?:^|\s)-([a-z][a-z-]*)\b", line[at:]))
    return flags


def status_for(guide, words):
    """The exit status the guide's status table gives to the row whose meaning holds `words`."""
    for number, meaning in re.findall(r"^\| (\d+) \| ([^|]+) \|$", guide, re.M):
        if words in meaning:
            return int(number)
    return None


def main(runner, exe):
    checks = Checks()
    with open(GUIDE, encoding="utf-8") as f:
        guide = f.read()
    status, _, listing = run(runner, exe, "-h")
    checks("-h lists the flags", status == 0 and "Usage of" in listing, listing[-300:])
    program = usage_flags(listing)
    checks("the listing was read", len(program) >= 10, str(program))

    # -h and -help ask for the listing itself, which does not list them.
    named = named_flags(guide) - {"h", "help"}
    checks("the guide names flags", len(named) >= 10, str(sorted(named)))
    for flag in sorted(named):
        checks(f"the guide's -{flag} is a flag of the program", flag in program)

    table = guide_table(guide)
    checks("the guide's table of flags was read", len(table) >= 10, str(table))
    for flag in sorted(program):
        checks(f"the guide's table lists -{flag}", flag in table)
        if flag in table and program[flag]:
            checks(f"with the program's default for -{flag}", program[flag] in table[flag],
                   f"guide {table[flag]!r}, program {program[flag]!r}")

    malformed = status_for(guide, "malformed")
    checks("the guide gives the status of a malformed command line", malformed is not None)
    status, _, error = run(runner, exe, "-no-such-flag")
    checks("a malformed command line ends with the guide's status", status == malformed,
           f"status {status}, guide {malformed}: {error[:200]}")
    return checks.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
