#!/usr/bin/env python3
"""The server of the station's upload tests, on 127.0.0.1.

upload_server.py FOLDER LOG [accept|fail]

Prints its port, then serves until it is killed. Every PUT is one line of LOG
(its path). `accept` keeps the body in FOLDER under the last part of the path
and answers 201; `fail` answers 500 and keeps nothing.
"""
import http.server
import os
import sys

folder, log = sys.argv[1], sys.argv[2]
mode = sys.argv[3] if len(sys.argv) > 3 else "accept"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, code):
        self.send_response(code)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_PUT(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(log, "a", encoding="utf-8") as out:
            out.write(self.path + "\n")
        name = self.path.rsplit("/", 1)[-1]
        if mode != "accept" or name in ("", ".", ".."):
            self.answer(500)
            return
        with open(os.path.join(folder, name), "wb") as out:
            out.write(body)
        self.answer(201)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
