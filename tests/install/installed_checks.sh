# Checks of an installed tree, shared by the install and the package tests (sourced).
# Each takes the folder of the installed programs and a scratch folder, runs the programs
# from there (nothing from the build tree, no LD_LIBRARY_PATH) and fails loudly.

fail() { echo "FAILED: $*" >&2; exit 1; }

# check_version <program> <expected version>
check_version() {
    local out
    out=$("$1" --version) || fail "$1 --version exited $?"
    # Built from a git checkout, the commit follows: "cmpserver 0.10.0 (git 0921cb1e2f-dirty)".
    printf '%s\n' "$out" | grep -Eqx "$(basename "$1") ${2//./\\.}( \(git [0-9a-f]{10}(-dirty)?\))?" \
        || fail "$1 --version printed '$out', not '$(basename "$1") $2'"
    echo "ok: $out"
}

# check_server <bin> <scratch>: demo database, an operator, serve, a sign-in and a call.
check_server() {
    local bin=$1 work=$2 db="sqlite:$2/demo.db" log=$2/serve.log pid port token answer
    mkdir -p "$work/data"
    "$bin/cmpserver" demo --db "$db" >/dev/null || fail "cmpserver demo"
    echo "senha-de-teste-123" | "$bin/cmpserver" add-operator --db "$db" --operator DEMO \
        --name "Demo" >/dev/null || fail "cmpserver add-operator"
    CMPSERVER_TOKEN_SECRET=0123456789abcdef0123456789abcdef \
        "$bin/cmpserver" serve --db "$db" --port 0 --data-dir "$work/data" 2>"$log" &
    pid=$!
    trap 'kill $pid 2>/dev/null' EXIT
    for _ in $(seq 100); do
        port=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log")
        [ -n "$port" ] && break
        kill -0 $pid 2>/dev/null || fail "cmpserver serve ended: $(cat "$log")"
        sleep 0.1
    done
    [ -n "$port" ] || fail "cmpserver serve did not start: $(cat "$log")"
    token=$(curl -sf -X POST "http://127.0.0.1:$port/login" -H 'Content-Type: application/json' \
        -d '{"operator": "DEMO", "password": "senha-de-teste-123"}' \
        | sed -n 's/.*"token": *"\([^"]*\)".*/\1/p')
    [ -n "$token" ] || fail "no token from /login"
    answer=$(curl -sf -X POST "http://127.0.0.1:$port/call" -H "Authorization: Bearer $token" \
        -H 'Content-Type: application/json' \
        -d "{\"object\": \"Cmp01100.rdmCaleComp\", \"method\": \"GetCaleComp\",
             \"args\": [\"0001\", \"01\", \"$(date +%Y)\"]}") || fail "/call GetCaleComp"
    case $answer in *'"ok":true'*) ;; *) fail "GetCaleComp answered: $answer" ;; esac
    case $answer in *'"rows":[["0001","01",'*) ;; *) fail "GetCaleComp gave no day: $answer" ;; esac
    kill $pid && wait $pid || fail "cmpserver serve did not stop cleanly"
    trap - EXIT
    echo "ok: cmpserver demo, serve, /login and GetCaleComp from $bin"
}

# check_client <bin> <scratch>: erphost --demo opens the calendar offscreen and writes the
# delivery list to a PDF.
check_client() {
    local bin=$1 work=$2 out
    out=$(QT_QPA_PLATFORM=offscreen timeout 60 "$bin/erphost" --demo --data-dir "$work/erphost" \
        --open-calendar --report-pdf "$work/list.pdf" 2>&1) || fail "erphost: $out"
    echo "$out"
    case $out in *"janela aberta: Calendário de Compras"*) ;; *) fail "no calendar: $out" ;; esac
    [ "$(head -c 5 "$work/list.pdf")" = "%PDF-" ] || fail "no PDF written"
    case $(pdftotext "$work/list.pdf" -) in
        *"Lista de Entregas"*"Matriz São Paulo"*) ;;
        *) fail "the PDF has not the delivery list" ;;
    esac
    echo "ok: erphost --demo, calendar and report from $bin"
}
