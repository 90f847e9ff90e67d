#!/usr/bin/env python3
"""Serves the station's page from a folder on 127.0.0.1 and prints where; opens a browser when
there is a display to open one on. Stops with Ctrl-C."""
import argparse
import functools
import http.server
import os
import webbrowser


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass  # the terminal shows only where the page is


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=0, help="0 takes any free port")
    parser.add_argument("--open", action="store_true", help="open a browser if there is a display")
    args = parser.parse_args()
    handler = functools.partial(Handler, directory=args.folder)
    with http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler) as server:
        url = f"http://127.0.0.1:{server.server_address[1]}/"
        print(f"tipctl in the browser: {url}  (profile 2: {url}?profile=2)  Ctrl-C stops",
              flush=True)
        if args.open and (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
            webbrowser.open(url)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
