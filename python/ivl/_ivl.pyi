"""Host sessions and column calls of the interval functions (the extension
behind the ivl package; its callers are the package's own modules).

Columns are handed over as tuples:
  texts:   (values: list[bytes], index: int32 ndarray of one entry per row,
           or None when values[0] is every row's), or None for an argument
           left out
  numbers: (data: 1-d float64 host numbers or int64 ticks, mode: 0 host,
           1 datetime64, 2 timedelta64, ticks per second (0: days),
           scalar: data[0] is every row's)
  output:  (data: writable contiguous 1-d float64 or int64, mode, ticks per
           second, raw: missing values kept bit for bit)
"""

from typing import Any, Optional, Sequence, Tuple

import numpy as np

KIND_NUMBER: int
KIND_DATE: int
KIND_DATETIME: int
KIND_TIME: int
KIND_MISSING: int
CHUNK_ROWS: int

Texts = Optional[Tuple[Sequence[bytes], Optional[np.ndarray]]]
Numbers = Tuple[np.ndarray, int, int, bool]
Output = Tuple[np.ndarray, int, int, bool]
# (rows that failed, first row whose result the output unit cannot hold or
# -1, the host's answer there, first row whose datetime a date interval
# refuses or -1, that row's argument: 2 start, 3 end)
Outcome = Tuple[int, int, float, int, int]


class Session:
    """One host session with its own copy of the module."""

    def __init__(self, module_dir: Optional[str] = ...) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def set_option(self, name: str, value: str) -> None: ...
    def add_library(self, name: str, path: str) -> None: ...
    def add_table(self, library: str, member: str, names: Sequence[str], formats: Sequence[str],
                  columns: Sequence[np.ndarray]) -> None: ...
    def interval_kind(self, text: bytes) -> int:
        """The kind of values the interval takes; ValueError with the host's
        message when it is not an interval."""
    def version(self) -> dict: ...
    def text_argument(self, function: int, argument: int, interval: bytes,
                      text: bytes) -> Optional[str]: ...
    def fit_argument(self, function: int, argument: int, interval: bytes, value: float,
                     value_kind: int, shown: str) -> Optional[str]: ...
    def failure_message(self, function: int, interval: bytes, start: float, third: float,
                        word: Optional[bytes], base: Optional[bytes], code: int,
                        flag: int) -> str: ...
    def quick_count(self, interval: Any, start: Any, end: Any, method: Any, raise_: bool) -> Any:
        """A count over one row of scalars, or NotImplemented when the
        general route must take the call."""
    def quick_advance(self, interval: Any, start: Any, n: Any, alignment: Any,
                      raise_: bool) -> Any:
        """An advance over one row of scalars (no base), or NotImplemented."""


def quick_timestamp(timestamp_type: type) -> None: ...
def count(sessions: Sequence[Session], rows: int, interval: Texts, kinds: Sequence[int],
          start: Numbers, end: Numbers, method: Texts, out: Output,
          codes: Optional[np.ndarray], flags: Optional[np.ndarray]) -> Outcome: ...
def advance(sessions: Sequence[Session], rows: int, interval: Texts, kinds: Sequence[int],
            start: Numbers, n: Numbers, alignment: Texts, base: Texts, out: Output,
            codes: Optional[np.ndarray], flags: Optional[np.ndarray]) -> Outcome: ...
def to_host(values: Numbers, kind: int, out: np.ndarray) -> None: ...
def from_host(values: np.ndarray, out: Output, kind: int) -> Tuple[int, float]: ...
def format_value(value: float, kind: int) -> str: ...
def result_name(code: int) -> str: ...
def missing(letter: str) -> float: ...
def missing_letter(value: float) -> Optional[str]: ...
def integers_to_host(values: np.ndarray, out: np.ndarray) -> int: ...
def argument_name(function: int, argument: int) -> str: ...
def check_intervalds(text: str) -> str: ...

STATUS_OK: int
STATUS_MISSING_ARGUMENT: int
STATUS_INVALID_ARGUMENT: int
FUNCTION_COUNT: int
FUNCTION_ADVANCE: int
EXACT_INTEGER_LIMIT: float
