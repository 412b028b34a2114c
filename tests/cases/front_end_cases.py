"""The reader of front_end_cases.tsv beside this file: the cases every front
end answers alike, shared by the Python, SQLite and PostgreSQL tests."""
import os

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "front_end_cases.tsv")
COLUMNS = ["fronts", "function", "interval", "start", "third", "word", "base", "expect", "words"]


def front_end_cases(front):
    """The rows that apply to front ("all" rows included): (line number, row
    dict with every column, "" where a line stops short)."""
    rows = []
    with open(TABLE) as f:
        lines = [(n, line.rstrip("\n")) for n, line in enumerate(f, 1)]
    lines = [(n, line) for n, line in lines if line and not line.startswith("#")]
    if not lines or lines[0][1].split("\t") != COLUMNS:
        raise ValueError(f"{TABLE}: the header must name the columns {COLUMNS}")
    for n, line in lines[1:]:
        fields = line.split("\t")
        row = dict(zip(COLUMNS, fields + [""] * (len(COLUMNS) - len(fields))))
        fronts = row["fronts"].split(",")
        if "all" in fronts or front in fronts:
            rows.append((n, row))
    return rows
