"""The Python module against the programs: the same numbers to the last
printed digit (each cell of the program's CSV is the module's number
formatted with that cell's decimals), the refusals as the stated
exceptions with the programs' messages, the arrays' dtypes and shapes,
threads that change nothing, and the README's session.

Run by CTest (tests/CMakeLists.txt) with APOPHIS_ROOT, APOPHIS_BUILD and
PYTHONPATH set; by hand: PYTHONPATH=build/python APOPHIS_BUILD=build
python3 -m pytest tests/python
"""
import csv
import io
import json
import math
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import apophis

ROOT = os.environ.get("APOPHIS_ROOT", apophis.root)
BUILD = os.environ.get("APOPHIS_BUILD", os.path.join(ROOT, "build"))
JPL218 = os.path.join(ROOT, "orbits", "apophis-jpl218.orbit")
JPL218_ELEMENTS = os.path.join(ROOT, "orbits", "apophis-jpl218-elements.orbit")
SEED_ORBIT = os.path.join(ROOT, "orbits", "apophis-2005.orbit")
DE405 = os.path.join(ROOT, "thouseph", "de405.eph")
LISBON = "-9.14,38.72,50"


def run_program(name, *args, check=True):
    p = subprocess.run([os.path.join(BUILD, name), *args], cwd=BUILD, capture_output=True, text=True)
    if check:
        assert p.returncode == 0, p.stderr
    return p


def csv_tables(text):
    """The CSV tables of a program's output (observe prints two, a blank line between)."""
    return [list(csv.DictReader(io.StringIO(block))) for block in text.strip("\n").split("\n\n")]


def assert_same_as_printed(table, rows):
    """Every cell of the program's CSV rows is the module's value as printed:
    the number formatted with the cell's own decimals (correctly rounded, as
    the programs' formatter), a blank cell a NaN, a text the same text."""
    assert list(table.keys()) == list(rows[0].keys()) if rows else True
    for key, column in table.items():
        assert len(column) == len(rows), key
        for value, row in zip(column, rows):
            cell = row[key]
            if column.dtype.kind == "U":
                assert value == cell, (key, value, cell)
            elif column.dtype.kind == "i":
                assert str(value) == cell, (key, value, cell)
            elif cell == "":
                assert math.isnan(value), (key, value)
            else:
                decimals = len(cell.split(".")[1]) if "." in cell else 0
                assert f"{value:.{decimals}f}" == cell, (key, value, cell)


TIMES = ["2029-04-13T18:00", "2029-04-13T21:45:03.5", "2029-04-14T02:00", "2030-01-01"]

PROPAGATE_CASES = [
    # (orbit, model, center, scale, times)
    (JPL218, "full", "earth", "utc", TIMES),
    (JPL218, "full", "sun", "tdb", TIMES),
    (JPL218_ELEMENTS, "newtonian", "earth", "tt", TIMES),
    (JPL218, "full", "earth", "utc", [2462240.25, 2462240.40709236, 2462241.0]),
    (SEED_ORBIT, "seed", "earth", "utc", ["2008-01-03", "2029-04-13T21:44:38", "2036-04-13"]),
]


@pytest.mark.parametrize("orbit,model,center,scale,times", PROPAGATE_CASES)
def test_propagate_equals_the_program(orbit, model, center, scale, times):
    args = ["--orbit", orbit, "--model", model, "--center", center, "--scale", scale,
            "--format", "csv"]
    if model != "seed":
        args += ["--ephemeris", DE405]
    for t in times:
        args += ["--at", repr(t) if isinstance(t, float) else t]
    (rows,) = csv_tables(run_program("propagate", *args).stdout)
    got = apophis.propagate(apophis.Orbit.read(orbit), np.array(times), center=center,
                            scale=scale, model=model)
    assert_same_as_printed(got, rows)


@pytest.mark.parametrize("orbit,model,end", [
    (JPL218, "full", "2038-01-01"),
    (JPL218, "newtonian", "2030-01-01"),
    (SEED_ORBIT, "seed", "2038-01-01"),
])
def test_encounters_equal_the_program(orbit, model, end):
    (rows,) = csv_tables(run_program("encounters", "--orbit", orbit, "--model", model,
                                     "--to", end, "--format", "csv").stdout)
    got = apophis.encounters(orbit, end=end, model=model)
    assert_same_as_printed(got, rows)
    if model == "full":
        i = int(np.argmin(got["distance_km"]))
        assert got["minimum_UTC"][i] == "2029-04-13T21:45:03.59"
        assert f"{got['distance_km'][i]:.3f}" == "38013.324"


PASS_NIGHT = ("2029-04-13T18:00", "2029-04-14T03:00")
NIGHT_2021 = ("2021-03-05T18:00", "2021-03-06T06:00")  # inside the IERS file: UT1-UTC, polar motion


@pytest.mark.filterwarnings("ignore:the span lies outside the Earth orientation file")
@pytest.mark.parametrize("span,extra,kwargs", [
    (PASS_NIGHT, [], {}),
    (PASS_NIGHT, ["--refraction", "--min-altitude", "10", "--ut1-utc", "0.3"],
     {"refraction": True, "min_altitude": 10.0, "ut1_utc": 0.3}),
    (PASS_NIGHT, ["--refraction", "-5,900"], {"refraction": (-5, 900)}),
    (NIGHT_2021, [], {}),
    (NIGHT_2021, ["--eop", "none"], {"eop": "none"}),
])
def test_observe_equals_the_program(span, extra, kwargs, tmp_path):
    events_csv = tmp_path / "events.csv"
    (observations,) = csv_tables(run_program(
        "observe", "--orbit", JPL218, "--site", LISBON, "--from", span[0], "--to", span[1],
        "--step", "20m", "--format", "csv", "--events", str(events_csv), *extra).stdout)
    (events,) = csv_tables(events_csv.read_text())
    got = apophis.observe(JPL218, (-9.14, 38.72, 50), *span, step="20m", **kwargs)
    assert_same_as_printed(got["observations"], observations)
    assert_same_as_printed(got["events"], events)
    assert list(got["events"]["event"][:3]) == ["closest", "highest", "brightest"]


def test_residuals_equal_the_program():
    data = os.path.join(ROOT, "data")
    files = dict(observations=[os.path.join(data, "observations", "99942-optical.mpc80")],
                 reductions=os.path.join(data, "observations", "99942-tholen2013.mpc80"),
                 reduction_sigmas=os.path.join(data, "observations", "99942-tholen2013-sigmas.csv"),
                 radar=os.path.join(data, "observations", "99942-radar.txt"),
                 observatories=os.path.join(data, "observatories.txt"),
                 eop=os.path.join(data, "eop", "finals-1980.txt"))
    args = []
    for key, value in files.items():
        for v in value if isinstance(value, list) else [value]:
            args += ["--" + key.replace("_", "-"), v]
    (rows,) = csv_tables(run_program("residuals", "--orbit", JPL218, "--format", "csv", *args).stdout)
    got = apophis.residuals(JPL218, **files)
    assert_same_as_printed(got["residuals"], rows)
    # The defaults are those files, under apophis.root.
    default = apophis.residuals(JPL218)
    np.testing.assert_array_equal(default["residuals"]["o_c_ra_arcsec"], got["residuals"]["o_c_ra_arcsec"])
    assert {"delay", "doppler", "optical"} <= set(got["residuals"]["kind"])
    with pytest.raises(OSError):
        apophis.residuals(JPL218, observations=[os.path.join(ROOT, "no-such.mpc80")])


KEYHOLE_ZOOM = dict(zeta_span=3.0, zeta_offset=-1243.2, samples=7, return_before="2037-01-01")


def test_keyholes_equal_the_program_and_do_not_depend_on_threads():
    (rows,) = csv_tables(run_program(
        "keyholes", "--orbit", JPL218, "--zeta-span", "3", "--zeta-offset", "-1243.2",
        "--samples", "7", "--return-before", "2037-01-01", "--format", "csv").stdout)
    one = apophis.keyholes(JPL218, threads=1, **KEYHOLE_ZOOM)
    four = apophis.keyholes(JPL218, threads=4, **KEYHOLE_ZOOM)
    assert_same_as_printed(one, rows)
    assert one.keys() == four.keys()
    for key in one:
        np.testing.assert_array_equal(one[key], four[key], err_msg=key)
    assert len(one["width_m"]) == 1 and one["return_UTC"][0].startswith("2036-04-13")


@pytest.mark.parametrize("function,kwargs,program,args", [
    ("propagate", dict(times=["2029-04-13T21:45", "2029-04-14"], center="earth"),
     "propagate", ["--at", "2029-04-13T21:45", "--at", "2029-04-14", "--center", "earth"]),
    ("encounters", dict(start="2029-01-01", end="2030-01-01"),
     "encounters", ["--from", "2029-01-01", "--to", "2030-01-01"]),
])
def test_clones_equal_the_program_and_do_not_depend_on_threads(function, kwargs, program, args):
    clones = dict(clones=5, clone_rule="zeta", clone_span=500.0)
    (rows,) = csv_tables(run_program(program, "--orbit", JPL218, "--clones", "5", "--clone-rule",
                                     "zeta", "--clone-span", "500", "--format", "csv", *args).stdout)
    one = getattr(apophis, function)(JPL218, threads=1, **clones, **kwargs)
    four = getattr(apophis, function)(JPL218, threads=4, **clones, **kwargs)
    assert_same_as_printed(one, rows)
    for key in one:
        np.testing.assert_array_equal(one[key], four[key], err_msg=key)
    assert one["clone"].dtype == np.int64 and sorted(set(one["clone"])) == list(range(5))


def test_calls_on_python_threads_at_once_give_the_serial_results():
    # The GIL is released in the integrations: four at once, each on its own model.
    from concurrent.futures import ThreadPoolExecutor
    ends = ["2029-06-01", "2030-01-01", "2033-01-01", "2038-01-01"]
    serial = [apophis.encounters(JPL218, end=end) for end in ends]
    with ThreadPoolExecutor(4) as pool:
        parallel = list(pool.map(lambda end: apophis.encounters(JPL218, end=end), ends))
    for a, b in zip(serial, parallel):
        for key in a:
            np.testing.assert_array_equal(a[key], b[key], err_msg=key)


def test_arrays_have_the_stated_dtypes_and_shapes(tmp_path):
    p = apophis.propagate(JPL218, np.linspace(2462240.0, 2462241.0, 9), center="earth")
    assert set(p) == {"time_UTC", "time_TDB_JD", "x_au", "y_au", "z_au", "vx_au_day", "vy_au_day",
                      "vz_au_day", "a_au", "e", "i_deg", "node_deg", "peri_deg", "M_deg",
                      "distance_au", "distance_km", "mag"}
    for key, a in p.items():
        assert a.shape == (9,), key
        assert a.dtype.kind == "U" if key == "time_UTC" else a.dtype == np.float64, key
    one = apophis.propagate(JPL218, "2029-04-13")  # a single time is an array of one
    assert all(a.shape == (1,) for a in one.values())
    e = apophis.encounters(JPL218, end="2030-01-01")
    assert e["minimum_UTC"].dtype.kind == "U" and e["b_km"].dtype == np.float64
    # No H in the file: magnitudes are NaN, where the programs leave them blank.
    no_h = tmp_path / "no-h.orbit"
    no_h.write_text("".join(l for l in open(JPL218) if not l.startswith(("H ", "H=", "G ", "G="))))
    assert apophis.Orbit.read(str(no_h)).H is None
    got = apophis.propagate(str(no_h), TIMES)
    assert np.isnan(got["mag"]).all() and np.isfinite(got["distance_km"]).all()
    (rows,) = csv_tables(run_program("propagate", "--orbit", str(no_h),
                                     *sum((["--at", t] for t in TIMES), []), "--format", "csv").stdout)
    assert_same_as_printed(got, rows)


def test_the_orbit_is_written_back_exactly(tmp_path):
    for path in (JPL218, JPL218_ELEMENTS, SEED_ORBIT):
        orbit = apophis.Orbit.read(path)
        copy = tmp_path / os.path.basename(path)
        orbit.write(str(copy))
        again = apophis.Orbit.read(str(copy))
        assert again.name == orbit.name and again.epoch == orbit.epoch
        np.testing.assert_array_equal(again.position, orbit.position)
        np.testing.assert_array_equal(again.velocity, orbit.velocity)
        assert (again.nongrav, again.H, again.G) == (orbit.nongrav, orbit.H, orbit.G)
        assert again.elements == orbit.elements
    orbit = apophis.Orbit.read(JPL218)
    assert orbit.epoch == 2459215.5 and orbit.H == 19.09 and orbit.elements is None
    assert orbit.position.dtype == np.float64 and orbit.position.shape == (3,)


def program_message(program, *args):
    p = run_program(program, *args, check=False)
    assert p.returncode != 0
    return p.stderr.strip().splitlines()[0].removeprefix(program + ": ")


def test_errors_raise_the_stated_exceptions_with_the_programs_messages(tmp_path):
    bad = tmp_path / "bad.orbit"
    bad.write_text(open(JPL218).read().replace("epoch", "e = 1.2\nepoch", 1))
    with pytest.raises(OSError) as e:
        apophis.Orbit.read(str(bad))
    assert str(e.value) == program_message("propagate", "--orbit", str(bad), "--at", "2029-04-13")
    with pytest.raises(OSError):
        apophis.propagate(str(bad), "2029-04-13")
    with pytest.raises(OSError, match="cannot be read"):
        apophis.Orbit.read(str(tmp_path / "missing.orbit"))
    with pytest.raises(OSError):
        apophis.propagate(JPL218, "2029-04-13", ephemeris=str(tmp_path / "missing.eph"))
    with pytest.raises(OSError, match="cannot be written"):
        apophis.Orbit.read(JPL218).write(str(tmp_path / "no-such-dir" / "x.orbit"))

    # A time the ephemeris does not cover: the programs' message, a ValueError.
    with pytest.raises(ValueError) as e:
        apophis.propagate(JPL218, "2100-01-01")
    assert str(e.value) == program_message("propagate", "--orbit", JPL218, "--at", "2100-01-01")

    # Clone options are checked as the programs check them.
    with pytest.raises(ValueError) as e:
        apophis.encounters(JPL218, clones=3, clone_span=-1.0)
    assert str(e.value) == program_message("encounters", "--orbit", JPL218, "--clones", "3",
                                           "--clone-span", "-1")

    for call, match in [
        (lambda: apophis.propagate(JPL218, "2029-13-45"), "times"),
        (lambda: apophis.propagate(JPL218, "1960-01-01"), "1972"),
        (lambda: apophis.propagate(JPL218, ["2029-04-14", "2029-04-13"]), "ascending"),
        (lambda: apophis.propagate(JPL218, "2029-04-13", scale="ut1"), "scale"),
        (lambda: apophis.propagate(JPL218, "2029-04-13", model="kepler"), "model"),
        (lambda: apophis.propagate(JPL218, "2029-04-13", center="moon"), "center"),
        (lambda: apophis.propagate(JPL218, "2029-04-13", terms="gr,j5"), "j5"),
        (lambda: apophis.propagate(SEED_ORBIT, "2029-04-13", model="seed", terms="gr"), "seed"),
        (lambda: apophis.propagate(JPL218, [[2462240.0]]), "one-dimensional"),
        (lambda: apophis.encounters(JPL218, start="2030-01-01", end="2029-01-01"), "follow"),
        (lambda: apophis.observe(JPL218, "-9,95", "2029-04-13T18:00", "2029-04-14"), "site"),
        (lambda: apophis.observe(JPL218, LISBON, "2029-04-14", "2029-04-13"), "follow"),
        (lambda: apophis.observe(JPL218, LISBON, "2029-04-13", "2029-04-14", step="0"), "step"),
        (lambda: apophis.observe(JPL218, LISBON, "2029-04-13", "2029-04-14", refraction=(10, -5)),
         "refraction"),
        (lambda: apophis.keyholes(JPL218, zeta_span=0.0), "zeta_span"),
        (lambda: apophis.keyholes(JPL218, zeta_span=10.0, samples=2), "samples"),
        (lambda: apophis.keyholes(JPL218, zeta_span=10.0, model="seed"), "model"),
        (lambda: apophis.keyholes(JPL218, zeta_span=10.0, return_before="2029-05-01"), "return_before"),
        (lambda: apophis.observe(JPL218, LISBON, "2029-04-13", "2029-04-14", ut1_utc=1.5), "ut1_utc"),
        (lambda: apophis.observe(JPL218, LISBON, "2029-04-13", "2029-04-14", min_altitude=95), "min_altitude"),
        (lambda: apophis.observe(JPL218, LISBON, "2029-04-13", "2029-05-14", step="1s"), "step"),
        (lambda: apophis.observe(JPL218, LISBON, ["2029-04-13", "2029-04-14"], "2029-04-15"), "one time"),
    ]:
        with pytest.raises(ValueError, match=match):
            call()
    with pytest.raises(TypeError):
        apophis.propagate(42, "2029-04-13")


def test_the_readme_session_prints_the_2029_pass():
    readme = open(os.path.join(ROOT, "README.md")).read()
    session = re.search(r"```python\n(import apophis\n.*?)```", readme, re.S).group(1)
    assert len(session.strip().splitlines()) == 5
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(apophis.__file__)))
    p = subprocess.run([sys.executable, "-c", session], capture_output=True, text=True,
                       cwd=ROOT, env=env)
    assert p.returncode == 0, p.stderr
    assert p.stdout.startswith("2029-04-13T21:45:03.59 38013.324"), p.stdout


def json_number_as_printed(value, printed):
    """The module's number as the program's JSON gives it: rounded to the
    digits the JSON shows (fixed decimals, or significant digits in an
    exponent form), the same float."""
    if printed is None:
        return math.isnan(value)
    text = repr(float(printed))
    if "e" in text:
        digits = len(text.split("e")[0].lstrip("-").replace(".", "")) - 1
        return float(f"{value:.{digits}e}") == printed
    decimals = len(text.split(".")[1].rstrip("0")) if "." in text else 0
    return float(f"{value:.{decimals}f}") == printed


def assert_same_as_json(table, printed):
    assert list(table.keys()) == [c["key"] for c in printed["columns"]]
    rows = printed["rows"]
    for key, column in table.items():
        assert len(column) == len(rows), key
        for value, row in zip(column, rows):
            if column.dtype.kind == "U":
                assert value == row[key], (key, value, row[key])
            else:
                assert json_number_as_printed(value, row[key]), (key, value, row[key])


FIT_CASES = [
    # (module keywords, the program's options)
    ({}, []),
    (dict(fit="state", radar="none", start="2004-06-01", until="2015-01-01"),
     ["--fit", "state", "--radar", "none", "--from", "2004-06-01", "--until", "2015-01-01"]),
    (dict(fit="state,a1,a2", epoch="2029-01-01"), ["--fit", "state,a1,a2", "--epoch", "2029-01-01"]),
]


@pytest.mark.parametrize("kwargs,args", FIT_CASES)
def test_fit_equals_the_program(kwargs, args, tmp_path):
    printed = run_program("fit", "--orbit", JPL218, "--format", "json", "--out",
                          str(tmp_path / "program.orbit"), *args)
    printed = json.loads(printed.stdout)
    got = apophis.fit(orbit=JPL218, out=str(tmp_path / "module.orbit"), **kwargs)
    for key in ("iterations", "solution", "residuals", "stations"):
        assert_same_as_json(got[key], printed[key])
    # The solution to the last bit: the orbit files give every number to 17 digits.
    program = apophis.Orbit.read(str(tmp_path / "program.orbit"))
    module = got["orbit"]
    assert got["path"] == str(tmp_path / "module.orbit") and module.path == got["path"]
    assert module.epoch == program.epoch
    np.testing.assert_array_equal(module.position, program.position)
    np.testing.assert_array_equal(module.velocity, program.velocity)
    assert module.nongrav == program.nongrav
    np.testing.assert_array_equal(module.covariance, program.covariance)
    n = len(got["parameters"])
    assert got["parameters"][:6] == ["x", "y", "z", "vx", "vy", "vz"]
    assert got["values"].shape == got["sigmas"].shape == (n,) and got["covariance"].shape == (n, n)
    np.testing.assert_array_equal(got["values"][:3], module.position)
    np.testing.assert_array_equal(got["values"][3:6], module.velocity)
    np.testing.assert_array_equal(got["covariance"][:6, :6], program.covariance)
    np.testing.assert_array_equal(got["covariance"], got["covariance"].T)
    np.testing.assert_array_equal(got["sigmas"], np.sqrt(np.diag(got["covariance"])))
    assert got["units"] == ["au"] * 3 + ["au/day"] * 3 + ["au/day^2"] * (n - 6)
    if "a2" in kwargs.get("fit", "state,a2"):
        da_dt = printed["solution"]["rows"][-1]
        assert da_dt["parameter"] == "da/dt"
        assert json_number_as_printed(got["da_dt_m_per_yr"], da_dt["value"])
        assert json_number_as_printed(got["da_dt_sigma_m_per_yr"], da_dt["sigma"])
    else:
        assert got["da_dt_m_per_yr"] is None


def test_a_fitted_orbit_is_an_orbit_the_other_calls_take():
    got = apophis.fit()
    assert got["path"] is None and os.path.exists(got["orbit"].path)
    p = apophis.propagate(got["orbit"], "2029-04-13T21:45", center="earth")
    assert 37000 < p["distance_km"][0] < 39000
    os.remove(got["orbit"].path)


@pytest.mark.parametrize("args,kwargs", [
    # One night of optical positions: six rows for seven parameters.
    (["--from", "2004-06-19", "--until", "2004-06-20", "--radar", "none", "--reductions", "none"],
     dict(start="2004-06-19", until="2004-06-20", radar="none", reductions="none")),
    # Two nights cannot separate A1 from A2 and the state.
    (["--from", "2004-06-19", "--until", "2004-06-21", "--radar", "none", "--fit", "state,a1,a2"],
     dict(start="2004-06-19", until="2004-06-21", radar="none", fit="state,a1,a2")),
])
def test_a_fit_that_cannot_converge_raises_with_the_programs_reason(args, kwargs):
    p = run_program("fit", *args, check=False)
    assert p.returncode == 4
    reason = p.stderr.strip().splitlines()[-1].removeprefix("fit: ")
    with pytest.raises(RuntimeError) as e:
        apophis.fit(**kwargs)
    assert str(e.value) == reason and "did not converge" in reason


NIGHT_2029 = ("2029-04-13T17:00", "2029-04-14T02:00")


@pytest.mark.parametrize("args,kwargs", [
    ([], {}),
    (["--min-altitude", "30", "--sun-altitude", "-18", "--magnitude", "4", "--ut1-utc", "-0.2"],
     dict(min_altitude=30.0, sun_altitude=-18.0, magnitude=4.0, ut1_utc=-0.2)),
])
def test_visibility_equals_the_program_and_does_not_depend_on_threads(args, kwargs):
    (rows,) = csv_tables(run_program(
        "visibility", "--orbit", JPL218, "--from", NIGHT_2029[0], "--to", NIGHT_2029[1],
        "--grid-step", "15", "--step", "5m", "--format", "csv", *args).stdout)
    one = apophis.visibility(JPL218, *NIGHT_2029, grid_step=15.0, step="5m", threads=1, **kwargs)
    four = apophis.visibility(JPL218, *NIGHT_2029, grid_step=15.0, step="5m", threads=4, **kwargs)
    assert_same_as_printed(one, rows)
    for key in one:
        np.testing.assert_array_equal(one[key], four[key], err_msg=key)
    assert len(one["visible_h"]) == 13 * 24 and one["visible_h"].dtype == np.float64
    seen = one["visible_h"] > 0
    assert seen.any() and (~seen).any()
    assert (one["best_UTC"][~seen] == "").all() and np.isnan(one["peak_altitude_deg"][~seen]).all()


def test_fit_and_visibility_refuse_bad_values_and_files(tmp_path):
    with pytest.raises(ValueError) as e:
        apophis.fit(fit="state,a4")
    assert str(e.value) == "fit: " + program_message("fit", "--fit", "state,a4").split(": ", 1)[1]
    with pytest.raises(OSError):
        apophis.fit(observations=[str(tmp_path / "missing.mpc80")])
    with pytest.raises(ValueError) as e:
        apophis.visibility(JPL218, *NIGHT_2029, grid_step=0.01)
    assert str(e.value).startswith("grid_step: ")
    assert str(e.value).split(": ", 1)[1] in program_message(
        "visibility", "--from", NIGHT_2029[0], "--to", NIGHT_2029[1], "--grid-step", "0.01")
    for call, match in [
        (lambda: apophis.fit(start="2015-01-01", until="2004-01-01"), "until"),
        (lambda: apophis.fit(epoch="2029-13-45"), "epoch"),
        (lambda: apophis.visibility(JPL218, "2029-04-13", "2029-04-16"), "48 hours|to"),
        (lambda: apophis.visibility(JPL218, *NIGHT_2029, step="20m"), "step"),
        (lambda: apophis.visibility(JPL218, *NIGHT_2029, min_altitude=91), "min_altitude"),
        (lambda: apophis.visibility(JPL218, *NIGHT_2029, threads=-1), "threads"),
    ]:
        with pytest.raises(ValueError, match=match):
            call()
