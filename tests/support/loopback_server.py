#!/usr/bin/env python3
"""Loopback web servers for the online-service tests, on 127.0.0.1 only.

Makes its certificates with the openssl command in the folder it is given
(no key ever leaves it): a test CA, a certificate for localhost and
127.0.0.1 signed by it, a second "rogue" CA with its own localhost
certificate, and a certificate for another host name signed by the test CA.
Then serves HTTP/1.1 on four ports:

    http      plain HTTP
    https     TLS with the localhost certificate of the test CA
    rogue     TLS with the localhost certificate of the rogue CA
    wronghost TLS with the test CA's certificate for another host name

and writes DIR/ports.json ({"http": port, ...}) once all of them listen.
Every request is appended to DIR/arrivals.jsonl as one JSON line (server,
peer port, method, path, content type, body length and body text) before it
is answered.

Endpoints (any method):
    /echo              200, JSON {method, path, headers, body}
    /status/N          status N, body "status N"
    /slow?ms=N         waits N ms, then 200 "slow"
    /drip?bytes=N&ms=M 200 with Content-Length N, one byte every M ms
    /cut               Content-Length 1000, 10 bytes, then the connection closes
    /big?bytes=N       200 with N bytes
    /gate?name=G       held until /release?name=G arrives, then 200 "gate"
    /release?name=G    opens the gate G (each name opens once), 200 "released"
    /redirect?to=URL   302 to URL
    /file/NAME         the file DIR/files/NAME, or 404
    /write, /analysisCL, /submitCrash   200 "ok" (the body is in the log)
    /upload?status=N&gate=G
                       a multipart form, parsed with email.parser: its parts
                       go to DIR/uploads/K.json as [{name, filename,
                       content_type, text}] (text only for parts without a
                       file name) and a file part's bytes to DIR/uploads/K.bin;
                       held at gate G when given; then status N (200)

It stops by itself when its parent process ends or after --lifetime seconds.
Usage: loopback_server.py --dir DIR [--lifetime SECONDS]
"""
import argparse
import email.parser
import email.policy
import http.server
import json
import os
import re
import ssl
import subprocess
import threading
import time
import urllib.parse

MAX_BODY = 64 * 1024 * 1024
MAX_WAIT_SECONDS = 60


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_ca(folder, name, cn):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-subj", "/CN=" + cn, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-keyout", name + ".key", "-out", name + ".crt", "-days", "2", cwd=folder)


def make_server_cert(folder, name, ca, alt_names):
    with open(os.path.join(folder, name + ".ext"), "w") as ext:
        ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        ext.write("subjectAltName=" + ",".join(alt_names) + "\n")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-subj", "/CN=" + alt_names[0].split(":", 1)[1],
            "-keyout", name + ".key", "-out", name + ".csr", cwd=folder)
    openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
            "-CAcreateserial", "-out", name + ".crt", "-days", "2", "-extfile", name + ".ext", cwd=folder)


class Rig:
    def __init__(self, folder):
        self.folder = folder
        self.files = os.path.join(folder, "files")
        self.log_path = os.path.join(folder, "arrivals.jsonl")
        self.log_lock = threading.Lock()
        self.sequence = 0
        self.gates = {}
        self.gates_lock = threading.Lock()

    def gate(self, name):
        with self.gates_lock:
            return self.gates.setdefault(name, threading.Event())

    def save_upload(self, content_type, body):
        message = email.parser.BytesParser(policy=email.policy.default).parsebytes(
            b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
        folder = os.path.join(self.folder, "uploads")
        with self.log_lock:
            os.makedirs(folder, exist_ok=True)
            number = len([n for n in os.listdir(folder) if n.endswith(".json")])
            parts = []
            for part in message.iter_parts() if message.is_multipart() else []:
                entry = {"name": part.get_param("name", header="content-disposition"),
                         "filename": part.get_filename(), "content_type": part.get_content_type()}
                payload = part.get_payload(decode=True) or b""
                if part.get_filename():
                    with open(os.path.join(folder, "%d.bin" % number), "wb") as f:
                        f.write(payload)
                else:
                    entry["text"] = payload.decode("utf-8", "replace")
                parts.append(entry)
            with open(os.path.join(folder, "%d.json.tmp" % number), "w") as f:
                json.dump(parts, f)
            os.rename(os.path.join(folder, "%d.json.tmp" % number), os.path.join(folder, "%d.json" % number))

    def record(self, entry):
        with self.log_lock:
            self.sequence += 1
            entry = dict(entry, seq=self.sequence, time=time.time())
            with open(self.log_path, "a") as log:
                log.write(json.dumps(entry) + "\n")


def make_handler(rig, server_name):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "LoopbackRig/1"
        # Headers and body leave in two writes: without this the body waits
        # for the client's delayed acknowledgement on a kept-alive connection.
        disable_nagle_algorithm = True

        def log_message(self, fmt, *args):
            pass

        def send_text(self, status, text, content_type="text/plain", extra=()):
            data = text if isinstance(text, bytes) else text.encode()
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            for key, value in extra:
                self.send_header(key, value)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data)

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length < 0 or length > MAX_BODY:
                self.send_text(413, "too large")
                self.close_connection = True
                return
            body = self.rfile.read(length) if length else b""
            url = urllib.parse.urlsplit(self.path)
            query = dict(urllib.parse.parse_qsl(url.query))
            rig.record({"server": server_name, "peer_port": self.client_address[1], "method": self.command,
                        "path": url.path, "query": url.query,
                        "content_type": self.headers.get("Content-Type", ""),
                        "user_agent": self.headers.get("User-Agent", ""),
                        "length": len(body), "body": body.decode("utf-8", "replace")})
            self.route(url.path, query, body)

        def route(self, path, query, body):
            status = re.fullmatch(r"/status/(\d{3})", path)
            if path == "/echo":
                self.send_text(200, json.dumps({"method": self.command, "path": self.path,
                                                "headers": dict(self.headers.items()),
                                                "body": body.decode("utf-8", "replace")}),
                               "application/json")
            elif status:
                code = int(status.group(1))
                self.send_text(code, "status %d" % code)
            elif path == "/slow":
                time.sleep(min(int(query.get("ms", "1000")), MAX_WAIT_SECONDS * 1000) / 1000.0)
                self.send_text(200, "slow")
            elif path == "/drip":
                self.drip(min(int(query.get("bytes", "100")), 10000), int(query.get("ms", "100")))
            elif path == "/cut":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b"x" * 10)
                self.wfile.flush()
                self.close_connection = True
            elif path == "/big":
                self.send_text(200, b"x" * min(int(query.get("bytes", "0")), MAX_BODY),
                               "application/octet-stream")
            elif path == "/gate":
                rig.gate(query.get("name", "")).wait(MAX_WAIT_SECONDS)
                self.send_text(200, "gate")
            elif path == "/release":
                rig.gate(query.get("name", "")).set()
                self.send_text(200, "released")
            elif path == "/redirect":
                self.send_text(302, "moved", extra=[("Location", query.get("to", "/echo"))])
            elif path.startswith("/file/"):
                name = path[len("/file/"):]
                full = os.path.join(rig.files, name)
                if re.fullmatch(r"[A-Za-z0-9._-]+", name) and os.path.isfile(full):
                    with open(full, "rb") as f:
                        self.send_text(200, f.read(), "application/octet-stream")
                else:
                    self.send_text(404, "no such file")
            elif path == "/upload":
                rig.save_upload(self.headers.get("Content-Type", ""), body)
                if "gate" in query:
                    rig.gate(query["gate"]).wait(MAX_WAIT_SECONDS)
                self.send_text(int(query.get("status", "200")), "uploaded")
            elif path in ("/write", "/analysisCL", "/submitCrash"):
                self.send_text(200, "ok")
            else:
                self.send_text(404, "not found")

        def drip(self, count, ms):
            self.send_response(200)
            self.send_header("Content-Length", str(count))
            self.end_headers()
            deadline = time.monotonic() + MAX_WAIT_SECONDS
            try:
                for _ in range(count):
                    if time.monotonic() > deadline:
                        break
                    self.wfile.write(b"d")
                    self.wfile.flush()
                    time.sleep(ms / 1000.0)
            except OSError:
                pass
            self.close_connection = True

        do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any

    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, handler, context=None):
        self.context = context
        super().__init__(("127.0.0.1", 0), handler)

    def get_request(self):
        sock, address = super().get_request()
        if self.context:
            # The handshake runs in the request's thread, so a client that
            # fails it never holds up the others.
            sock = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def finish_request(self, request, client_address):
        try:
            if self.context:
                request.do_handshake()
            super().finish_request(request, client_address)
        except (ssl.SSLError, OSError):
            pass


def tls_context(folder, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, name + ".crt"), os.path.join(folder, name + ".key"))
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--lifetime", type=float, default=900)
    args = parser.parse_args()
    folder = os.path.abspath(args.dir)
    os.makedirs(os.path.join(folder, "files"), exist_ok=True)

    make_ca(folder, "ca", "Wildlorn Loopback Test CA")
    make_ca(folder, "rogue_ca", "Wildlorn Rogue CA")
    make_server_cert(folder, "localhost", "ca", ["DNS:localhost", "IP:127.0.0.1"])
    make_server_cert(folder, "rogue_localhost", "rogue_ca", ["DNS:localhost", "IP:127.0.0.1"])
    make_server_cert(folder, "otherhost", "ca", ["DNS:other.invalid"])

    rig = Rig(folder)
    servers = {
        "http": Server(make_handler(rig, "http")),
        "https": Server(make_handler(rig, "https"), tls_context(folder, "localhost")),
        "rogue": Server(make_handler(rig, "rogue"), tls_context(folder, "rogue_localhost")),
        "wronghost": Server(make_handler(rig, "wronghost"), tls_context(folder, "otherhost")),
    }
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = {name: server.server_address[1] for name, server in servers.items()}
    ready = os.path.join(folder, "ports.json")
    with open(ready + ".tmp", "w") as f:
        json.dump(ports, f)
    os.rename(ready + ".tmp", ready)

    parent = os.getppid()
    end = time.monotonic() + args.lifetime
    while time.monotonic() < end and os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


if __name__ == "__main__":
    main()
