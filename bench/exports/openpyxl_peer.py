"""The peer of bench_exports: the same 10,000 rows of 32 columns written by openpyxl in
write-only mode into memory. Prints the seconds it took and the size in bytes."""
import datetime
import io
import sys
import time

from openpyxl import Workbook
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Font

ROWS = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
COLUMNS = 32
MASK = (1 << 64) - 1


def main():
    start = time.perf_counter()
    book = Workbook(write_only=True)
    sheet = book.create_sheet("Export")
    sheet.freeze_panes = "A2"
    bold = Font(bold=True)
    header = []
    for c in range(COLUMNS):
        cell = WriteOnlyCell(sheet, value="Colonne %d" % c)
        cell.font = bold
        header.append(cell)
    sheet.append(header)
    first = datetime.date(2024, 1, 1)
    state = 1
    for r in range(ROWS):
        row = []
        for c in range(COLUMNS):
            kind = c % 4
            if kind == 0:
                row.append("Patient %d texte %d" % (r, c))
            elif kind == 1:
                cell = WriteOnlyCell(sheet, value=first + datetime.timedelta(days=r % 700))
                cell.number_format = "yyyy-mm-dd"
                row.append(cell)
            elif kind == 2:
                state = (state * 6364136223846793005 + 1442695040888963407) & MASK
                cell = WriteOnlyCell(sheet, value=((state >> 33) % 10000001) / 100.0)
                cell.number_format = '#,##0.00 "€"'
                row.append(cell)
            else:
                row.append(r % 97)
        sheet.append(row)
    out = io.BytesIO()
    book.save(out)
    print("%.6f %d" % (time.perf_counter() - start, len(out.getvalue())))


main()
