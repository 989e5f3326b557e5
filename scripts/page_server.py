"""Serves the page's static folder on 127.0.0.1 for scripts/web.sh, printing its
address: no line for each file served, one line for each request that fails.

    python3 scripts/page_server.py PORT FOLDER     (PORT 0 picks a free one)
"""

import functools
import http.server
import sys


class PageHandler(http.server.SimpleHTTPRequestHandler):
    def log_request(self, code="-", size="-"):
        # A page is a dozen files: a line for each would bury what went wrong.
        pass

    def send_head(self):
        # Last-Modified counts whole seconds: a file rebuilt within the second
        # it was last sent (a new build's sw.js) would be answered 304 and its
        # build never reach the browser. Every file is sent whole instead.
        del self.headers["If-Modified-Since"]
        try:
            return super().send_head()
        except ValueError:
            # A path no file can have, such as one holding a NUL byte (%00).
            self.send_error(400, "No file has such a path")
            return None


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    handler = functools.partial(PageHandler, directory=folder)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        sys.exit(f"web.sh: cannot serve on 127.0.0.1:{port}: {error.strerror} "
                 "(web.sh PORT picks another)")
    with server:
        print(f"tonalux's page: http://127.0.0.1:{server.server_address[1]}/ "
              "(Ctrl-C stops the server)", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
