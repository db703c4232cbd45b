"""The README's Python examples, run as written in a folder holding a
photo.jpg: the array's and the Pillow image's results are PigmoCmd's for the
same file, and convert_file writes PigmoCmd's bytes."""
import ast
import re

import numpy
from PIL import Image

from conftest import SOURCE_DIR, read_palette_png, run_pigmo_cmd


def _python_examples() -> str:
    readme = (SOURCE_DIR / "README.md").read_text()
    section = readme[readme.index("## Pigmo for Python"):]
    section = section[:section.index("\n## ", 1)]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert blocks, "the README's Python part has no example"
    return "\n".join(blocks)


def test_the_readmes_examples_run_as_written(tmp_path, monkeypatch):
    with Image.open(SOURCE_DIR / "samples" / "sample.png") as sample:
        sample.convert("RGB").save(tmp_path / "photo.jpg", quality=90)
    run = run_pigmo_cmd(tmp_path / "photo.jpg", tmp_path / "cmd.png")
    assert run.returncode == 0, run
    expected = read_palette_png(tmp_path / "cmd.png")

    monkeypatch.chdir(tmp_path)
    names = {}
    seen = []
    for statement in ast.parse(_python_examples()).body:
        exec(compile(ast.Module([statement], []), "README.md", "exec"), names)
        text = ast.unparse(statement)
        if "quantize_image" in text:
            # Pillow's file of the mode "P" result, before the next line replaces it.
            for got, want in zip(read_palette_png(tmp_path / "photo-256.png"), expected):
                numpy.testing.assert_array_equal(got, want)
            seen.append("quantize_image")
        elif "convert_file" in text:
            assert (tmp_path / "photo-256.png").read_bytes() == (tmp_path / "cmd.png").read_bytes()
            seen.append("convert_file")
    numpy.testing.assert_array_equal(names["palette"], expected[0])
    numpy.testing.assert_array_equal(names["indices"], expected[1])
    assert seen == ["quantize_image", "convert_file"]
