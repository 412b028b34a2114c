"""The package's help: every public function and class says what it does,
and the examples in it print what it shows."""

import doctest
import inspect

import numpy as np

import ivl
import ivl.dask


def test_every_public_name_has_its_help():
    names = [getattr(ivl, n) for n in ivl.__all__ if callable(getattr(ivl, n))]
    names += [getattr(ivl.Session, n) for n in dir(ivl.Session) if not n.startswith("_")]
    names += [ivl.dask.count, ivl.dask.advance, ivl.default_session]
    missing = [getattr(x, "__qualname__", x) for x in names if not (inspect.getdoc(x) or "").strip()]
    assert not missing
    assert "method" in inspect.getdoc(ivl.count) and "alignment" in inspect.getdoc(ivl.advance)
    assert inspect.getdoc(ivl.Session.count).startswith(inspect.getdoc(ivl.count).splitlines()[0])


def test_the_examples_in_the_help_print_what_it_shows():
    finder = doctest.DocTestFinder()
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    tests = finder.find(ivl, "ivl", globs={"np": np, "ivl": ivl})
    examples = sum(len(t.examples) for t in tests)
    assert examples >= 4
    for t in tests:
        runner.run(t)
    assert runner.summarize(verbose=False).failed == 0
