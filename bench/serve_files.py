#!/usr/bin/env python3
"""Serves the files under a folder over HTTP on a free port of 127.0.0.1
(the query of a request is ignored), and writes the port to a file once it
listens: serve_files.py FOLDER PORT_FILE [URL_PATH=FILE ...], each
URL_PATH=FILE serving the file FILE of the folder at URL_PATH (URL_PATH "*"
serving FILE at every path no other route names). A POST, PUT,
PATCH or DELETE is answered as a GET of its path, its body read and dropped.
A file served beside a file FILE.status that holds a number is served with
that status instead of 200 (an error reply, its body the file)."""
import functools
import http.server
import os
import sys

routes = dict(arg.split("=", 1) for arg in sys.argv[3:])


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def translate_path(self, path):
        route = routes.get(path.split("?", 1)[0], routes.get("*"))
        served = os.path.join(sys.argv[1], route) if route else super().translate_path(path)
        try:
            with open(served + ".status") as f:
                self.status = int(f.read())
        except OSError:
            self.status = None
        return served

    def send_response(self, code, message=None):
        if code == 200 and getattr(self, "status", None):
            code, message = self.status, None
        super().send_response(code, message)

    def do_write(self):
        self.rfile.read(int(self.headers.get("content-length") or 0))
        self.do_GET()

    do_POST = do_PUT = do_PATCH = do_DELETE = do_write


handler = functools.partial(Quiet, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
