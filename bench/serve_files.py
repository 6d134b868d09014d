#!/usr/bin/env python3
"""Serves the files under a folder over HTTP on a free port of 127.0.0.1
(the query of a request is ignored), and writes the port to a file once it
listens: serve_files.py FOLDER PORT_FILE."""
import functools
import http.server
import os
import sys


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


handler = functools.partial(Quiet, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
