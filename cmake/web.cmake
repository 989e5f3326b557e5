# The page for browsers: the layers it shares with the other hosts, built with
# emscripten, and the page's own.
