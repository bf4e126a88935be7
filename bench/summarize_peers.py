#!/usr/bin/env python3
"""Prints the comparison of run-peers.sh: each workload's figures, ours and the peer's, best and
median over the repetitions, and our ratio against the target.

Usage: summarize_peers.py WORKDIR, where WORKDIR holds ours.json (Google Benchmark JSON output),
embree.txt, pov_<N>_<rep>.log with pov_<N>.ppm, and memory.txt, as run-peers.sh leaves them.
"""
import glob
import json
import os
import re
import statistics
import sys


def key_values(line):
    return dict(re.findall(r"(\w+)=(\S+)", line))


def ours(workdir):
    """{name: {"rates": [...], "times_ms": [...], "hits": n, "mean_t": x, "error": text}}"""
    with open(os.path.join(workdir, "ours.json")) as f:
        data = json.load(f)
    cases = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        case = cases.setdefault(b["run_name"], {"rates": [], "times_ms": []})
        if b.get("error_occurred"):
            case["error"] = b.get("error_message", "failed")
            continue
        assert b["time_unit"] == "ms", b["time_unit"]
        case["times_ms"].append(b["real_time"])
        if "rays/s" in b:
            case["rates"].append(b["rays/s"])
            case["hits"] = int(b["hits"])
            case["mean_t"] = b["mean_t"]
    return cases


def embree(workdir):
    result = {}
    with open(os.path.join(workdir, "embree.txt")) as f:
        for line in f:
            if line.startswith("embree "):
                result[line.split()[1]] = key_values(line)
    return result


def ppm_hits(path):
    """Pixels that are not background black in a binary PPM (P6, maxval < 256)."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and int(fields[3]) < 256, fields
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + 3 * width * height]
    return sum(1 for i in range(0, len(pixels), 3) if pixels[i:i + 3] != b"\0\0\0")


def instructions(workdir):
    """Instructions per ray from callgrind.txt, as run-peers.sh writes it: {kind: count}, kind
    one of ours_single, ours_parallel, ours_tiles4, ours_tiles8, embree_1, embree_8, embree_16 (the 1M mesh) and
    ours_csg50 (the 50 x 50 CSG grid); empty when not counted."""
    path = os.path.join(workdir, "callgrind.txt")
    counts = {}
    if not os.path.exists(path):
        return counts
    with open(path) as f:
        for line in f:
            parts = line.split(None, 2)
            if len(parts) < 3 or not re.match(r"^[0-9,]+$", parts[1]):
                continue
            name, ir, what = parts[0], int(parts[1].replace(",", "")), parts[2]
            kind = None
            if name == "ours_single" and "shootFrame(" in what:
                kind = "ours_single"
            elif name == "ours_csg50" and "shootFrame(" in what:
                kind = "ours_csg50"
            elif name == "ours_parallel" and "shootFrameParallel(" in what:
                kind = "ours_parallel"
            elif name in ("ours_tiles4", "ours_tiles8") and "shootFrameTiles(" in what:
                kind = name
            elif name == "embree" and "shootFramePackets<8" in what:
                kind = "embree_8"
            elif name == "embree" and "shootFramePackets<16" in what:
                kind = "embree_16"
            elif name == "embree" and "shootFrame(" in what:
                kind = "embree_1"
            if kind and kind not in counts:
                counts[kind] = ir / (500.0 * 500.0)
    return counts


def povray(workdir, n):
    times = []
    for log in sorted(glob.glob(os.path.join(workdir, "pov_%d_*.log" % n))):
        with open(log, errors="replace") as f:
            m = re.search(r"Trace Time:.*\(([0-9.]+) seconds\)", f.read())
        if not m:
            sys.exit("no trace time in " + log)
        times.append(float(m.group(1)))
    return times, ppm_hits(os.path.join(workdir, "pov_%d.ppm" % n))


def csg_scenes(workdir, cases, our_case):
    """Prints the CSG scenes against their plain twins and the drilled plate against POV-Ray;
    answers the target checks as (text, value, met), or None when a figure is missing."""
    print("CSG scenes, 200 x 200 rays, single thread (frame time in ms, best and median of the"
          " repetitions)")
    times = {}
    for name in ("plate_drilled", "plate_plain", "spheres_cut", "spheres_united", "slabs_100",
                 "slabs_300", "slabs_3000"):
        case = our_case("frame/" + name)
        if case is None:
            return None
        times[name] = (min(case["times_ms"]), statistics.median(case["times_ms"]))
        print("  %-15s %9.2f / %9.2f ms  %s rays/s, %d hits" % (
            name, times[name][0], times[name][1], rate(max(case["rates"])), case["hits"]))
    select = our_case("select/spheres_cut")
    repeat = our_case("load_select_shoot/repeat_1m")
    if select is None or repeat is None:
        return None
    select_ms = min(select["times_ms"])
    repeat_ms = min(repeat["times_ms"])
    print("  first Select of the 20,000 spheres: %.1f ms; repeat group of 1,000,000 members,"
          " load + select + 400 rays: %.0f ms" % (select_ms, repeat_ms))

    def ratio(a, b):
        return times[a][0] / times[b][0], times[a][1] / times[b][1]

    checks = []
    for a, b, goal in (("plate_drilled", "plate_plain", 3.0), ("spheres_cut", "spheres_united", 2.0),
                       ("slabs_300", "slabs_100", 4.5)):
        best, median = ratio(a, b)
        print("  %s / %s: %.2f (median %.2f)" % (a, b, best, median))
        checks.append(("%s <= %g x %s" % (a, goal, b), "%.2f (median %.2f)" % (best, median),
                       best <= goal))
    checks.append(("slabs_3000 frame (40,000 rays) <= 2 s", "%.0f ms" % times["slabs_3000"][0],
                   times["slabs_3000"][0] <= 2000))
    # Every interval of every ray: the slabs (200 x 200 rays) and the unions of slabs written
    # from either side (40 x 40 rays), each ray crossing every slab.
    print("  every interval, best / median ms a frame:")
    for name in ("slabs_100", "slabs_300", "slabs_3000", "unions_300", "unions_300_far_first",
                 "unions_3000", "unions_3000_far_first"):
        case = our_case("all_intervals/" + name)
        if case is None:
            continue
        print("    %-22s %10.1f / %10.1f" % (
            name, min(case["times_ms"]), statistics.median(case["times_ms"])))
    checks.append(("repeat group load + select + 400 rays <= 5 s", "%.0f ms" % repeat_ms,
                   repeat_ms <= 5000))
    checks.append(("first Select of the 20,000 spheres < 1 s", "%.1f ms" % select_ms,
                   select_ms < 1000))

    pov = []
    for log in sorted(glob.glob(os.path.join(workdir, "pov_plate_*.log"))):
        with open(log, errors="replace") as f:
            m = re.search(r"Trace Time:.*\(([0-9.]+) seconds\)", f.read())
        if not m:
            sys.exit("no trace time in " + log)
        pov.append(float(m.group(1)))
    if not pov:
        return None
    pov_hits = ppm_hits(os.path.join(workdir, "pov_plate.ppm"))
    rays = 200 * 200
    ours_rate = max(cases["frame/plate_drilled"]["rates"])
    pov_rate = rays / min(pov)
    print("  plate_drilled against POV-Ray: ours %s rays/s, POV-Ray %s rays/s (trace time %.1f s),"
          " ratio %.0f; hits %d / %d pixels" % (
              rate(ours_rate), rate(pov_rate), min(pov), ours_rate / pov_rate,
              cases["frame/plate_drilled"]["hits"], pov_hits))
    checks.append(("plate_drilled >= 1000 x POV-Ray", "%.0f" % (ours_rate / pov_rate),
                   ours_rate / pov_rate >= 1000))
    return checks


def rate(x):
    return "%.3gM" % (x / 1e6)


def verdict(ok):
    return "met" if ok else "NOT met"


def main():
    workdir = sys.argv[1]
    rays = 500 * 500
    cases = ours(workdir)
    peers = embree(workdir)
    failed = False
    mesh_ratio = None

    def our_case(name):
        case = cases.get(name)
        if case is None or "error" in case or not case["times_ms"]:
            why = case.get("error", "not run") if case else "not run"
            print("  %-10s ours failed: %s" % (name.split("/")[-1], why))
            return None
        return case

    print("Mesh nearest hit, 500 x 500 rays, single thread (rays/s, best and median of the"
          " repetitions)")
    print("  %-10s %-19s %-19s %-13s %-17s %s" % ("workload", "ours best/median", "Embree best/med",
                                                "ratio best/med", "hits ours/Embree", "mean t ours/Embree"))
    for label in ("10k", "100k", "1m"):
        name = "mesh_" + label
        case, peer = our_case("frame/" + name), peers.get(name)
        if peer is None:
            print("  %-10s Embree gave no figure" % name)
        elif case is None:
            print("  %-10s Embree %s/%s rays/s, hits %s" % (
                name, rate(float(peer["rays_per_s_best"])),
                rate(float(peer["rays_per_s_median"])), peer["hits"]))
        if case is None or peer is None:
            failed = True
            continue
        ob, om = max(case["rates"]), statistics.median(case["rates"])
        pb, pm = float(peer["rays_per_s_best"]), float(peer["rays_per_s_median"])
        print("  %-10s %-19s %-19s %-13s %-17s %.6f/%.6f" % (
            name, rate(ob) + "/" + rate(om), rate(pb) + "/" + rate(pm),
            "%.2f/%.2f" % (ob / pb, om / pm), "%d/%s" % (case["hits"], peer["hits"]),
            case["mean_t"], float(peer["mean_t"])))
        if label == "1m":
            mesh_ratio = (ob / pb, om / pm)

    print()
    print("Mesh nearest hit, parallel rays through ShootParallelRays (rows of 500; tiles of 4 x 4"
          " and 8 x 8 walked as beams) against Embree's packets of 8 (4 x 2 tiles) and 16 (4 x 4),"
          " rays/s best/median")
    print("  %-10s %-7s %-19s %-19s %-13s %-19s %-13s" % (
        "workload", "batch", "ours", "rtcIntersect8", "ratio b/m", "rtcIntersect16", "ratio b/m"))
    batch_ratios = {}
    for batch in ("parallel_rows", "tiles4", "tiles8"):
        for label in ("10k", "100k", "1m"):
            name = "mesh_" + label
            case, peer = our_case(batch + "/" + name), peers.get(name)
            if case is None or peer is None or "packet8_rays_per_s_best" not in peer:
                failed = True
                continue
            ob, om = max(case["rates"]), statistics.median(case["rates"])
            p8b, p8m = (float(peer["packet8_rays_per_s_best"]),
                        float(peer["packet8_rays_per_s_median"]))
            p16b, p16m = (float(peer["packet16_rays_per_s_best"]),
                          float(peer["packet16_rays_per_s_median"]))
            print("  %-10s %-7s %-19s %-19s %-13s %-19s %-13s" % (
                name, batch.replace("parallel_", ""), rate(ob) + "/" + rate(om),
                rate(p8b) + "/" + rate(p8m), "%.2f/%.2f" % (ob / p8b, om / p8m),
                rate(p16b) + "/" + rate(p16m), "%.2f/%.2f" % (ob / p16b, om / p16m)))
            if case["hits"] != int(peer["hits"]) and case["hits"] != int(peer["packet8_hits"]):
                print("  %-10s hits differ: ours %d, Embree %s" % (name, case["hits"],
                                                                  peer["hits"]))
            batch_ratios.setdefault(batch, {})[label] = (ob / p8b, om / p8m)
    rows_ratio = batch_ratios.get("parallel_rows", {}).get("1m")

    exact_path = os.path.join(workdir, "exact.txt")
    if os.path.exists(exact_path):
        print()
        print("Exactness on the 1M mesh (every ray's hit, distance bits and normals against the"
              " whole line's intervals)")
        with open(exact_path) as f:
            for line in f:
                if line.startswith("exact "):
                    kv = key_values(line)
                    if "skipped" in kv:
                        print("  %s: skipped (%s)" % (kv["kernels"], kv["skipped"]))
                        continue
                    print("  %s: %s rays, %s hits, %s mismatches" % (
                        kv["kernels"], kv["rays"], kv["hits"], kv["mismatches"]))
                    failed = failed or kv["mismatches"] != "0"

    counts = instructions(workdir)
    if counts:
        print()
        print("Instructions per ray, 1M mesh (callgrind, the frame alone): ours ShootRay %s,"
              " ours rows %s, tiles 4 x 4 %s, tiles 8 x 8 %s; Embree rtcIntersect1 %s,"
              " rtcIntersect8 %s, rtcIntersect16 %s" % tuple(
                  "%.0f" % counts[k] if k in counts else "-" for k in (
                      "ours_single", "ours_parallel", "ours_tiles4", "ours_tiles8", "embree_1",
                      "embree_8", "embree_16")))
        if "ours_csg50" in counts:
            print("Instructions per ray, 50 x 50 CSG grid (callgrind, the frame alone): ours %.0f"
                  % counts["ours_csg50"])

    print()
    print("Piles of coincident triangles (ours alone), 500 x 500 rays along +z")
    # Each pile beside what its nearest hit needs alone: its distinct triangles without their
    # copies, and for the fan one page.
    for name, twin in (("pile_copies_30000", "pile_copies_1"),
                       ("pile_turned_copies_1000", "pile_turned_copies_3"),
                       ("pile_fan_1000", "pile_fan_1")):
        case = our_case("frame/" + name)
        if case is None:
            failed = True
            continue
        line = "  %-26s %s rays/s best, %.1f ms a frame" % (
            name, rate(max(case["rates"])), min(case["times_ms"]))
        alone = our_case("frame/" + twin)
        if alone is None:
            failed = True
        else:
            line += "; alone (%s) %.1f ms, %.2f x" % (
                twin, min(alone["times_ms"]), min(case["times_ms"]) / min(alone["times_ms"]))
        print(line)

    print()
    print("CSG grids, 500 x 500 rays, single thread (rays/s; the peer's trace time includes its"
          " shading, ours does not)")
    print("  %-10s %-19s %-19s %-13s %s" % ("workload", "ours best/median", "POV-Ray best/med",
                                          "ratio best/med", "hits ours/POV-Ray pixels"))
    csg_ratios = {}
    for n in (20, 50):
        case = our_case("frame/csg_%d" % n)
        times, pov_hits = povray(workdir, n)
        if case is None:
            print("  %-10s POV-Ray %s/%s rays/s, %d pixels hit" % (
                "csg_%d" % n, rate(rays / min(times)), rate(rays / statistics.median(times)),
                pov_hits))
            failed = True
            continue
        ob, om = max(case["rates"]), statistics.median(case["rates"])
        pb, pm = rays / min(times), rays / statistics.median(times)
        csg_ratios[n] = (ob / pb, om / pm)
        print("  %-10s %-19s %-19s %-13s %d/%d" % (
            "csg_%d" % n, rate(ob) + "/" + rate(om), rate(pb) + "/" + rate(pm),
            "%.2f/%.2f" % csg_ratios[n], case["hits"], pov_hits))

    print()
    scene_checks = csg_scenes(workdir, cases, our_case)
    if scene_checks is None:
        failed = True
        scene_checks = []

    print()
    load = our_case("load_prepare/mesh_1m")
    peer = peers.get("mesh_1m")
    if load is not None and peer is not None:
        lb, lm = min(load["times_ms"]), statistics.median(load["times_ms"])
        eb, em = float(peer["build_ms_best"]), float(peer["build_ms_median"])
        load_ratio = (lb / eb, lm / em)
        print("Load + prepare 1M triangles: ours %.0f/%.0f ms (LoadFile + Select), Embree build"
              " %.0f/%.0f ms (rtcCommitScene), ratio best/median %.2f/%.2f" % (
                  lb, lm, eb, em, load_ratio[0], load_ratio[1]))
    else:
        failed = True
        load_ratio = None

    with open(os.path.join(workdir, "memory.txt")) as f:
        memory = key_values(f.read())
    if "peak_bytes_per_triangle" in memory:
        peak = float(memory["peak_bytes_per_triangle"])
        print("Memory of the 1M database (separate process): peak %.1f B/triangle, resident"
              " after load %.1f B/triangle" % (peak, float(memory["resident_bytes_per_triangle"])))
    else:
        failed = True
        peak = None

    print()
    print("Targets (judged on the best-of-repetitions ratio; the median ratio is shown beside it)")
    if mesh_ratio:
        print("  mesh 1M single ray >= 1.0 x rtcIntersect1 (0.85 with the counts of what is"
              " missing): %.2f (median %.2f) %s" % (
                  mesh_ratio[0], mesh_ratio[1], verdict(mesh_ratio[0] >= 1.0)))
    if rows_ratio:
        print("  mesh 1M rows >= 1.0 x rtcIntersect8: %.2f (median %.2f) %s" % (
            rows_ratio[0], rows_ratio[1], verdict(rows_ratio[0] >= 1.0)))
    for batch in ("tiles4", "tiles8"):
        for label in ("10k", "100k", "1m"):
            r = batch_ratios.get(batch, {}).get(label)
            if r is None:
                continue
            print("  mesh %s %s >= 1.0 x rtcIntersect8: %.2f (median %.2f) %s" % (
                label, batch, r[0], r[1], verdict(r[0] >= 1.0)))
    for n, r in sorted(csg_ratios.items()):
        goal = 5.0 if n == 50 else 3.0
        print("  CSG %d >= %g x POV-Ray: %.2f (median %.2f) %s" % (
            n, goal, r[0], r[1], verdict(r[0] >= goal)))
    for text, value, ok in scene_checks:
        print("  %s: %s %s" % (text, value, verdict(ok)))
    if load_ratio:
        print("  load + prepare <= 1.0 x Embree build: %.2f (median %.2f) %s" % (
            load_ratio[0], load_ratio[1], verdict(load_ratio[0] <= 1.0)))
    if peak is not None:
        print("  memory < 150 B/triangle: %.1f %s" % (peak, verdict(peak < 150)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
