"""The tree of files the batch tests convert, and the reading of what a batch leaves."""
import json
import shutil
import subprocess

import tag_builder as tb
from conftest import CONVERTER, FIXTURES, damaged_stream, fixture_names, tagged_stream

LISTED = 40   # the MPEG audio files of the tree below, broken one included


def make_tree(root):
    """40 MPEG audio files in nested folders (two of the same name, one without an extension, a tagged one, a
    damaged one, one that holds no frame at all) and a text, which the listing leaves out."""
    names = fixture_names()[::2][:34]
    folders = ["archive/one", "archive/one/deeper", "archive/two"]
    for index, name in enumerate(names):
        destination = root / folders[index % 3] / name
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(FIXTURES / name, destination)
    shutil.copyfile(FIXTURES / "mpeg1_44100_stereo_128.mp3", root / "archive/one/episode.mp3")
    shutil.copyfile(FIXTURES / "mpeg2_22050_mono_32.mp3", root / "archive/two/episode.mp3")
    shutil.copyfile(FIXTURES / "mpeg1_48000_stereo_128.mp3", root / "archive/two/download")
    tag = tb.id3v2(3, [tb.text_frame("TIT2", ["Edges of a stream"], tb.UTF_16),
                       tb.text_frame("TPE1", ["The tests"], tb.ISO_8859_1)])
    (root / "archive/two/tagged.mp3").write_bytes(tag + tagged_stream())
    (root / "archive/one/deeper/damaged.mp3").write_bytes(damaged_stream())
    (root / "archive/broken.mp3").write_bytes(b"no audio in here\n" * 200)
    (root / "archive/notes.txt").write_text("not audio\n")
    return root / "archive"


def files_below(folder):
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*") if path.is_file())


def records(path):
    """The report's lines, parsed, by input."""
    lines = path.read_text().splitlines()
    parsed = [json.loads(line) for line in lines]
    assert len({record["input"] for record in parsed}) == len(parsed)
    return {record["input"]: record for record in parsed}


def convert(arguments, cwd):
    """The converter's run: (exit status, stdout lines, stderr lines)."""
    done = subprocess.run([str(CONVERTER.resolve()), *arguments], cwd=cwd, capture_output=True)
    return done.returncode, done.stdout.decode().splitlines(), done.stderr.decode().splitlines()
