#!/usr/bin/env python3
"""run-matrix.py - five-axis roughing of the shared meshes with jobs made from each part's box.

For every mesh of ../shared/data (or the folders given with --data) and every cutter (flat, ball,
torus), an automatic run (tilt where the holder collides, "*TILT_MODE" 0) and a forced radial run
("*FORCE5X" 1, "*TILT_MODE" 10, "*TILT_ANGLE" 20); each POF is judged by the independent toolpath
checker (no gouge of the tilted cutter, no holder in the part, tilt within the limit). Prints one
Markdown table row per run: exit, levels, tilted moves, largest tilt, least holder clearance, CPU
time, the checker's verdict on the POF (a refused run's partial one included) and, for a refusal
(message 6007, whose argument names the tip where the tool collides and the axis asked there),
the head as the library builds its collision model for the job (read from the tool holderenv)
and the checker's judgement of the refusal: every axis about that tip up to the tilt limit, in the job's C
range (C - "*CRANGE_POS" .. C + "*CRANGE_NEG", 30 degrees each by default, about the C of the
axis asked; a refusal that names no leaning axis is judged about the radial direction for the
forced runs, at every C for the automatic ones), within 90 degrees of it (the combined
avoidance's last retry) and at every C, for one at which the cutter grown by the allowance and
the holder and head bands as the library built them for the job (holderenv: the job's holder band
is what the cycle checks as its head, grown by "*HEAD_CLEARANCE", the allowance and 1.2 chords;
its shank band, which "*HOLDER_CLEARANCE" guards, is empty) both clear the part by more than the
checker's tolerance D/500. The range judged is the one the job's
avoidance searches: the job's C range, and within 90 degrees for a combined strategy
("*AVOID_STRATEGY" 3 or 4, as in these jobs); "no free axis within R (confirmed)": none there;
"free axis within R at T,C (avoidance fault)": one exists there. A ball or torus run is judged
about the tip and about the path point above the tip on the axis asked (the corner radius up,
the point the cycle keeps while it turns a ball's axis; a torus it turns about the tip). The
verdict of a ball run is the one about the path point, the ball's centre: the ball's cut is its centre's place, so the cycle turns the ball
about it, and an axis turned about the tip would put the ball elsewhere, a cut the run did not
ask for. The verdict of a flat or torus run is the one about the tip: whether any axis lets the
tool stand at the refused tip (for the torus, its lowest point on the axis asked) free of the
part. The recipe, with D a tenth
of the larger XY side: cutter diameter D (torus corner D/5), free length 2D, holder diameter 2.5D
from 2D to 5D above the tip, holder and head clearances 0.04D and 0.08D, allowance D/50, levels
and stepover D/2, steps of at most D/4, at most 30 degrees of tilt.

Exit status 0 when every run is sound: it ends with exit 0, or it refuses (exit 1) with message
6007 whose place the checker confirms (no free axis in the range judged, about the pivot of the
cutter's verdict), and its POF, partial or whole, passes the checker; 1 otherwise (each unsound
run is named at the end). A refusal that names the stock (the axes that clear the part meet the
stock the run has not cut) and every other refusal are judged against the stock as well: the
checker walks the run's partial POF through its stock model (the job's stock top over the part's
box, the columns of the stock check S5) and counts an axis free only where the cutter and bands
clear the part and no holder or head band reaches more than the margin into the stock left ("no
free axis of part and stock ... (confirmed)"); a refusal is sound only when no axis in the range
judged clears both (an axis that clears the part but meets the stock is no way out, whatever part
the refusal names at the axis asked). A named part that is not in the data folder is skipped with
"SKIPPED:".

With --follow-advice every refusal's note (message 6008) that names a change of keys ("*TILT_MAX",
"*CRANGE_POS"/"*CRANGE_NEG", "*TOTAL_TOOL_LENGTH", "*AVOID_COLL") is followed: the job is run
again as the note advises (its row's run says which note), checked and judged the same way (the
judge then searches up to the advised tilt limit, the head as built for the advised job), and it
must go at least as far: finish, or be refused at the same level or a deeper one, a refusal the
checker confirms. An advised job that goes less far is unsound.

usage: run-matrix.py [--build DIR | --host FILE --check FILE --envelope FILE] [--data DIR]
                     [--parts a.stl,b.stl]
                     [--cutters flat,ball] [--modes auto,forced] [--out DIR] [--follow-advice]
(the build folder gives the host bin/qdmill, the checker tests/pofcheck and the tool
tests/holderenv)
"""
import argparse
import os
import re
import resource
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def stl_box(path):
    data = open(path, 'rb').read()
    lo = [float('inf')] * 3
    hi = [float('-inf')] * 3

    def add(p):
        for k in range(3):
            lo[k] = min(lo[k], p[k])
            hi[k] = max(hi[k], p[k])
    n = struct.unpack('<I', data[80:84])[0] if len(data) >= 84 else 0
    if len(data) == 84 + 50 * n and n > 0:
        for i in range(n):
            off = 84 + 50 * i + 12
            for v in range(3):
                add(struct.unpack('<3f', data[off + 12 * v:off + 12 * v + 12]))
    else:
        for m in re.finditer(rb'vertex\s+(\S+)\s+(\S+)\s+(\S+)', data):
            add([float(x) for x in m.groups()])
    return lo, hi


def num(x):
    return ('%.6f' % x).rstrip('0').rstrip('.')


def job_text(stl, lo, hi, cutter, mode, name):
    d = max(hi[0] - lo[0], hi[1] - lo[1]) / 10.0
    r = d / 2
    lines = [
        '*APT %s.pof' % name, '*JOBNAME %s' % name, '*APPROX %s' % stl,
        '*FRTYP %d' % {'ball': 1, 'flat': 2, 'torus': 3}[cutter], '*FRRADIUS %s' % num(r),
        '*TOTAL_TOOL_LENGTH %s' % num(2 * d), '*DIAMETER2 %s' % num(d), '*LENGTH2 0',
        '*DIAMETER1 %s' % num(d), '*LENGTH1 0', '*DIAMETER3 %s' % num(2.5 * d), '*LENGTH3 0',
        '*DIAMETER4 %s' % num(2.5 * d), '*LENGTH4 %s' % num(3 * d),
        '*HOLDER_CLEARANCE %s' % num(0.04 * d), '*HEAD_CLEARANCE %s' % num(0.08 * d),
        '*AUFMASS %s' % num(d / 50), '*OBERFL %s' % num(hi[2]), '*TIEF %s' % num(lo[2]),
        '*VERTZUSTEL %s' % num(d / 2), '*HORIZUSTEL %s' % num(d / 2),
        '*STEP_MAX %s' % num(d / 4), '*SICHEBENE %s' % num(hi[2] + d), '*SICHDIST %s' % num(d / 5),
        '*BEARBEITRICHT 3', '*TOOL_TIP 1', '*COLL_CHECK_5AX 1', '*AVOID_COLL 1',
        '*AVOID_STRATEGY 3', '*TILT_MAX 30', '*XVORSCHUB 2000', '*ZVORSCHUB 500',
        '*RVORSCHUB 1000',
    ]
    if cutter == 'torus':
        lines.append('*FRBOGEN %s' % num(d / 5))
    if mode == 'forced':
        lines += ['*FORCE5X 1', '*TILT_MODE 10', '*TILT_ANGLE 20']
    else:
        lines += ['*TILT_MODE 0']
    return '\n'.join(lines) + '\n', d


def job_search(text):
    """The C range that a job's avoidance searches: "*CRANGE_POS" and "*CRANGE_NEG" (30 degrees
    each unless the job sets them; a later line overrides an earlier one), the 90 degrees either
    side of its last retry, and whether the strategy is a combined one ("*AVOID_STRATEGY" 3 or
    4, which takes that retry)."""
    pos = neg = 30.0
    strategy = 0
    for line in text.splitlines():
        words = line.split()
        if len(words) < 2:
            continue
        if words[0] == '*CRANGE_POS':
            pos = float(words[1])
        elif words[0] == '*CRANGE_NEG':
            neg = float(words[1])
        elif words[0] == '*AVOID_STRATEGY':
            strategy = int(float(words[1]))
    return pos, neg, 90.0, strategy in (3, 4)


def tool_arg(cutter, d):
    r = d / 2
    if cutter == 'flat':
        return 'flat:%s' % num(r)
    if cutter == 'ball':
        return 'ball:%s' % num(r)
    return 'torus:%s:%s' % (num(r), num(d / 5))


def pof_figures(path):
    """Feed moves with a tilted axis and the largest tilt, read from the layer-31 lines."""
    tilted = 0
    worst = 0.0
    w = 1.0
    u = v = 0.0
    field = re.compile(r'([uvw])\[([^\]]*)\]')
    for line in open(path, errors='replace'):
        if not (line.startswith('31: oL') or line.startswith('31: oM')):
            continue
        for m in field.finditer(line):
            val = float(m.group(2).split('/')[-1])
            if m.group(1) == 'u':
                u = val
            elif m.group(1) == 'v':
                v = val
            else:
                w = val
        if line.startswith('31: oL') and w < 1 - 1e-9:
            tilted += 1
        n = (u * u + v * v + w * w) ** 0.5 or 1.0
        import math
        worst = max(worst, math.degrees(math.acos(max(-1.0, min(1.0, w / n)))))
    return tilted, worst


def refusal_axis(refusal):
    """The tilt and C (degrees) of the axis that a refusal names, or None."""
    fields = refusal.split(',')
    if len(fields) < 8 or not fields[6] or not fields[7]:
        return None
    try:
        return float(fields[6]), float(fields[7])
    except ValueError:
        return None


def built_envelope(envelope_tool, cfg, cwd):
    """The holder and head of a job as the library builds its collision model for that job, read
    from the tool holderenv (which runs the job until the model is built and prints its bands):
    a list of (body, r1, z1, r2, z2, sectors), radii and heights above the tip in the job's
    lengths, or None with the tool's complaint. The judge takes the tool from the build, not
    from a formula beside it: in a five-axis roughing the part is the head's check mesh
    ("*WCOLL" on), the holder bands get no tool clearance and are grown by "*HEAD_CLEARANCE",
    the allowance and 1.2 chords of half that clearance (0.148 D for these jobs)."""
    run = subprocess.run([envelope_tool, cfg], cwd=cwd, capture_output=True, text=True)
    if run.returncode != 0:
        return None, (run.stdout + run.stderr).strip() or 'exit %d' % run.returncode
    bands = []
    for line in run.stdout.splitlines():
        words = line.split()
        if len(words) == 6 and words[0] in ('holder', 'head', 'extension'):
            bands.append((words[0],) + tuple(float(x) for x in words[1:5]) + (int(words[5]),))
    return bands, ''


def stock_text(report):
    """The stock check's figures for the table: the positions at which the holder band or a
    rapid's cutter goes into the stock the moves leave, of all positions, and the deepest reach of
    each (negative: the least clearance; 'not run' when the checker did not run it)."""
    m = re.search(r'S5 \S+ .*; holder (\S+), rapid cutter (\S+); (\d+) of (\d+) positions in stock',
                  report)
    if not m:
        return 'not run'
    return '%s of %s (holder %s, rapid %s)' % (m.group(3), m.group(4), m.group(1), m.group(2))


def judged_bands(bands):
    """The bands the judge grows nothing on: the holder and head bodies as cylinders of their
    larger built radius over their built heights (the cutter's shank, the extension, is the
    judge's own cutter up the axis)."""
    return [(max(r1, r2), min(z1, z2), max(z1, z2)) for body, r1, z1, r2, z2, _ in bands
            if body in ('holder', 'head') and abs(z2 - z1) > 1e-9]


def envelope_text(bands, d):
    """The head as built, for the table: its radius and heights, and its growth over the job's
    holder (radius 1.25 D) in D."""
    cyl = judged_bands(bands)
    if not cyl:
        return 'none'
    r = max(c[0] for c in cyl)
    return 'r %s (+%.3f D), %s..%s' % (num(r), (r - 1.25 * d) / d, num(min(c[1] for c in cyl)),
                                      num(max(c[2] for c in cyl)))


def judge_refusal(check, stl, cutter, d, refusal, mode, pivot, out_file, search, reach, bands,
                  stock, tilt_max=30.0):
    """The checker's judgement of a refusal's place: a short verdict, and whether a free axis lies
    in the ranges that the job's avoidance searches (None when the checker could not judge).

    The checker takes the axis asked from the refusal and judges about its C: C - POS .. C + NEG
    of the job, within WIDE of it and at every C. The avoidance searches the first range, and
    with a combined strategy ("*AVOID_STRATEGY" 3 or 4) the wide one in its last retry: that is
    the range judged. A refusal that names no leaning axis is judged about the radial C (forced
    runs) or at every C (automatic runs).

    The tool is judged as the checker's gouge check takes a leaning tool and as the library's
    tool check does: the cutter's shank goes on up the axis as far as the part extends (reach),
    the holder and head stand around it as the library built them for the job (bands).

    stock: None, or (top, pof): the checker then walks the run's partial POF through its stock
    model (the stock's top over the part's box, as the stock check S5 takes it) and counts an
    axis free only where, besides, no holder or head band reaches into the stock left by more
    than the margin. The matrix judges every refusal so."""
    pos, neg, wide, combined = search
    args = [check, '--refusal', refusal, '--tool', tool_arg(cutter, d), '--stl', stl,
            '--allowance', num(d / 50), '--free-length', num(max(2 * d, reach)),
            '--holder', ','.join('%s:%s:%s' % (num(r), num(z0), num(z1))
                                 for r, z0, z1 in judged_bands(bands)),
            '--clearance', '0', '--tilt-max', num(tilt_max), '--pivot', pivot,
            '--margin', num(d / 500), '--crange', '%s,%s,%s' % (num(pos), num(neg), num(wide))]
    axis = refusal_axis(refusal)
    leaning = axis is not None and axis[0] > 1e-5
    if mode == 'forced' and not leaning:
        args += ['--c-centre', 'radial']
    if stock is not None:
        args += ['--stock', num(stock[0]), '--stock-from', stock[1]]
    centred = leaning or mode == 'forced'
    run = subprocess.run(args, capture_output=True, text=True)
    with open(out_file, 'w') as f:
        f.write(' '.join(args) + '\n' + run.stdout + run.stderr)
    if run.returncode not in (0, 1):
        return 'not judged (%s)' % (run.stdout + run.stderr).strip().splitlines()[0], None
    lines = {}
    for line in run.stdout.splitlines():
        m = re.match(r'A (.*?): (.*); \d+ axes(, \d+ clear of the part in the stock)?$', line)
        if m:
            lines['all' if m.group(1) == 'every C' else
                  ('range' if 'range' not in lines else 'wide')] = m.group(2)

    # A free axis: "free axis exists at ..." (the part alone) or "free axis clears part and
    # stock at ..."; none: "no free axis in the ranges (least depth D of the P ..." or "no axis
    # clears part and stock (least depth D of the P in the part|stock ...".
    free_re = (r'free axis (?:exists|clears part and stock) at tilt (\S+), C (\S+) '
               r'\(clearance ([^;)]+)')

    def short(text):
        m = re.match(free_re, text)
        if m:
            return 'free at %s,%s (clear %s)' % (m.group(1), m.group(2), m.group(3))
        m = re.match(r'no (?:free axis in the ranges|axis clears part and stock) '
                     r'\(least depth (\S+) of the (\w+(?: in the \w+)?)', text)
        return 'none (least depth %s, %s)' % (m.group(1), m.group(2)) if m else text
    if not centred:
        key, where = 'all', 'at any C (no C named)'
    elif combined:
        key, where = 'wide', 'within %s' % num(wide)
    else:
        key, where = 'range', 'within %s/%s' % (num(pos), num(neg))
    judged = lines.get(key)
    free = judged is not None and judged.startswith('free')
    m = re.match(free_re, judged or '')
    of = ' of part and stock' if stock is not None else ''
    if free:
        verdict = 'free axis%s %s at %s,%s, clear %s (avoidance fault)' % (
            of, where, m.group(1), m.group(2), m.group(3))
    else:
        verdict = 'no free axis%s %s (confirmed)' % (of, where)
    others = [('%s/%s' % (num(pos), num(neg)), 'range'), (num(wide), 'wide'), ('any C', 'all')]
    verdict += ''.join('; %s: %s' % (name, short(lines.get(k, ''))) for name, k in others
                       if k != key and (centred or k == 'all'))
    return verdict, free


def job_value(text, key, default):
    """A number the job sets with key (a later line overrides an earlier one), else default."""
    value = default
    for line in text.splitlines():
        words = line.split()
        if len(words) >= 2 and words[0] == key:
            value = float(words[1])
    return value


def job_tilt_max(text):
    """The job's "*TILT_MAX" in degrees (89 unless set)."""
    return job_value(text, '*TILT_MAX', 89.0)


def with_key(text, key, value):
    """The job text with key set to value: its line replaced, or added at the end."""
    lines = text.splitlines()
    for k, line in enumerate(lines):
        if line.split()[:1] == [key]:
            lines[k] = '%s %s' % (key, value)
            break
    else:
        lines.append('%s %s' % (key, value))
    return '\n'.join(lines) + '\n'


def advised_text(text, note):
    """The job text changed as a note (message 6008's argument) advises, or None for a note that
    names nothing to change (nothing to widen, nothing frees it, not checked)."""
    words = r'(?:or )?(?:\*AVOID_COLL 1 with )?'
    changes = []
    m = re.match(words + r'\*TILT_MAX (\S+) with \*CRANGE_POS/\*CRANGE_NEG (\S+)/(\S+) frees', note)
    if m:
        changes = [('*TILT_MAX', m.group(1)), ('*CRANGE_POS', m.group(2)),
                   ('*CRANGE_NEG', m.group(3))]
    m = m or re.match(words + r'\*TILT_MAX (\S+) frees', note)
    if m and not changes:
        changes = [('*TILT_MAX', m.group(1))]
    m = m or re.match(words + r'\*CRANGE_POS/\*CRANGE_NEG (\S+)/(\S+) frees', note)
    if m and not changes:
        changes = [('*CRANGE_POS', m.group(1)), ('*CRANGE_NEG', m.group(2))]
    m = m or re.search(r'\*TOTAL_TOOL_LENGTH (\S+) (?:does|frees)', note)
    if m and not changes:
        changes = [('*TOTAL_TOOL_LENGTH', m.group(1))]
    if re.match(r'\*AVOID_COLL 1 ', note):
        changes.append(('*AVOID_COLL', '1'))
    if not changes:
        return None
    for key, value in changes:
        text = with_key(text, key, value)
    return text


def level_of(refusal):
    """The level (its tip height) a refusal's argument names, or None."""
    try:
        return float(refusal.split(',')[0])
    except (ValueError, IndexError):
        return None


def run_job(a, tools, part, stl, lo, hi, cutter, mode, name, text_cfg, d):
    """Runs one job and judges it: a dict with the table row's cells (cells), the host's exit
    (exit), the refusal's argument (refusal, '' for none), the notes that follow it (notes), the
    reasons the run is unsound (unsound), whether the checker failed the POF (failed) and whether
    the judge found a free axis about the verdict's pivot (fault)."""
    host, check, envelope_tool = tools
    cfg = os.path.join(a.out, name + '.CFG')
    with open(cfg, 'w') as f:
        f.write(text_cfg)
    pof = os.path.join(a.out, name + '.pof')
    if os.path.exists(pof):
        os.remove(pof)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run = subprocess.run([host, '-S' + name + '.CFG'], cwd=a.out, capture_output=True, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    text = open(pof, errors='replace').read() if os.path.exists(pof) else ''
    # Each level the roughing begins is announced by message 36 with its number.
    found = [int(x) for x in re.findall(r'error\(36,(\d+)\)', text)]
    levels = str(max(found)) if found else '0'
    tilted, worst = pof_figures(pof) if os.path.exists(pof) else (0, 0.0)
    tilt_max = job_tilt_max(text_cfg)
    free = job_value(text_cfg, '*TOTAL_TOOL_LENGTH', 2 * d)  # the holder's lower end
    args = [check, '--tool', tool_arg(cutter, d), '--stl', stl, '--allowance',
            num(d / 50), '--tol', num(d / 500), '--holder',
            '%s:%s:%s' % (num(1.25 * d), num(free), num(free + 3 * d)), '--tilt-max', num(tilt_max),
            '--stock', num(hi[2]), pof]
    chk = subprocess.run(args, capture_output=True, text=True)
    verdict = 'pass' if chk.returncode == 0 else 'FAIL'
    clear = ''
    m = re.search(r'holder penetration (\S+);', chk.stdout + chk.stderr)
    if m:
        pen = float(m.group(1))
        clear = 'no holder near' if pen == float('-inf') else num(-pen)
    in_stock = stock_text(chk.stdout + chk.stderr)
    with open(os.path.join(a.out, name + '.check.txt'), 'w') as f:
        f.write(chk.stdout + chk.stderr + '\n--- host ---\n' + run.stderr)
    refusal = ''
    argument = ''
    judged = ['', '']
    built = ''
    bands = None
    fault = False
    # The ball is turned about its centre (the path point), the others about the tip.
    verdict_of = 1 if cutter == 'ball' else 0
    m = re.search(r'error\(6007,([^)]*)\)', text) if run.returncode != 0 else None
    if m:
        argument = m.group(1)
        named = argument.split(',')
        axis = refusal_axis(argument)
        refusal = ' (6007: %s%s)' % (','.join(named[:5]), '; axis %s,%s' % (
            num(axis[0]), num(axis[1])) if axis else '')
        # The holder as the library builds it for this job: the same job, writing another POF,
        # stopped once its model is built.
        env_name = name + '-envelope'
        with open(os.path.join(a.out, env_name + '.CFG'), 'w') as f:
            f.write(text_cfg.replace('*APT %s.pof' % name, '*APT %s.pof' % env_name))
        bands, why_not = built_envelope(envelope_tool, env_name + '.CFG', a.out)
        built = envelope_text(bands, d) if bands is not None else 'not built'
        if bands is None:
            judged = ['not judged: no built holder (%s)' % why_not] * 2
        else:
            pivots = ['tip'] + (['point'] if cutter != 'flat' else [])
            for k, pivot in enumerate(pivots):
                judged[k], free = judge_refusal(
                    check, stl, cutter, d, argument, mode, pivot,
                    os.path.join(a.out, '%s.refusal-%s.txt' % (name, pivot)),
                    job_search(text_cfg), max(h - l for l, h in zip(lo, hi)), bands,
                    (hi[2], pof), tilt_max)
                if k == verdict_of and free:
                    fault = True
    why = []
    if run.returncode not in (0, 1):
        why.append('exit %d' % run.returncode)
    elif run.returncode == 1 and not refusal:
        why.append('exit 1 without a refusal (6007) naming a place')
    elif run.returncode == 1 and not judged[verdict_of].startswith('no free axis'):
        why.append('refusal not confirmed (about the %s): %s' % (
            'path point' if verdict_of == 1 else 'tip', judged[verdict_of]))
    if chk.returncode != 0:
        why.append('the checker refuses the POF (%s)' % ', '.join(
            l for l in (chk.stdout + chk.stderr).splitlines() if 'FAIL' in l))
    cells = [part[:-4], cutter, mode, '%d%s' % (run.returncode, refusal), levels, '%d' % tilted,
             '%.1f' % worst, clear, '%.0f' % cpu, verdict, in_stock, built, judged[0], judged[1]]
    return dict(cells=cells, exit=run.returncode, refusal=argument, unsound=why,
                failed=chk.returncode != 0, fault=fault,
                notes=re.findall(r'error\(6008,(.*)\)\s*$', text, re.M) if argument else [])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(ROOT, 'build'))
    ap.add_argument('--data', default=os.path.join(os.path.dirname(ROOT), 'shared', 'data'))
    ap.add_argument('--parts', default='')
    ap.add_argument('--cutters', default='flat,ball,torus')
    ap.add_argument('--modes', default='auto,forced')
    ap.add_argument('--out', default=os.path.join(os.getcwd(), 'matrix-runs'))
    ap.add_argument('--host', default='')
    ap.add_argument('--check', default='')
    ap.add_argument('--envelope', default='')
    ap.add_argument('--follow-advice', action='store_true')
    a = ap.parse_args()
    host = a.host or os.path.join(a.build, 'bin', 'qdmill')
    check = a.check or os.path.join(a.build, 'tests', 'pofcheck')
    if not a.check and not os.path.exists(check):
        check = os.path.join(a.build, 'bin', 'pofcheck')
    envelope_tool = a.envelope or os.path.join(a.build, 'tests', 'holderenv')
    tools = (host, check, envelope_tool)
    if not os.path.isdir(a.data):
        print('SKIPPED: no meshes at %s: nothing to run' % a.data)
        return 0
    parts = [p for p in a.parts.split(',') if p] or sorted(
        f for f in os.listdir(a.data) if f.endswith('.stl'))
    missing = [p for p in parts if not os.path.exists(os.path.join(a.data, p))]
    if missing:
        print('SKIPPED: %s not in %s' % (', '.join(missing), a.data))
        parts = [p for p in parts if p not in missing]
        if not parts:
            return 0
    os.makedirs(a.out, exist_ok=True)
    with open(os.path.join(a.out, 'qdRpx5.def'), 'w') as f:
        f.write('SystemLanguage := english\n')
    print('| part | cutter | run | exit | levels | tilted feed moves | largest tilt | '
          'least holder clearance | CPU s | checker | tool in stock (S5) | head as built | refusal judged about the tip '
          '(verdict: flat, torus) | about the path point (verdict: ball) |')
    print('|---|---|---|---|---|---|---|---|---|---|---|---|---|---|')
    failures = 0
    faults = 0  # refusals where the checker finds a free axis about the verdict's pivot
    unsound = []
    for part in parts:
        stl = os.path.join(os.path.abspath(a.data), part)
        lo, hi = stl_box(stl)
        for cutter in a.cutters.split(','):
            for mode in a.modes.split(','):
                name = '%s-%s-%s' % (part[:-4], cutter, mode)
                text_cfg, d = job_text(stl, lo, hi, cutter, mode, name)
                done = run_job(a, tools, part, stl, lo, hi, cutter, mode, name, text_cfg, d)
                print('| %s |' % ' | '.join(done['cells']))
                sys.stdout.flush()
                failures += 1 if done['failed'] else 0
                faults += 1 if done['fault'] else 0
                if done['unsound']:
                    unsound.append('%s: %s' % (name, '; '.join(done['unsound'])))
                if not a.follow_advice:
                    continue
                # The job as each note advises: it must go at least as far (finish, or be refused
                # at the same level or a deeper one) and be sound in its turn.
                for k, note in enumerate(done['notes']):
                    changed = advised_text(text_cfg, note)
                    if changed is None:
                        continue
                    adv = '%s-advised%d' % (name, k + 1)
                    changed = changed.replace('*APT %s.pof' % name, '*APT %s.pof' % adv)
                    changed = changed.replace('*JOBNAME %s' % name, '*JOBNAME %s' % adv)
                    again = run_job(a, tools, part, stl, lo, hi, cutter,
                                    '%s as advised: "%s"' % (mode, note), adv, changed, d)
                    was, now = level_of(done['refusal']), level_of(again['refusal'])
                    why = list(again['unsound'])
                    if again['exit'] == 1 and (was is None or now is None or now > was + 1e-9):
                        why.append('the advised job goes less far: refused at level %s, the job '
                                   'at %s' % (now, was))
                    again['cells'][3] += ', %s' % ('finishes' if again['exit'] == 0 else (
                        'as far or further' if not why else 'LESS FAR'))
                    print('| %s |' % ' | '.join(again['cells']))
                    sys.stdout.flush()
                    failures += 1 if again['failed'] else 0
                    faults += 1 if again['fault'] else 0
                    if why:
                        unsound.append('%s: %s' % (adv, '; '.join(why)))
    print('%d POF(s) failed the checker; %d refusal(s) with a free axis in the job\'s range' %
          (failures, faults))
    for line in unsound:
        print('UNSOUND %s' % line)
    return 1 if unsound else 0


if __name__ == '__main__':
    sys.exit(main())
