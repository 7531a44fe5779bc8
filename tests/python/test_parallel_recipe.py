"""The GNU parallel recipe of docs/converter.md, run as written there with the machine itself as the only login:
the converter's outputs and report lines of `mp3towav -r`, and a re-run that skips what is done."""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from batch_tree import LISTED, convert, files_below, make_tree, records
from conftest import CONVERTER, REPOSITORY

if shutil.which("parallel") is None:
    pytest.skip("GNU parallel is not installed: the recipe of docs/converter.md is not tested", allow_module_level=True)

HEADING = "### Several machines with GNU parallel"
HOSTS = "--sshlogin 8/host1,8/host2"
FOLDER = "cd /shared/work"


def recipe():
    """The recipe's commands: the first indented block under its heading, run here on two local job slots."""
    text = (REPOSITORY / "docs" / "converter.md").read_text()
    lines = text[text.index(HEADING):].splitlines()
    first = next(index for index, line in enumerate(lines) if line.startswith("    "))
    block = []
    for line in lines[first:]:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    script = "\n".join(block)
    assert HOSTS in script and FOLDER in script, script
    return script.replace(HOSTS, "--sshlogin 2/:").replace(FOLDER, "")


def run_recipe(root, home):
    environment = dict(os.environ, HOME=str(home),
                       PATH=os.pathsep.join([str(Path(CONVERTER).resolve().parent), os.environ["PATH"]]))
    done = subprocess.run(["bash", "-c", recipe()], cwd=root, env=environment,
                          capture_output=True)
    return done.returncode, done.stderr.decode()


def test_the_recipe_gives_the_converters_outputs_and_report_and_resumes(tmp_path):
    make_tree(tmp_path)
    assert convert(["-r", "-d", "ref", "--report", "ref.jsonl", "archive"], tmp_path)[0] == 1
    # find takes the files by their extension: the one without is left out.
    expected = {name: dict(record, output="wavs/" + record["output"].split("/", 1)[1])
                for name, record in records(tmp_path / "ref.jsonl").items() if name != "archive/two/download"}
    assert len(expected) == LISTED - 1

    status, err = run_recipe(tmp_path, tmp_path / "home")
    assert status == 1, err   # one job failed: the file without frames
    assert "mp3towav: archive/broken.mp3: no MPEG audio frames found" in err
    names = [name for name in files_below(tmp_path / "ref") if name != "archive/two/download.wav"]
    assert files_below(tmp_path / "wavs") == names
    for name in names:
        assert (tmp_path / "wavs" / name).read_bytes() == (tmp_path / "ref" / name).read_bytes(), name
    assert records(tmp_path / "report.jsonl") == expected

    status, err = run_recipe(tmp_path, tmp_path / "home")
    assert status == 1, err
    again = records(tmp_path / "report.jsonl")
    assert sorted(again) == sorted(expected)
    assert [record["status"] for record in again.values()].count("skipped") == LISTED - 2
    assert again["archive/broken.mp3"]["status"] == "failed"
