"""Small trees for the tests of the tree's checks (layers_check_test.py,
load_time_check_test.py): a check run on a temporary tree of a few files."""

import contextlib
import io
import os
import tempfile


def run_on_tree(main, files):
    """A check's exit status and output (main, called with the tree's root and its table,
    `floors.txt`) on a temporary tree of these files ({path: text})."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            status = main(["--root", root, "--table", os.path.join(root, "floors.txt")])
        return status, output.getvalue()
