"""Prints what openpyxl reads of each workbook given, one fact per line:
sheet|NAME|ORDER|FREEZE|FILTER, width|NAME|LETTER|PIXELS and cell|NAME|REF|VALUE|FORMAT|BOLD,
VALUE being s:TEXT, n:NUMBER, b:BOOL, d:DATE or t:TIME as Python writes them."""
import datetime
import sys

import openpyxl

sys.stdout.reconfigure(encoding="utf-8")


def value_text(value):
    if isinstance(value, bool):
        return "b:%s" % value
    if isinstance(value, (int, float)):
        return "n:%r" % value
    if isinstance(value, datetime.datetime):
        return "d:%s" % value.isoformat()
    if isinstance(value, (datetime.date, datetime.time, datetime.timedelta)):
        return "t:%s" % value
    return "s:%s" % value


for path in sys.argv[1:]:
    book = openpyxl.load_workbook(path)
    print("file|%s" % path.rsplit("/", 1)[-1])
    for order, sheet in enumerate(book.worksheets):
        print("sheet|%s|%d|%s|%s" % (sheet.title, order, sheet.freeze_panes, sheet.auto_filter.ref))
        for letter, dimension in sorted(sheet.column_dimensions.items()):
            if dimension.customWidth:
                print("width|%s|%s|%g" % (sheet.title, letter, round(dimension.width * 7, 2)))
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                print("cell|%s|%s|%s|%s|%d" % (sheet.title, cell.coordinate, value_text(cell.value),
                                              cell.number_format, cell.font.b))
