#!/usr/bin/env python3
"""GetCaleComp over HTTP against the machine's floor outside the project.

nginx serves the exact bytes (and Content-Type) of a GetCaleComp answer taken from cmpserver;
cmpserver serves the same call on SQLite (a demo database made by `cmpserver demo`) and on
PostgreSQL (HOSTFW_TEST_PG_URL's cluster, else a throwaway cluster of scripts/pg-test-cluster),
with its answer cache and without it. wrk, in its own process and on cores of its own, drives
each with keep-alive, posting the same request (a signed-in operator's token). Every answer of
the warm-up run is compared with the expected status and bytes before anything is timed; the
timed runs then fail on any non-200 answer or socket error.

Prints requests per second at 1 and 32 connections for cmpserver and for nginx, and how many
times slower cmpserver is (nginx / cmpserver).

  bench/http_floor.py [--build DIR] [--seconds S] [--server-cpus LIST] [--wrk-cpus LIST]
                      [--pg-cpus LIST] [--engines sqlite,pg]

Needs the Debian packages nginx-light (or any nginx) and wrk (the script installs nothing:
apt-get install nginx-light wrk), util-linux's taskset, and for PostgreSQL the postgresql
package. Runs in about two and a half minutes; everything it starts and writes is removed on
exit, also on failure or Ctrl-C.
"""

import argparse
import json
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OPERATOR = "DEMO"
CONNECTIONS = (1, 32)
# Where the project stands against this floor: cmpserver/nginx at 1 / 32 connections.
GOALS = {
    ("SQLite", True): (1.1, 1.4),
    ("SQLite", False): (1.3, 2.0),
    ("PostgreSQL", True): (1.5, 2.0),
    ("PostgreSQL", False): (2.5, 4.0),
}


class BenchError(Exception):
    pass


def fail(message):
    raise BenchError(message)


def missing_tools(want_pg):
    missing = []
    if not shutil.which("nginx") and not os.path.exists("/usr/sbin/nginx"):
        missing.append("nginx-light")
    if not shutil.which("wrk"):
        missing.append("wrk")
    if not shutil.which("taskset"):
        missing.append("util-linux")
    if want_pg and not os.environ.get("HOSTFW_TEST_PG_URL") and not (
        os.path.isdir("/usr/lib/postgresql")
    ):
        missing.append("postgresql")
    if want_pg and not shutil.which("psql"):
        missing.append("postgresql-client")
    return missing


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_count(cpus):
    n = 0
    for part in cpus.split(","):
        a, _, b = part.partition("-")
        n += int(b) - int(a) + 1 if b else 1
    return n


class Run:
    """Everything started and made, undone in reverse order on exit."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="cmp-http-floor-")
        # nginx's workers may run as another user: they must reach the answer file.
        os.chmod(self.tmp, 0o755)
        self.undo = []

    def process(self, argv, **kw):
        log = open(os.path.join(self.tmp, "%s-%d.log" % (os.path.basename(argv[0]),
                                                         len(self.undo))), "wb")
        p = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, **kw)
        p.log_path = log.name
        self.undo.append(lambda: stop(p))
        return p

    def close(self):
        while self.undo:
            try:
                self.undo.pop()()
            except Exception as e:  # keep undoing the rest
                print("cleanup: %s" % e, file=sys.stderr)
        shutil.rmtree(self.tmp, ignore_errors=True)


def stop(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def http(port, method, path, body=None, headers=None):
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=body,
                                 method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, r.headers.get("Content-Type"), r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers.get("Content-Type"), e.read()


def wait_ready(port, proc, what, path):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            with open(proc.log_path, errors="replace") as f:
                fail("%s ended at start (code %s): %s" % (what, proc.returncode,
                                                          f.read()[-2000:].strip()))
        try:
            if http(port, "GET", path)[0] == 200:
                return
        except OSError:
            pass
        time.sleep(0.05)
    fail("%s did not answer %s within 30 s" % (what, path))


def run_tool(argv, what, env=None, stdin=None):
    r = subprocess.run(argv, capture_output=True, text=True, env=env, input=stdin)
    if r.returncode != 0:
        text = (r.stderr or r.stdout).strip().splitlines()
        fail("%s failed (%d): %s" % (what, r.returncode, text[0] if text else ""))
    return r.stdout


def lua_string(text):
    return json.dumps(text)  # a JSON string of ASCII paths is a valid Lua string


def write_scripts(run, name, request_body, token, expected):
    """The timed script, and the checking one that compares every answer of its run."""
    req_file = os.path.join(run.tmp, name + ".request")
    exp_file = os.path.join(run.tmp, name + ".expected")
    with open(req_file, "wb") as f:
        f.write(request_body)
    with open(exp_file, "wb") as f:
        f.write(expected)
    common = """
local function slurp(path)
  local f = assert(io.open(path, "rb"))
  local text = f:read("*a")
  f:close()
  return text
end
wrk.method = "POST"
wrk.path = "/call"
wrk.body = slurp(%s)
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer %s"
""" % (lua_string(req_file), token)
    timed = os.path.join(run.tmp, name + ".lua")
    with open(timed, "w") as f:
        f.write(common)
    checking = os.path.join(run.tmp, name + "-check.lua")
    with open(checking, "w") as f:
        f.write(common + """
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) expected = slurp(%s); good = 0; bad = 0; sample = "" end
function response(status, headers, body)
  if status == 200 and body == expected then
    good = good + 1
  else
    bad = bad + 1
    if sample == "" then sample = status .. " " .. string.sub(body or "", 1, 200) end
  end
end
function done(summary, latency, requests)
  local g, b, s = 0, 0, ""
  for _, t in ipairs(threads) do
    g = g + t:get("good"); b = b + t:get("bad")
    if s == "" then s = t:get("sample") end
  end
  io.write(string.format("checked good=%%d bad=%%d\\n", g, b))
  if b > 0 then io.write("first wrong answer: " .. s .. "\\n") end
end
""" % lua_string(exp_file))
    return timed, checking


def wrk(args, port, script, connections, seconds):
    threads = min(connections, cpu_count(args.wrk_cpus))
    out = run_tool(["taskset", "-c", args.wrk_cpus, "wrk", "-t", str(threads),
                    "-c", str(connections), "-d", "%ds" % seconds, "--timeout", "10s",
                    "-s", script, "http://127.0.0.1:%d/call" % port], "wrk")
    m = re.search(r"Requests/sec:\s+([0-9.]+)", out)
    if not m:
        fail("wrk printed no rate:\n" + out)
    if re.search(r"Non-2xx or 3xx responses", out):
        fail("answers other than 200 under wrk:\n" + out)
    if re.search(r"Socket errors", out):
        fail("socket errors under wrk:\n" + out)
    return float(m.group(1)), out


def check_run(args, port, script, what):
    """One warm-up run whose every answer is compared with the expected bytes."""
    _, out = wrk(args, port, script, max(CONNECTIONS), 1)
    m = re.search(r"checked good=(\d+) bad=(\d+)", out)
    if not m or int(m.group(2)) != 0 or int(m.group(1)) == 0:
        fail("%s: wrong answers in the checked run:\n%s" % (what, out))


def start_nginx(run, args, name, content_type, body):
    root = os.path.join(run.tmp, "www-" + name)
    os.makedirs(root)
    os.chmod(root, 0o755)
    with open(os.path.join(root, "call"), "wb") as f:
        f.write(body)
    os.chmod(os.path.join(root, "call"), 0o644)
    prefix = os.path.join(run.tmp, "nginx-" + name)
    os.makedirs(prefix)
    port = free_port()
    conf = os.path.join(prefix, "nginx.conf")
    temp_paths = "".join("    %s_temp_path %s;\n" % (k, os.path.join(prefix, k))
                         for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    with open(conf, "w") as f:
        f.write("""daemon off;
worker_processes %d;
pid %s;
error_log %s warn;
events { worker_connections 1024; }
http {
    access_log off;
%s    sendfile on;
    tcp_nodelay on;
    open_file_cache max=16 inactive=600s;
    open_file_cache_valid 600s;
    keepalive_timeout 120s;
    keepalive_requests 100000000;
    server {
        listen 127.0.0.1:%d;
        root %s;
        # The static module answers POST with 405: sent on to the file, as a GET, with 200.
        location = /call {
            default_type "%s";
            error_page 405 =200 $uri;
        }
    }
}
""" % (cpu_count(args.server_cpus), os.path.join(prefix, "nginx.pid"),
           os.path.join(prefix, "error.log"), temp_paths, port, root, content_type))
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    p = run.process(["taskset", "-c", args.server_cpus, nginx, "-p", prefix, "-c", conf,
                     "-e", os.path.join(prefix, "error.log")])
    wait_ready(port, p, "nginx", "/call")
    return port


def start_cmpserver(run, args, cache_mb, data_dir, env):
    port = free_port()
    p = run.process(["taskset", "-c", args.server_cpus, args.cmpserver, "serve",
                     "--listen", "127.0.0.1", "--port", str(port),
                     "--io-threads", str(max(2, cpu_count(args.server_cpus))),
                     "--data-dir", data_dir, "--answer-cache-mb", str(cache_mb),
                     "--log-level", "error"], env=env)
    wait_ready(port, p, "cmpserver", "/health")
    return port, p


def sign_in(port, password):
    status, _, body = http(port, "POST", "/login",
                           json.dumps({"operator": OPERATOR, "password": password}).encode(),
                           {"Content-Type": "application/json"})
    if status != 200:
        fail("sign-in refused (%d): %s" % (status, body[:200]))
    return json.loads(body)["token"]


def pg_database(run, args):
    """A database of its own on the test cluster, or on a cluster started for this run."""
    admin = os.environ.get("HOSTFW_TEST_PG_URL")
    if not admin:
        cluster = os.path.join(run.tmp, "pg")
        tool = os.path.join(REPO, "scripts", "pg-test-cluster")
        # The cluster's processes on cores of their own, apart from wrk's.
        admin = run_tool(["taskset", "-c", args.pg_cpus, tool, "start", cluster],
                         "pg-test-cluster start").strip().splitlines()[-1]
        run.undo.append(lambda: subprocess.run([tool, "stop", cluster],
                                               capture_output=True))
    name = "bench_http_%d" % os.getpid()
    m = re.match(r"^(postgres(?:ql)?://[^/]*)(/[^?]*)?(\?.*)?$", admin)
    if not m:
        fail("not a postgresql:// URL: HOSTFW_TEST_PG_URL")
    # libpq takes the parts from the environment: a password never shows in the process list.
    u = urllib.parse.urlsplit(admin)
    env = dict(os.environ, PGHOST=u.hostname or "", PGPORT=str(u.port or 5432),
               PGUSER=urllib.parse.unquote(u.username or ""),
               PGPASSWORD=urllib.parse.unquote(u.password or ""),
               PGDATABASE=urllib.parse.unquote(u.path.lstrip("/")) or "postgres")
    for key, value in urllib.parse.parse_qsl(u.query):
        env["PG" + key.upper()] = value
    run_tool(["psql", "-q", "-v", "ON_ERROR_STOP=1", "-c", "CREATE DATABASE %s" % name],
             "CREATE DATABASE", env=env)
    run.undo.append(lambda: subprocess.run(
        ["psql", "-q", "-c", "DROP DATABASE IF EXISTS %s WITH (FORCE)" % name],
        capture_output=True, env=env))
    return m.group(1) + "/" + name + (m.group(3) or "")


def engine_rows(run, args, engine, db_url, results):
    env = dict(os.environ)
    # The servers of this engine share one token key, kept in the run's folder.
    env["CMPSERVER_TOKEN_SECRET"] = secrets.token_urlsafe(32)
    # In the environment, not on the command line, for the password of a PostgreSQL URL.
    env["CMPSERVER_DB_URL"] = db_url
    run_tool([args.cmpserver, "demo"], "cmpserver demo", env=env)
    password = secrets.token_urlsafe(18)
    run_tool([args.cmpserver, "add-operator", "--operator", OPERATOR,
              "--name", "Operador do bench"], "cmpserver add-operator", env=env,
             stdin=password + "\n")
    year = str(time.localtime().tm_year)
    request = json.dumps({"object": "Cmp01100.rdmCaleComp", "method": "GetCaleComp",
                          "args": ["0001", "01", year]}).encode()
    data_dir = os.path.join(run.tmp, "data-" + engine)
    expected = None
    for cached in (True, False):
        port, proc = start_cmpserver(run, args, 64 if cached else 0, data_dir, env)
        token = sign_in(port, password)
        status, content_type, body = http(port, "POST", "/call", request, {
            "Content-Type": "application/json", "Authorization": "Bearer " + token})
        answer = json.loads(body) if status == 200 else {}
        if answer.get("ok") is not True:
            fail("GetCaleComp on %s answered %d: %s" % (engine, status, body[:300]))
        if not answer["data"]["rows"]:
            fail("GetCaleComp on %s answered an empty calendar" % engine)
        if expected is None:
            expected = (content_type, body)
        elif (content_type, body) != expected:
            fail("%s: the answer without the cache differs from the cached one" % engine)
        name = "%s-%s" % (engine, "cached" if cached else "uncached")
        timed, checking = write_scripts(run, name, request, token, body)
        nginx_port = start_nginx(run, args, name, content_type, body)
        n_status, n_type, n_body = http(nginx_port, "POST", "/call", request,
                                        {"Content-Type": "application/json"})
        if (n_status, n_type, n_body) != (200, content_type, body):
            fail("nginx does not answer cmpserver's bytes (%d, %s, %d bytes)"
                 % (n_status, n_type, len(n_body)))
        check_run(args, port, checking, "cmpserver " + name)
        check_run(args, nginx_port, checking, "nginx " + name)
        row = {"engine": engine, "cached": cached, "bytes": len(body)}
        for c in CONNECTIONS:
            # Taken in turns so that a busy moment of the machine falls on both alike.
            row[("cmp", c)] = wrk(args, port, timed, c, args.seconds)[0]
            row[("nginx", c)] = wrk(args, nginx_port, timed, c, args.seconds)[0]
        results.append(row)
        run.undo.pop()()  # nginx
        run.undo.pop()()  # this cmpserver
        if proc.poll() not in (None, 0, -signal.SIGTERM):
            fail("cmpserver ended with %s" % proc.returncode)


def print_table(results, args):
    print("GetCaleComp of a year (branch 0001, periodicity 01), wrk %d s a run, keep-alive;"
          " server cores %s, wrk cores %s, PostgreSQL %s"
          % (args.seconds, args.server_cpus, args.wrk_cpus,
             "unpinned (HOSTFW_TEST_PG_URL)" if os.environ.get("HOSTFW_TEST_PG_URL")
             else "cores " + args.pg_cpus))
    print("%-22s %10s %10s %10s %10s  %-13s %s" % ("", "cmp c=1", "nginx c=1", "cmp c=32",
                                                  "nginx c=32", "ratio 1/32", "goal"))
    for r in results:
        ratios = [r[("nginx", c)] / r[("cmp", c)] for c in CONNECTIONS]
        goal = GOALS[(r["engine"], r["cached"])]
        print("%-22s %10.0f %10.0f %10.0f %10.0f  %-13s %.1f / %.1f" % (
            "%s, %s" % (r["engine"], "cached" if r["cached"] else "cache off"),
            r[("cmp", 1)], r[("nginx", 1)], r[("cmp", 32)], r[("nginx", 32)],
            "%.2f / %.2f" % tuple(ratios), goal[0], goal[1]))
    print("req/s; ratio = nginx req/s / cmpserver req/s (how many times slower cmpserver is);"
          " answers of %s bytes" % ", ".join(sorted({str(r["bytes"]) for r in results})))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--seconds", type=int, default=5)
    ap.add_argument("--server-cpus", default="2-5", help="cores of the servers (taskset -c)")
    ap.add_argument("--wrk-cpus", default="6-9", help="cores of wrk (taskset -c)")
    ap.add_argument("--pg-cpus", default="10-13",
                    help="cores of the PostgreSQL cluster the bench starts (taskset -c; without"
                         " HOSTFW_TEST_PG_URL)")
    ap.add_argument("--engines", default="sqlite,pg", help="sqlite, pg or both (the default)")
    args = ap.parse_args()
    args.cmpserver = os.path.join(args.build, "bin", "cmpserver")
    engines = args.engines.split(",")
    if not engines or any(e not in ("sqlite", "pg") for e in engines):
        ap.error("--engines: sqlite, pg or sqlite,pg")
    missing = missing_tools("pg" in engines)
    if missing:
        print("http_floor: missing Debian packages: %s (apt-get install %s)"
              % (", ".join(missing), " ".join(missing)), file=sys.stderr)
        return 2
    if not os.access(args.cmpserver, os.X_OK):
        print("http_floor: %s not found: build first (or --build DIR)" % args.cmpserver,
              file=sys.stderr)
        return 2

    run = Run()
    # SIGTERM and SIGHUP unwind like Ctrl-C, through the cleanup below.
    def interrupted(*_):
        raise KeyboardInterrupt()

    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, interrupted)
    results = []
    try:
        if "sqlite" in engines:
            engine_rows(run, args, "SQLite", "sqlite:" + os.path.join(run.tmp, "demo.db"),
                        results)
        if "pg" in engines:
            engine_rows(run, args, "PostgreSQL", pg_database(run, args), results)
        print_table(results, args)
        return 0
    except BenchError as e:
        print("http_floor: %s" % e, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("http_floor: interrupted", file=sys.stderr)
        return 130
    finally:
        run.close()


if __name__ == "__main__":
    sys.exit(main())
