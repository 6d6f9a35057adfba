#!/usr/bin/python3
"""Checks of docs/openapi.yaml, one per ctest test (the first argument):

  methods   its methods are exactly the server's method table (method_table_dump): names,
            argument counts and types, which ones change data, the object's name;
  examples  every example of docs/protocol.md validates against its schemas (JSON Schema
            2020-12, as OpenAPI 3.1 uses), with no key the schemas do not declare;
  codes     the error codes of each HTTP status are those of the page's error table;
  reasons   the refusal reasons it lists are the page's catalogue ("## Refusal reasons");
  lint      the pinned @redocly/cli finds no error and no warning.

Exit 77 (a skip for ctest) with the reason when a tool it needs is not installed, or when
the page has no catalogue of reasons yet.
"""

import argparse
import copy
import json
import os
import re
import subprocess
import sys

SKIP = 77


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


try:
    import yaml
except ImportError:
    skip("python3-yaml is not installed (scripts/setup installs it)")


def load_yaml(path):
    with open(path, encoding="utf-8") as f:
        return yaml.safe_load(f)


def schemas(doc):
    return doc["components"]["schemas"]


def ref_name(node):
    ref = node.get("$ref", "") if isinstance(node, dict) else ""
    prefix = "#/components/schemas/"
    return ref[len(prefix):] if ref.startswith(prefix) else None


# --- methods ---------------------------------------------------------------------------

ARG_KINDS = {"TextArg": "text", "DateArg": "date", "IntegerArg": "integer", "DeltaArg": "delta"}


def yaml_methods(doc):
    """MethodName's names, {name: {"args": [...], "required": n, "changes": bool}} and the
    faults found on the way."""
    s = schemas(doc)
    faults = []
    names = list(s["MethodName"]["enum"])
    calls = [ref_name(r) for r in s["CallRequest"]["oneOf"]]
    mapping = s["CallRequest"]["discriminator"]["mapping"]
    answers = [ref_name(r) for r in s["MethodAnswer"]["anyOf"]]
    def differ(what, listed, suffix):
        want = {n + suffix for n in names}
        if set(listed) != want:
            faults.append("%s differs from MethodName: lacks %s, has besides %s"
                          % (what, sorted(want - set(listed)), sorted(set(listed) - want)))

    differ("CallRequest.oneOf", calls, "Call")
    differ("MethodAnswer.anyOf", answers, "Answer")
    differ("CallRequest's discriminator mapping", mapping, "")
    for n in names:
        if n in mapping and mapping[n] != "#/components/schemas/%sCall" % n:
            faults.append("CallRequest's discriminator maps %s to %r" % (n, mapping[n]))
    found = {}
    for n in names:
        call = s.get(n + "Call")
        args = s.get(n + "Args")
        answer = s.get(n + "Answer")
        if call is None or args is None or answer is None:
            faults.append("%s: %sCall, %sArgs and %sAnswer must all be in components" % (n, n, n, n))
            continue
        if call["properties"]["method"].get("const") != n:
            faults.append("%sCall: method is not const %s" % (n, n))
        for owner, node in (("Call", call), ("Answer", answer)):
            if ref_name(node["properties"].get("args", {})) != n + "Args":
                faults.append("%s%s: args is not %sArgs" % (n, owner, n))
        kinds = []
        for i, item in enumerate(args.get("prefixItems", [])):
            kind = ARG_KINDS.get(ref_name(item))
            if kind is None:
                faults.append("%sArgs: argument %d is none of %s" % (n, i + 1, sorted(ARG_KINDS)))
            kinds.append(kind)
        if args.get("items") is not False or args.get("maxItems") != len(kinds):
            faults.append("%sArgs: must end with items: false and maxItems %d" % (n, len(kinds)))
        found[n] = {"args": kinds, "required": args.get("minItems"),
                    "changes": bool(call.get("x-changes", False))}
    return names, found, faults


def check_methods(doc, dump):
    run = subprocess.run([dump], capture_output=True, text=True)
    if run.returncode != 0:
        print("method_table_dump failed: " + run.stderr)
        return 1
    table = json.loads(run.stdout)
    names, mine, faults = yaml_methods(doc)
    if schemas(doc)["ObjectName"].get("const") != table["object"]:
        faults.append("ObjectName is %r, the server's object %r"
                      % (schemas(doc)["ObjectName"].get("const"), table["object"]))
    missing = sorted(set(table["methods"]) - set(names))
    extra = sorted(set(names) - set(table["methods"]))
    if missing:
        faults.append("methods of the server's table missing from docs/openapi.yaml: "
                      + ", ".join(missing))
    if extra:
        faults.append("methods in docs/openapi.yaml that the server's table does not have: "
                      + ", ".join(extra))
    for name in sorted(set(mine) & set(table["methods"])):
        want, got = table["methods"][name], mine[name]
        for key in ("args", "required", "changes"):
            if want[key] != got[key]:
                faults.append("%s: %s is %s in the server's table, %s in docs/openapi.yaml"
                              % (name, key, json.dumps(want[key]), json.dumps(got[key])))
    for f in faults:
        print("FAIL: " + f)
    if not faults:
        print("%d methods, as the server's table" % len(mine))
    return 1 if faults else 0


# --- examples --------------------------------------------------------------------------

PLACEHOLDERS = {"{{YEAR}}": "2027", "{{NEXT_YEAR}}": "2028", "{{TODAY}}": "2027-03-15"}


def protocol_blocks(path):
    """Every ```json block: (kind, code, text, line, method section), kind "request",
    "answer" or "" (a plain block)."""
    blocks = []
    section = ""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("## "):
            section = ""
        elif line.startswith("### "):
            section = line[4:].strip()
        m = re.match(r"^```json(?:\s+(request|answer))?(?:\s+(\S+))?\s*$", line)
        if m:
            start = i + 1
            i += 1
            body = []
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            if i == len(lines):
                raise SystemExit("docs/protocol.md: block at line %d is left open" % start)
            text = "\n".join(body)
            for k, v in PLACEHOLDERS.items():
                text = text.replace(k, v)
            blocks.append((m.group(1) or "", m.group(2) or "", text, start, section))
        i += 1
    return blocks


def strict(node):
    """The schemas with every object closed to keys they do not declare: an example that shows
    a key the description lacks (or misspells one) fails."""
    if isinstance(node, dict):
        out = {k: strict(v) for k, v in node.items()}
        if out.get("type") == "object" and "unevaluatedProperties" not in out:
            out["unevaluatedProperties"] = False
        return out
    if isinstance(node, list):
        return [strict(v) for v in node]
    return node


def validator_for(doc):
    try:
        import jsonschema
    except ImportError:
        skip("python3-jsonschema is not installed (scripts/setup installs it)")
    root = strict(copy.deepcopy(doc))
    resolver = jsonschema.RefResolver(base_uri="", referrer=root)

    def errors(instance, schema):
        v = jsonschema.Draft202012Validator(schema, resolver=resolver)
        return [e for e in v.iter_errors(instance)]

    return root, errors


def describe(errs):
    """The error that says most: a key refused as unevaluated is often only the echo of a
    deeper failure in that key's value."""
    from jsonschema.exceptions import best_match
    real = [e for e in errs if e.validator != "unevaluatedProperties"] or errs
    e = best_match(sorted(real, key=lambda e: -len(e.absolute_path)))
    while e.context:
        deeper = [c for c in e.context if c.validator != "unevaluatedProperties"] or e.context
        e = best_match(deeper)
    where = "/".join(str(p) for p in e.absolute_path) or "(top)"
    return "%s: %s" % (where, e.message[:300])


def check_examples(doc, protocol):
    root, errors = validator_for(doc)
    call = root["paths"]["/call"]["post"]
    request_schema = call["requestBody"]["content"]["application/json"]["schema"]
    answer_schema = call["responses"]["200"]["content"]["application/json"]["schema"]
    names = set(schemas(doc)["MethodName"]["enum"])
    object_name = schemas(doc)["ObjectName"]["const"]
    # A plain block is one of the bodies the protocol exchanges.
    bodies = ["LoginRequest", "LoginAnswer", "OkAnswer", "Refusal", "Error", "Health", "Live",
              "DataPacket"]
    plain_schema = {"anyOf": [request_schema] + [{"$ref": "#/components/schemas/" + b}
                                                 for b in bodies]}

    def ref(name):
        return {"$ref": "#/components/schemas/" + name}

    faults = []
    counted = 0
    blocks = protocol_blocks(protocol)
    pending = None  # the request an answer block answers
    for kind, code, text, line, section in blocks:
        try:
            value = json.loads(text)
        except ValueError as e:
            faults.append("line %d: not JSON: %s" % (line, e))
            pending = None
            continue
        counted += 1
        if kind == "request":
            errs = errors(value, request_schema)
            method = value.get("method") if isinstance(value, dict) else None
            known = method in names and value.get("object") == object_name
            if known:
                errs = errors(value, ref(method + "Call")) or errs
            elif code not in ("unknown_method", "unknown_object"):
                faults.append("line %d: calls %r, a method docs/openapi.yaml does not describe"
                              % (line, method))
            if errs:
                faults.append("line %d (%s request): %s" % (line, section, describe(errs)))
            pending = (method if known else None, code)
        elif kind == "answer":
            if pending is None:
                faults.append("line %d: an answer block without a request before it" % line)
                continue
            method, expected = pending
            pending = None
            errs = errors(value, answer_schema)
            if not expected and method:
                errs = errors(value, ref(method + "Answer")) or errs
            elif expected:
                errs = errors(value, ref("Refusal")) or errs
                if not errs and value.get("code") != expected:
                    errs = []
                    faults.append("line %d: the answer's code is %r, the request expects %r"
                                  % (line, value.get("code"), expected))
            if errs:
                faults.append("line %d (%s answer): %s" % (line, section, describe(errs)))
        else:
            pending = None
            errs = errors(value, plain_schema)
            if errs:
                faults.append("line %d: fits none of the bodies %s: %s"
                              % (line, bodies, describe(errs)))
    for f in faults:
        print("FAIL: " + f)
    if counted < 40:
        faults.append("only %d JSON blocks read from %s" % (counted, protocol))
        print("FAIL: " + faults[-1])
    if not faults:
        print("%d examples of docs/protocol.md validate" % counted)
    return 1 if faults else 0


# --- codes and reasons -----------------------------------------------------------------

def section_lines(path, heading):
    """The lines of a "## " section, or None when the page has no such section."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out, inside, seen = [], False, False
    for line in lines:
        if line.startswith("## "):
            inside = line.strip() == heading
            seen = seen or inside
            continue
        if inside:
            out.append(line)
    return out if seen else None


def documented_codes(protocol):
    table = {}
    for line in section_lines(protocol, "## Errors") or []:
        m = re.match(r"^\|\s*(\d{3})\s*\|([^|]*)\|", line)
        if m:
            table[m.group(1)] = set(re.findall(r"`([a-z_]+)`", m.group(2)))
    return table


def resolve(doc, node):
    while isinstance(node, dict) and "$ref" in node and node["$ref"].startswith("#/"):
        target = doc
        for part in node["$ref"][2:].split("/"):
            target = target[part]
        node = target
    return node


def yaml_codes(doc):
    """status -> the codes the description gives it, over every operation."""
    codes = {}
    for path, item in doc["paths"].items():
        for op in item.values():
            for status, response in op.get("responses", {}).items():
                response = resolve(doc, response)
                schema = response.get("content", {}).get("application/json", {}).get("schema")
                if schema is None:
                    continue
                if status == "200":
                    for alt in schema.get("oneOf", []):
                        alt = resolve(doc, alt)
                        code = alt.get("properties", {}).get("code", {})
                        codes.setdefault(status, set()).update(code.get("enum", []))
                    continue
                code = schema.get("properties", {}).get("code", {})
                if "enum" not in code:
                    print("FAIL: %s %s: the error schema lists no codes" % (path, status))
                    codes.setdefault(status, set()).add("?")
                codes.setdefault(status, set()).update(code.get("enum", []))
    return {k: v for k, v in codes.items() if v}


def check_codes(doc, protocol):
    want = documented_codes(protocol)
    got = yaml_codes(doc)
    faults = []
    for status in sorted(set(want) | set(got)):
        w, g = want.get(status, set()), got.get(status, set())
        if w != g:
            faults.append("status %s: docs/protocol.md's error table gives %s, docs/openapi.yaml %s"
                          % (status, sorted(w), sorted(g)))
    if len(want) < 5:
        faults.append("read only %d rows of the error table of %s" % (len(want), protocol))
    for f in faults:
        print("FAIL: " + f)
    if not faults:
        print("%d statuses with the codes of the error table" % len(want))
    return 1 if faults else 0


def documented_reasons(protocol):
    lines = section_lines(protocol, "## Refusal reasons")
    if lines is None:
        return None
    reasons, in_table = [], False
    for line in lines:
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else []
        if cells[:3] == ["reason", "message", "methods"]:
            in_table = True
            continue
        if not in_table or not cells:
            continue
        m = re.fullmatch(r"`([^`]+)`", cells[0])
        if m:
            reasons.append(m.group(1))
    return reasons


def check_reasons(doc, protocol):
    reasons = documented_reasons(protocol)
    if reasons is None:
        skip("docs/protocol.md has no section \"## Refusal reasons\" yet")
    listed = schemas(doc)["Reason"].get("x-reasons", [])
    faults = []
    if not reasons:
        faults.append("the catalogue of docs/protocol.md lists no reason "
                      "(a table headed | reason | message | methods |)")
    missing = sorted(set(reasons) - set(listed))
    extra = sorted(set(listed) - set(reasons))
    if missing:
        faults.append("reasons of docs/protocol.md missing from Reason's x-reasons: "
                      + ", ".join(missing))
    if extra:
        faults.append("reasons in Reason's x-reasons that docs/protocol.md does not list: "
                      + ", ".join(extra))
    doubled = sorted({r for r in listed if listed.count(r) > 1})
    if doubled:
        faults.append("reasons listed twice in x-reasons: " + ", ".join(doubled))
    for f in faults:
        print("FAIL: " + f)
    if not faults:
        print("%d reasons, as the catalogue" % len(reasons))
    return 1 if faults else 0


# --- lint ------------------------------------------------------------------------------

def check_lint(yaml_path, lint_dir):
    redocly = os.path.join(lint_dir, "node_modules", ".bin", "redocly")
    if not os.access(redocly, os.X_OK):
        skip("@redocly/cli is not installed in %s (scripts/setup runs npm ci there)" % lint_dir)
    env = dict(os.environ, REDOCLY_TELEMETRY="off", REDOCLY_SUPPRESS_UPDATE_NOTICE="true",
               NO_UPDATE_NOTIFIER="1")
    run = subprocess.run([redocly, "lint", "--config", os.path.join(lint_dir, "redocly.yaml"),
                          "--format=json", yaml_path],
                         capture_output=True, text=True, env=env, cwd=lint_dir)
    try:
        report = json.loads(run.stdout)
    except ValueError:
        print("FAIL: redocly gave no report (exit %d): %s%s" % (run.returncode, run.stdout,
                                                                 run.stderr))
        return 1
    for p in report.get("problems", []):
        where = ", ".join(l.get("pointer", "") for l in p.get("location", []))
        print("FAIL: %s %s: %s (%s)" % (p.get("severity"), p.get("ruleId"), p.get("message"),
                                        where))
    totals = report.get("totals", {})
    bad = totals.get("errors", 1) + totals.get("warnings", 1)
    if run.returncode != 0 and not bad:
        print("FAIL: redocly exited %d: %s" % (run.returncode, run.stderr))
        return 1
    if not bad:
        print("redocly %s: no error, no warning" % report.get("version"))
    return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("check", choices=["methods", "examples", "codes", "reasons", "lint"])
    ap.add_argument("--yaml", required=True)
    ap.add_argument("--protocol", required=True)
    ap.add_argument("--table-dump")
    ap.add_argument("--lint-dir")
    a = ap.parse_args()
    if a.check == "lint":
        return check_lint(a.yaml, a.lint_dir)
    doc = load_yaml(a.yaml)
    if a.check == "methods":
        return check_methods(doc, a.table_dump)
    if a.check == "examples":
        return check_examples(doc, a.protocol)
    if a.check == "codes":
        return check_codes(doc, a.protocol)
    return check_reasons(doc, a.protocol)


if __name__ == "__main__":
    sys.exit(main())
