"""web.sh's server (scripts/page_server.py) on a folder of its own: files served
with no line each, a request that fails answered and said in one line, and a
path no file can have (one holding %00) answered 400, not a dropped connection
and a traceback.

    python3 page_server_test.py [Case.test_name]
"""

import http.client
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "page_server.py")


class PageServerTest(unittest.TestCase):
    def test_files_quietly_failures_in_a_line_and_a_nul_in_the_path_is_400(self):
        with tempfile.TemporaryDirectory(prefix="tonalux_server_") as folder:
            with open(os.path.join(folder, "index.html"), "w") as file:
                file.write("<!doctype html><title>t</title>")
            server = subprocess.Popen([sys.executable, "-u", SERVER, "0", folder],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)
            try:
                address = server.stdout.readline()
                port = int(re.search(r"http://127\.0\.0\.1:(\d+)/", address).group(1))
                cases = [("/index.html", 200), ("/missing.png", 404), ("/%00", 400),
                         ("/index.html%00.png", 400), ("/index.html", 200)]
                for path, status in cases:
                    with self.subTest(path=path):
                        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                        connection.request("GET", path)
                        response = connection.getresponse()
                        response.read()
                        connection.close()
                        self.assertEqual(response.status, status)
            finally:
                server.send_signal(signal.SIGINT)
                out, err = server.communicate(timeout=30)
        self.assertEqual(server.returncode, 0, err)
        self.assertNotIn("Traceback", err)
        lines = err.splitlines()
        # One line for each request that failed, none for the files served.
        self.assertEqual(len(lines), 3, err)
        self.assertIn("404", lines[0])
        self.assertTrue(all("400" in line for line in lines[1:]), err)

    def test_a_file_rewritten_within_its_second_is_sent_again_whole(self):
        # A rebuild writes sw.js again within the second: the browser asks
        # with the first one's Last-Modified, and must get the new file.
        with tempfile.TemporaryDirectory(prefix="tonalux_server_") as folder:
            path = os.path.join(folder, "sw.js")
            server = subprocess.Popen([sys.executable, "-u", SERVER, "0", folder],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)
            try:
                port = int(re.search(r"http://127\.0\.0\.1:(\d+)/",
                                     server.stdout.readline()).group(1))
                seen = []
                for build, since in [(b"// build 1\n", None), (b"// build 2\n", "first")]:
                    with open(path, "wb") as file:
                        file.write(build)
                    # Both builds' files at the same whole second, as a fast rebuild has them.
                    os.utime(path, ns=(1_700_000_000_100_000_000, 1_700_000_000_100_000_000
                                       if since is None else 1_700_000_000_900_000_000))
                    headers = {"If-Modified-Since": seen[0][1]} if since else {}
                    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                    connection.request("GET", "/sw.js", headers=headers)
                    response = connection.getresponse()
                    seen.append((response.status, response.getheader("Last-Modified"),
                                 response.read()))
                    connection.close()
            finally:
                server.send_signal(signal.SIGINT)
                server.communicate(timeout=30)
        self.assertEqual([(status, body) for status, _, body in seen],
                         [(200, b"// build 1\n"), (200, b"// build 2\n")])
        self.assertEqual(seen[0][1], seen[1][1], "the same second, as the browser would send it")


if __name__ == "__main__":
    unittest.main()
