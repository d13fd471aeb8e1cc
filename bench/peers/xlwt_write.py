"""The save peer: python3-xlwt writing the cells, merges and formats of a saved inspection.

Usage: xlwt_write.py GRID_TSV OUT_XLS RUNS
GRID_TSV holds the grid as saved (4 tab-separated texts a row, header rows first). Each run
builds the workbook and writes the file; reading the TSV is not timed. Prints one JSON line.
"""
import json
import sys
import time

import xlwt

HEADER_ROWS = 9
CODE_ROW = 8
MERGES = [(r, 1, 3) for r in (0, 1, 2, 3, 6, 8)] + [(r, 2, 3) for r in (4, 5, 7)]
WIDTHS_PX = [60, 37, 141, 75]
BORDER = {"thick": 5, "thin": 1, "hair": 7}


def numeric_cell(c, r):
    if r < HEADER_ROWS:
        return c == 1 and r in (4, 5, 7)
    return c != 2


def under_merge(c, r):
    return any(row == r and first < c <= last for row, first, last in MERGES)


def write(rows, path):
    last_row = len(rows) - 1
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Sheet1", cell_overwrite_ok=True)
    styles = {}

    def style_for(c, r):
        left = "thick" if c == 0 else "hair"
        right = "thick" if c == 3 else ("thin" if c == 0 else "hair")
        top = "thick" if r == 0 else "hair"
        bottom = "thick" if r == last_row else ("thin" if r == CODE_ROW else "hair")
        halign = None
        if r >= HEADER_ROWS:
            halign = ("right", "centre", "centre", "right")[c]
        key = (left, right, top, bottom, halign)
        style = styles.get(key)
        if style is None:
            style = xlwt.XFStyle()
            font = xlwt.Font()
            font.name = "MS UI Gothic"
            font.height = 9 * 20
            font.charset = 128
            style.font = font
            borders = xlwt.Borders()
            borders.left, borders.right = BORDER[left], BORDER[right]
            borders.top, borders.bottom = BORDER[top], BORDER[bottom]
            style.borders = borders
            alignment = xlwt.Alignment()
            alignment.vert = xlwt.Alignment.VERT_CENTER
            alignment.shri = 1
            if halign == "right":
                alignment.horz = xlwt.Alignment.HORZ_RIGHT
            elif halign == "centre":
                alignment.horz = xlwt.Alignment.HORZ_CENTER
            style.alignment = alignment
            styles[key] = style
        return style

    # Merged first: xlwt fills a merge with blanks, which the cells then overwrite with their
    # own looks, as the program's cells under a merge carry the borders.
    for row, first, last in MERGES:
        sheet.merge(row + 1, row + 1, first + 1, last + 1)
    for r, cells in enumerate(rows):
        for c in range(4):
            style = style_for(c, r)
            text = cells[c] if c < len(cells) else ""
            if r < HEADER_ROWS and under_merge(c, r):
                sheet.write(r + 1, c + 1, None, style)
                continue
            if not text:
                sheet.write(r + 1, c + 1, None, style)
                continue
            if numeric_cell(c, r):
                try:
                    sheet.write(r + 1, c + 1, float(text.strip()), style)
                    continue
                except ValueError:
                    pass
            sheet.write(r + 1, c + 1, text, style)
    for c, px in enumerate(WIDTHS_PX):
        sheet.col(c + 1).width = max(0, int(round((px - 5) / 7.0 * 256)))
    for r in range(len(rows)):
        sheet.row(r + 1).height_mismatch = True
        sheet.row(r + 1).height = 18 * 15
    sheet.show_grid = True
    book.save(path)


def main():
    tsv, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(tsv, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        write(rows, out)
        times.append((time.perf_counter() - t0) * 1000)
    times.sort()
    m = len(times) // 2
    median = times[m] if len(times) % 2 else (times[m - 1] + times[m]) / 2
    print(json.dumps({"bench": "save", "subject": "python3-xlwt", "case": "write same cells",
                      "n": len(rows) - HEADER_ROWS, "unit": "ms", "median": median, "min": times[0],
                      "runs": times, "version": xlwt.__VERSION__}))


if __name__ == "__main__":
    main()
