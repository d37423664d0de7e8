# SPDX-License-Identifier: GPL-3.0-or-later
"""Tests of the compiled module zelkor._core: the values the core gets and
gives back, a learned model against Octave's, the exceptions of failures,
the GIL released while learning, and Ctrl-C."""

import json
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

from zelkor import _core

# ---- Python values as the core gets them.

C = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
RECURSIVE = {}
RECURSIVE["self"] = RECURSIVE


def number(class_name, size, numbers, complex_=False):
    return {"type": "number", "class_name": class_name, "size": size, "numbers": numbers, "complex": complex_}


def texts(type_, size, values):
    return {"type": type_, "size": size, "texts": [v.encode() for v in values]}


def other(class_name):
    return {"type": "other", "class_name": class_name}


# (value, what the core gets), numbers always column after column.
CONVERSIONS = [
    ("C-ordered", C, number("double", [2, 3], [1, 4, 2, 5, 3, 6])),
    ("Fortran-ordered", np.asfortranarray(C), number("double", [2, 3], [1, 4, 2, 5, 3, 6])),
    ("strided", C[:, ::2], number("double", [2, 2], [1, 4, 3, 6])),
    ("transposed", C.T, number("double", [3, 2], [1, 2, 3, 4, 5, 6])),
    ("1-D is a column", np.array([1.5, -2.0, 0.25], np.float32), number("single", [3, 1], [1.5, -2.0, 0.25])),
    ("0-d", np.array(7, np.int16), number("int16", [1, 1], [7])),
    ("empty", np.zeros((0, 3)), number("double", [0, 3], [])),
    ("3-D", np.arange(8.0).reshape(2, 2, 2), number("double", [2, 2, 2], [0, 4, 2, 6, 1, 5, 3, 7])),
    ("trailing singleton", np.arange(6.0).reshape(3, 2, 1), number("double", [3, 2], [0, 2, 4, 1, 3, 5])),
    ("bool", np.array([True, False, True]), number("logical", [3, 1], [1, 0, 1])),
    ("int8", np.array([-128, 127], np.int8), number("int8", [2, 1], [-128, 127])),
    ("uint8", np.array([255], np.uint8), number("uint8", [1, 1], [255])),
    ("int32", np.array([[-7]], np.int32), number("int32", [1, 1], [-7])),
    ("uint16", np.array([65535], np.uint16), number("uint16", [1, 1], [65535])),
    ("int64", np.array([-(2**62)], np.int64), number("int64", [1, 1], [-(2.0**62)])),
    ("uint64", np.array([2**63], np.uint64), number("uint64", [1, 1], [2.0**63])),
    ("uint32", np.array([4294967295], np.uint32), number("uint32", [1, 1], [4294967295])),
    ("big-endian", np.array([0.1, 2.5], ">f8"), number("double", [2, 1], [0.1, 2.5])),
    ("half", np.array([0.5, 3.0], np.float16), number("single", [2, 1], [0.5, 3.0])),
    ("complex array", np.array([1 + 2j]), number("double", [1, 1], [], complex_=True)),
    ("numpy scalar", np.float32(1.5), number("single", [1, 1], [1.5])),
    ("numpy bool", np.bool_(True), number("logical", [1, 1], [1])),
    ("int", 7, number("double", [1, 1], [7])),
    ("huge int", -(10**400), number("double", [1, 1], [-np.inf])),
    ("float", 0.1, number("double", [1, 1], [0.1])),
    ("bool", False, number("logical", [1, 1], [0])),
    ("complex", 1j, number("double", [1, 1], [], complex_=True)),
    ("list of numbers", [1, 2.5, -3], number("double", [3, 1], [1, 2.5, -3])),
    ("nested list", [[1, 2], [3, 4]], number("double", [2, 2], [1, 3, 2, 4])),
    ("list of bools", [True, False], number("logical", [2, 1], [1, 0])),
    ("str", "abc", {**texts("text", [1, 3], ["abc"]), "class_name": "char"}),
    ("UTF-8", "héllo", texts("text", [1, 6], ["héllo"])),
    ("empty str", "", texts("text", [0, 0], [])),
    ("list of str", ["no", "yes", ""], {**texts("text_list", [3, 1], ["no", "yes", ""]), "class_name": "cell"}),
    ("tuple of str", ("a",), texts("text_list", [1, 1], ["a"])),
    ("empty list", [], texts("text_list", [0, 0], [])),
    ("str array", np.array(["x", "yy"]), texts("text_list", [2, 1], ["x", "yy"])),
    ("object array of str", np.array([["a", "b"], ["c", "d"]], object), texts("text_list", [2, 2], ["a", "c", "b", "d"])),
    ("object array of numbers", np.array([1, "a"], object), other("ndarray")),
    ("bytes array", np.array([b"a"]), other("ndarray")),
    ("str and number", [1, "a"], other("list")),
    ("ragged", [[1], [2, 3]], other("list")),
    ("None", None, other("NoneType")),
    ("object", object(), other("object")),
    ("set", {1, 2}, other("set")),
    ("dict with a number key", {1: 2}, other("dict")),
    ("dicts of other keys", [{"a": 1}, {"b": 1}], other("list")),
]


def check_described(got, expected):
    for key, value in expected.items():
        assert got[key] == value, (key, got[key], value)


@pytest.mark.parametrize("value, expected", [c[1:] for c in CONVERSIONS], ids=[c[0] for c in CONVERSIONS])
def test_value_as_the_core_gets_it(value, expected):
    check_described(_core._describe(value), expected)


def test_dict_is_a_struct_and_list_of_dicts_a_struct_column():
    got = _core._describe({"B": 1, "A": "x"})
    check_described(got, {"type": "record", "class_name": "struct", "size": [1, 1], "field_names": [b"B", b"A"]})
    check_described(got["fields"][0], number("double", [1, 1], [1]))
    check_described(got["fields"][1], texts("text", [1, 1], ["x"]))

    got = _core._describe([{"a": 1, "b": "p"}, {"b": "q", "a": 2}, {"a": 3, "b": "r"}])
    check_described(got, {"type": "record", "size": [3, 1], "field_names": [b"a", b"b"]})
    # Element after element, each in the first dict's order of keys.
    assert [f["numbers"] or f["texts"] for f in got["fields"]] == [[1], [b"p"], [2], [b"q"], [3], [b"r"]]

    same = {"a": 1.5}
    got = _core._describe([same, same])
    check_described(got, {"type": "record", "size": [2, 1], "field_names": [b"a"]})
    assert [f["numbers"] for f in got["fields"]] == [[1.5], [1.5]]


def test_a_dict_that_holds_itself_ends():
    value = _core._describe(RECURSIVE)
    depth = 0
    while value["type"] == "record":
        value = value["fields"][0]
        depth += 1
    assert depth == 8 and value == {**value, **other("dict")}


def test_a_str_that_is_not_utf8_raises():
    with pytest.raises(UnicodeEncodeError):
        _core._describe("\udcff")


# ---- And back, as the core's results come back.

ROUND_TRIPS = [
    ("matrix", C, C),
    ("column", np.array([1.0, 2.0]), np.array([[1.0], [2.0]])),
    ("scalar", 2.5, np.array([[2.5]])),
    ("3-D", np.arange(24.0).reshape(2, 3, 4), np.arange(24.0).reshape(2, 3, 4)),
    ("integers become doubles", np.array([[1, -2]], np.int32), np.array([[1.0, -2.0]])),
    ("logical", np.array([[True], [False]]), np.array([[True], [False]])),
    ("empty", np.zeros((0, 2)), np.zeros((0, 2))),
    ("str", "héllo", "héllo"),
    ("empty str", "", ""),
    ("list of str", ("a", "bc"), ["a", "bc"]),
    ("dict", {"x": 1, "y": ["u"]}, {"x": np.array([[1.0]]), "y": ["u"]}),
    ("list of dicts", [{"k": "a"}, {"k": "b"}], [{"k": "a"}, {"k": "b"}]),
]


def check_equal(got, expected):
    if isinstance(expected, np.ndarray):
        assert isinstance(got, np.ndarray) and got.dtype == expected.dtype and got.shape == expected.shape
        assert got.dtype in (np.float64, np.bool_) and got.flags.c_contiguous
        np.testing.assert_array_equal(got, expected)
    elif isinstance(expected, dict):
        assert isinstance(got, dict) and list(got) == list(expected)
        for key in expected:
            check_equal(got[key], expected[key])
    elif isinstance(expected, list):
        assert isinstance(got, list) and len(got) == len(expected)
        for g, e in zip(got, expected):
            check_equal(g, e)
    else:
        assert type(got) is type(expected) and got == expected


@pytest.mark.parametrize("value, expected", [c[1:] for c in ROUND_TRIPS], ids=[c[0] for c in ROUND_TRIPS])
def test_round_trip(value, expected):
    check_equal(_core._round_trip(value), expected)


# ---- Learning: the model Octave's zelkor_fit learns for the same values.

X1 = np.array([[0.1], [0.3], [0.6], [0.9]])
Y1 = ["no", "no", "yes", "no"]
OPTIONS1 = ["MaxCuts", 2, "Penalty", 1, "PenaltyWeight", 0.1, "Bounds", np.array([[0.0], [1.0]])]
X2 = np.array([[0.1, 5], [0.3, 7], [0.6, 1], [0.9, 2], [0.2, 9], [0.7, 3]])
Y2 = np.array([3.0, 1, 2, 2, 3, 1])
OPTIONS2 = ["MaxCuts", np.array([[2, 2]]), "Mode", 2, "Penalty", 3, "PenaltyWeight", np.array([0.1, 0.2, 0.05])]

# The fields of zelkor_fit's model in Octave 7 for these calls, printed
# with %.17g.
OCTAVE_MODELS = [
    (
        "the 1-D example of zelkor_fit's help",
        X1,
        Y1,
        OPTIONS1,
        {
            "ClassNames": ["no", "yes"],
            "Bounds": [[0], [1]],
            "NumLeaves": [[3]],
            "Depth": [[2]],
            "CutFeature": [[1], [0], [1], [0], [0]],
            "Children": [[2, 3], [0, 0], [4, 5], [0, 0], [0, 0]],
            "CellLower": [[0], [0], [0.5], [0.5], [0.75]],
            "CellUpper": [[1], [0.5], [1], [0.75], [1]],
            "Label": [[0], [0], [0], [1], [0]],
            "ClassCounts": [[3, 1], [2, 0], [1, 1], [0, 1], [1, 0]],
            "ClassWeights": [[0.75, 0.25], [0.5, 0], [0.25, 0.25], [0, 0.25], [0.25, 0]],
            "Cost": [[0.30000000000000004], [0.10000000000000001], [0.20000000000000001], [0.10000000000000001],
                     [0.10000000000000001]],
        },
    ),
    (
        "two features, three classes, Mode 2, Penalty 3",
        X2,
        Y2,
        OPTIONS2,
        {
            "ClassNames": [[1], [2], [3]],
            "Bounds": [[0.10000000000000001, 1], [0.90000000000000002, 9]],
            "NumLeaves": [[3]],
            "Depth": [[2]],
            "CutFeature": [[2], [2], [0], [0], [0]],
            "Children": [[2, 5], [3, 4], [0, 0], [0, 0], [0, 0]],
            "ClassCounts": [[2, 2, 2], [1, 2, 0], [0, 2, 0], [1, 0, 0], [1, 0, 2]],
            "CellLower": [[0.10000000000000001, 1], [0.10000000000000001, 1], [0.10000000000000001, 1],
                          [0.10000000000000001, 3], [0.10000000000000001, 5]],
            "Label": [[0], [1], [1], [0], [2]],
            "Cost": [[0.39166666666666672], [0.15000000000000002], [0.10000000000000001], [0.050000000000000003],
                     [0.24166666666666667]],
        },
    ),
]


@pytest.mark.parametrize("x, y, options, expected", [c[1:] for c in OCTAVE_MODELS], ids=[c[0] for c in OCTAVE_MODELS])
def test_fit_learns_octaves_model(x, y, options, expected):
    model = _core.fit(x, y, options)
    for field, value in expected.items():
        if isinstance(value[0], str):
            assert model[field] == value, field
        else:
            got = model[field]
            assert got.dtype == np.float64 and got.shape == np.shape(value), field
            assert got.tolist() == value, field  # bit for bit
    _core.check(model, "zelkor_view")


def test_predict_as_octave():
    model = _core.fit(X1, Y1, OPTIONS1)
    label, score, node = _core.predict(model, np.array([0.55, 0.8, 0.1]), [])
    assert label == ["yes", "no", "no"]
    assert score.tolist() == [[0, 1], [1, 0], [1, 0]]
    assert node.tolist() == [[4], [5], [2]]
    label, score, node = _core.predict(_core.fit(X2, Y2, OPTIONS2), X2, ["Threads", 1])
    assert label.tolist() == [[3], [3], [2], [2], [3], [1]]
    assert node.tolist() == [[5], [5], [3], [3], [5], [4]]
    assert score[:, 1].tolist() == [0, 0, 1, 1, 0, 0] and score[5].tolist() == [1, 0, 0]


def test_the_same_tree_for_every_layout_and_thread_count():
    rng = np.random.default_rng(3)
    x = rng.random((3000, 2))
    y = (x[:, 0] + 0.2 * rng.standard_normal(3000) > x[:, 1]).astype(np.float64)
    models = [
        _core.fit(layout, y, ["MaxCuts", np.array([[5, 5]]), "Threads", threads])
        for layout in (x, np.asfortranarray(x), x.astype(">f8"))
        for threads in (1, 2, 8)
    ]
    assert models[0]["NumLeaves"][0, 0] > 10
    for model in models[1:]:
        for field in ("CutFeature", "Children", "CellLower", "Label", "Cost", "ClassWeights"):
            assert model[field].tolist() == models[0][field].tolist(), field


def test_cv_gives_a_grid_of_dicts_and_a_model():
    rng = np.random.default_rng(4)
    x = rng.random((200, 2))
    y = (x[:, 0] > x[:, 1]).astype(np.float64)
    for weights, size in ((np.array([0.1, 0.2, 0.4]), 3), (np.array([0.1]), 1)):
        result = _core.cv(x, y, ["MaxCuts", np.array([[3, 3]]), "Penalty", 2, "PenaltyWeight", weights, "KFold", 4,
                                 "Verbose", False])
        assert isinstance(result["Grid"], list) and len(result["Grid"]) == size
        assert all(isinstance(setting, dict) for setting in result["Grid"])
        assert result["FoldError"].shape == (size, 4)
        assert isinstance(result["Model"], dict)
        _core.check(result["Model"], "zelkor_predict")


# ---- Failures: the exception classes, with the core's identifiers.

X = np.array([[0.1], [0.3], [0.6], [0.9]])
Y = np.array([0.0, 0, 1, 0])
FAILURES = [
    ("unknown option", lambda: _core.fit(X, Y, ["MaxCut", 2]), ValueError, "zelkor:zelkor_fit:unknownOption",
     "zelkor_fit: unknown option 'MaxCut'"),
    ("option out of range", lambda: _core.fit(X, Y, ["MaxCuts", 99]), ValueError, "zelkor:zelkor_fit:MaxCuts",
     "zelkor_fit: MaxCuts"),
    ("unpaired option", lambda: _core.fit(X, Y, ["Mode"]), ValueError, "zelkor:zelkor_fit:options", "zelkor_fit: "),
    ("X of no numbers", lambda: _core.fit(None, Y, []), ValueError, "zelkor:zelkor_fit:X", "zelkor_fit: X "),
    ("complex X", lambda: _core.fit(X + 1j, Y, []), ValueError, "zelkor:zelkor_fit:X", "zelkor_fit: X "),
    ("too few labels", lambda: _core.fit(X, Y[:3], []), ValueError, "zelkor:zelkor_fit:y", "zelkor_fit: y "),
    ("memory budget", lambda: _core.fit(X, Y, ["MemoryLimit", "1K"]), MemoryError,
     "zelkor:zelkor_fit:outOfMemory", "zelkor_fit: out of memory"),
    ("memory budget of cv", lambda: _core.cv(np.tile(X, (50, 1)), np.tile(Y, 50), ["MemoryLimit", "1K"]),
     MemoryError, "zelkor:zelkor_cv:outOfMemory", "zelkor_cv: out of memory"),
    ("not a model", lambda: _core.predict({"a": 1}, X, []), ValueError, "zelkor:zelkor_predict:model",
     "zelkor_predict: "),
    ("bad KFold", lambda: _core.cv(X, Y, ["KFold", 1]), ValueError, "zelkor:zelkor_cv:KFold", "zelkor_cv: KFold"),
    ("check of no model", lambda: _core.check([1, 2], "zelkor_view"), ValueError, "zelkor:zelkor_view:model",
     "zelkor_view: "),
    ("check's function", lambda: _core.check({}, "not a name"), ValueError, "zelkor:_core:badArgument", "check: "),
    ("check's function as bytes", lambda: _core.check({}, b"zelkor_view"), ValueError,
     "zelkor:_core:badArgument", "check: "),
]


@pytest.mark.parametrize("call, builtin, identifier, start", [c[1:] for c in FAILURES], ids=[c[0] for c in FAILURES])
def test_failure_raises_its_class(call, builtin, identifier, start):
    with pytest.raises(_core.ZelkorError) as caught:
        call()
    assert isinstance(caught.value, builtin)
    assert caught.value.identifier == identifier
    assert str(caught.value).startswith(start)


def test_the_classes_are_the_builtins_and_pickle():
    import pickle

    assert issubclass(_core.ZelkorValueError, ValueError) and issubclass(_core.ZelkorValueError, _core.ZelkorError)
    assert issubclass(_core.ZelkorMemoryError, MemoryError)
    assert issubclass(_core.ZelkorRuntimeError, RuntimeError)
    with pytest.raises(_core.ZelkorError) as caught:
        _core.fit(X, Y, ["MaxCuts", 99])
    copy = pickle.loads(pickle.dumps(caught.value))
    assert type(copy) is _core.ZelkorValueError and copy.identifier == caught.value.identifier
    assert str(copy) == str(caught.value)


@pytest.mark.parametrize("options", ["MaxCuts", None, {"MaxCuts": 2}], ids=["str", "None", "dict"])
def test_options_must_be_a_list(options):
    with pytest.raises(TypeError, match="options must be a list"):
        _core.fit(X, Y, options)


# ---- The GIL is released while the core learns.

def large_data(n, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.random((n, 2))
    y = (x[:, 0] + 0.1 * rng.standard_normal(n) > x[:, 1]).astype(np.float64)
    return x, y


def test_other_threads_run_while_fit_learns():
    x, y = large_data(200_000)
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        start = time.monotonic()
        _core.fit(x, y, ["MaxCuts", np.array([[12, 12]]), "Threads", 1])
        end = time.monotonic()
    finally:
        done.set()
        ticker.join()
    assert end - start > 0.3, "the fit is too short to tell"
    during = [t for t in ticks if start + 0.1 < t < end - 0.1]
    # A held GIL would let the ticker run only before and after the call.
    assert len(during) > 0.1 * (end - start - 0.2) / 0.001, (len(during), end - start)


# ---- Ctrl-C: KeyboardInterrupt soon, and the interpreter goes on.

INTERRUPTED = textwrap.dedent(
    """
    import json, os, signal, sys, threading, time
    import numpy as np
    from zelkor import _core

    signal.signal(signal.SIGINT, signal.default_int_handler)
    n = int(sys.argv[2])
    rng = np.random.default_rng(0)
    x = rng.random((n, 2))
    y = (x[:, 0] + 0.1 * rng.standard_normal(n) > x[:, 1]).astype(np.float64)
    calls = {
        "fit": lambda: _core.fit(x, y, ["MaxCuts", np.array([[14, 14]]), "Threads", 2]),
        "cv": lambda: _core.cv(x, y, ["MaxCuts", np.array([[10, 10]]), "KFold", 5, "Threads", 2, "Verbose", False]),
    }
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    threading.Timer(1.0, interrupt).start()
    outcome, delay = "finished", None
    try:
        calls[sys.argv[1]]()
    except KeyboardInterrupt:
        outcome, delay = "interrupted", time.monotonic() - sent[0]
    again = _core.fit(np.array([[0.1], [0.3], [0.6], [0.9]]), np.array([0.0, 0, 1, 0]),
                      ["MaxCuts", 2, "Penalty", 1, "PenaltyWeight", 0.1])
    print(json.dumps({"outcome": outcome, "delay": delay, "again": again["NumLeaves"].item()}))
    """
)


@pytest.mark.parametrize("call, n", [("fit", 500_000), ("cv", 100_000)])
def test_ctrl_c_interrupts_and_the_interpreter_goes_on(call, n):
    result = subprocess.run([sys.executable, "-c", INTERRUPTED, call, str(n)], capture_output=True, text=True,
                            timeout=300)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout.strip().splitlines()[-1])
    assert report["outcome"] == "interrupted", report
    assert report["delay"] < 1.0, report
    assert report["again"] == 3
