#!/usr/bin/python3
"""The checks of openapi_check.py catch what they are for: each case spoils a copy of
docs/openapi.yaml or docs/protocol.md in one way and expects its check to fail naming the
fault; the copies left as they are pass."""

import argparse
import os
import subprocess
import sys
import tempfile

ap = argparse.ArgumentParser()
ap.add_argument("--yaml", required=True)
ap.add_argument("--protocol", required=True)
ap.add_argument("--table-dump", required=True)
a = ap.parse_args()

here = os.path.dirname(os.path.abspath(__file__))
check = os.path.join(here, "openapi_check.py")
with open(a.yaml, encoding="utf-8") as f:
    YAML = f.read()
with open(a.protocol, encoding="utf-8") as f:
    PAGE = f.read()


def replaced(text, old, new, after=None):
    start = text.index(after) if after else 0
    at = text.index(old, start)
    return text[:at] + new + text[at + len(old):]


# The catalogue's row of one reason, to leave out of a copy of the page.
LATER_BATCH_ROW = next(line + "\n" for line in PAGE.split("\n")
                       if line.startswith("| `later_batch` |"))

# (name, check, yaml text, page text, what the failure must say; None: must pass)
cases = [
    ("as they are", "methods", YAML, PAGE, None),
    ("as they are", "examples", YAML, PAGE, None),
    ("as they are", "codes", YAML, PAGE, None),
    ("as they are", "reasons", YAML, PAGE, None),
    ("a method left out", "methods",
     replaced(YAML, "        - GetAgruFili\n", ""), PAGE,
     "missing from docs/openapi.yaml: GetAgruFili"),
    ("a method the server lacks", "methods",
     replaced(YAML, "        - GetAgruFili\n", "        - GetAgruFili\n        - ApagaTudo\n"),
     PAGE, "the server's table does not have: ApagaTudo"),
    ("an argument of another type", "methods",
     replaced(YAML, "IntegerArg', description: 'months", "TextArg', description: 'months"),
     PAGE, "CalculaEntregas: args is"),
    ("an optional argument made required", "methods",
     replaced(YAML, "      minItems: 2\n", "      minItems: 4\n", after="    GetHistCaleCompArgs:"),
     PAGE, "GetHistCaleComp: required is 2"),
    ("a change not marked", "methods",
     replaced(YAML, "      x-changes: true\n", "", after="    DesfazCaleCompCall:"),
     PAGE, "DesfazCaleComp: changes is true"),
    ("a field of another size", "examples",
     replaced(YAML, "size: {const: 4}", "size: {const: 5}", after="    CaleCompPacket:"),
     PAGE, "data/fields/0/size"),
    ("an answer with a key the description lacks", "examples", YAML,
     replaced(PAGE, '"rows": [["0009", 7]]},', '"rows": [["0009", 7]]}, "extra": 1,'),
     "'extra' was unexpected"),
    ("a row value of another type", "examples", YAML,
     replaced(PAGE, '"rows": [["0009", 7]]}', '"rows": [["0009", "7"]]}'),
     "data/rows/0/1"),
    ("a refusal with an undocumented code", "examples", YAML,
     replaced(PAGE, '"code": "unknown_method"}', '"code": "no_method"}'),
     "line "),
    ("an example of a method the description lacks", "examples",
     replaced(YAML, "        - GetAgruFili\n", ""), PAGE,
     "calls 'GetAgruFili', a method docs/openapi.yaml does not describe"),
    ("a code missing from a status", "codes",
     replaced(YAML, "enum: [unauthorized, session_ended]", "enum: [unauthorized]"), PAGE,
     "status 401"),
    ("a refusal without its reason", "examples", YAML,
     replaced(PAGE, ', "code": "refused",\n "reason": "batch_not_found"}', ', "code": "refused"}'),
     "'reason' is a required property"),
    ("a reason on a refusal that is not by the rules", "examples", YAML,
     replaced(PAGE, '"code": "unknown_method"}', '"code": "unknown_method", "reason": "holiday"}'),
     "should not be valid under {'required': ['reason']}"),
    ("reasons missing from the description", "reasons",
     replaced(replaced(YAML, "        - holiday\n", "", after="    Reason:"),
              "        - branch_rescinded\n", "", after="    Reason:"), PAGE,
     "missing from Reason's x-reasons: branch_rescinded, holiday"),
    ("a reason the catalogue lacks", "reasons", YAML, replaced(PAGE, LATER_BATCH_ROW, ""),
     "docs/protocol.md does not list: later_batch"),
    ("a reason listed twice", "reasons",
     replaced(YAML, "        - holiday\n", "        - holiday\n        - holiday\n",
              after="    Reason:"), PAGE, "listed twice in x-reasons: holiday"),
]

failures = 0
with tempfile.TemporaryDirectory() as tmp:
    for name, what, text, page, expected in cases:
        y = os.path.join(tmp, "openapi.yaml")
        p = os.path.join(tmp, "protocol.md")
        with open(y, "w", encoding="utf-8") as f:
            f.write(text)
        with open(p, "w", encoding="utf-8") as f:
            f.write(page)
        run = subprocess.run([sys.executable, check, what, "--yaml", y, "--protocol", p,
                              "--table-dump", a.table_dump], capture_output=True, text=True)
        out = run.stdout + run.stderr
        if run.returncode == 77:
            print("SKIPPED: " + out.strip())
            sys.exit(77)
        ok = run.returncode == 0 if expected is None else (run.returncode == 1 and expected in out)
        if not ok:
            failures += 1
            print("FAIL: %s (%s): exit %d, expected %s\n%s"
                  % (name, what, run.returncode,
                     "a pass" if expected is None else "a failure naming %r" % expected, out))
        else:
            print("ok: %s (%s)" % (name, what))
sys.exit(1 if failures else 0)
