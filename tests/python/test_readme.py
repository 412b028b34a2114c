"""The README's Python example prints what the README says it prints."""

import re
import subprocess
import sys

from conftest import BUILD, ROOT


def test_the_readme_example_prints_what_the_readme_shows(tmp_path):
    text = (ROOT / "README.md").read_text()
    section = text[text.index("\n## Python\n"):]
    section = section[:section.index("\n## ", 1)]
    blocks = re.findall(r"```(\w*)\n(.*?)```", section, re.S)
    example = next(code for lang, code in blocks if lang == "python" and "print(" in code)
    shown = blocks[[code for _, code in blocks].index(example) + 1]
    assert shown[0] == "", "the example's output block follows the example"
    script = tmp_path / "example.py"
    script.write_text(example)
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          env={"PATH": "/usr/bin:/bin", "PYTHONPATH": str(BUILD / "python")})
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown[1]
