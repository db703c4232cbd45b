"""The batch finds the files of every format the library reads, by the
suffixes the library names, .rle bitmaps included."""
import os

from pigmo import batch


def test_the_batch_takes_the_library_s_suffixes():
    assert batch.IMAGE_SUFFIXES == {".bmp", ".dib", ".rle", ".jpg", ".jpeg", ".jpe", ".jfif", ".gif", ".tif", ".tiff",
                                    ".png", ".ico", ".webp"}


def test_files_are_found_by_their_suffix_in_any_case(tmp_path):
    for name in ["a.png", "b.JPG", "c.rle", "d.Dib", "e.webp", "f.tiff", "notes.txt", "g.png.bak", "h"]:
        (tmp_path / name).write_bytes(b"")
    images, _ = batch.find_images(str(tmp_path), str(tmp_path / "out"))
    found = [os.path.basename(path) for path in images]
    assert found == ["a.png", "b.JPG", "c.rle", "d.Dib", "e.webp", "f.tiff"]
