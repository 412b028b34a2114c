"""Every Python example of README.md and docs/*.md that is followed by the
block of what it prints prints exactly that."""

import re
import subprocess
import sys

import pytest

from conftest import BUILD, ROOT

DOCUMENTS = [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))


def examples():
    """(document, number, code, shown) for each ```python block holding a
    print( and followed directly by a plain ``` block."""
    found = []
    for document in DOCUMENTS:
        fences = re.findall(r"^```(\w*)\n(.*?)^```$", document.read_text(), re.S | re.M)
        for i, (lang, code) in enumerate(fences[:-1]):
            if lang == "python" and "print(" in code and fences[i + 1][0] == "":
                found.append(pytest.param(document, code, fences[i + 1][1],
                                          id=f"{document.name}-{len(found)}"))
    return found


def test_the_documents_have_python_examples():
    names = {p.values[0].name for p in examples()}
    assert {"README.md", "python.md"} <= names


@pytest.mark.parametrize("document,code,shown", examples())
def test_the_example_prints_what_the_document_shows(tmp_path, document, code, shown):
    script = tmp_path / "example.py"
    script.write_text(code)
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, cwd=ROOT,
                          env={"PATH": "/usr/bin:/bin", "PYTHONPATH": str(BUILD / "python")})
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown
