#!/usr/bin/env bash
# Starts or stops the local HTTPS servers of the update-check tests.
#   update_server.sh start DIR   new test CA, server and untrusted certificates in DIR, then the servers
#   update_server.sh stop DIR    stops them
set -euo pipefail
cmd="$1"
dir="$2"
here="$(cd "$(dirname "$0")" && pwd)"

stop() {
  if [ -f "$dir/server.pid" ]; then
    pid="$(cat "$dir/server.pid")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$dir/server.pid"
  fi
}

case "$cmd" in
  start)
    stop
    mkdir -p "$dir"
    rm -f "$dir"/*.pem "$dir"/*.key "$dir"/*.der "$dir"/*.csr "$dir"/*.srl "$dir/ports.txt" "$dir/requests.log"
    cd "$dir"
    quiet() { "$@" >/dev/null 2>&1 || { echo "update_server: $1 failed" >&2; "$@"; }; }
    # A test CA, a certificate for 127.0.0.1 signed by it, and a self-signed one that nobody trusts.
    # The address is in the names twice: as an IP address (what Windows matches) and as a DNS name
    # (all that Wine 8's SSL policy check compares), so that only trust can make a difference.
    quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
      -subj "/CN=Vorlith test CA" -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign"
    openssl x509 -in ca.pem -outform der -out ca.der
    quiet openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1"
    printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' >server.ext
    quiet openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
      -extfile server.ext
    quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout untrusted.key -out untrusted.pem -days 2 \
      -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1"
    python3 "$here/update_server.py" --dir "$dir" --lifetime 900 </dev/null >"$dir/server.log" 2>&1 &
    echo $! >"$dir/server.pid"
    for _ in $(seq 1 100); do
      [ -s "$dir/ports.txt" ] && exit 0
      sleep 0.1
    done
    echo "update_server: the servers did not start (see $dir/server.log)" >&2
    stop
    exit 1
    ;;
  stop) stop ;;
  *) echo "usage: update_server.sh start|stop DIR" >&2; exit 2 ;;
esac
