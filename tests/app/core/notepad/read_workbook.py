#!/usr/bin/env python3
"""Reads a workbook with openpyxl and prints what a test checks as JSON:
each sheet in order with its merged ranges and its cells, each cell with
its value, kind and style.

  read_workbook.py IN.xlsx
"""
import json
import sys

import openpyxl


def cell_of(cell):
    font = cell.font
    color = font.color.rgb if font.color is not None and font.color.type == "rgb" else None
    return {
        "ref": cell.coordinate,
        "value": cell.value,
        "kind": cell.data_type,
        "font": font.name,
        "bold": bool(font.b),
        "italic": bool(font.i),
        "color": color,
        "align": cell.alignment.horizontal,
        "wrap": bool(cell.alignment.wrap_text),
    }


def main(path):
    workbook = openpyxl.load_workbook(path)
    sheets = []
    for sheet in workbook.worksheets:
        cells = [cell_of(cell) for row in sheet.iter_rows() for cell in row
                 if cell.value is not None]
        sheets.append({
            "name": sheet.title,
            "merges": sorted(str(merged) for merged in sheet.merged_cells.ranges),
            "cells": cells,
        })
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
