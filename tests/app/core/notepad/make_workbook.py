#!/usr/bin/env python3
"""Writes a workbook with openpyxl from a JSON description, as another
spreadsheet program would: strings go to the shared string table, numbers
and booleans keep their types, cells may leave gaps.

  make_workbook.py LAYOUT.json OUT.xlsx

LAYOUT: {"sheets": [{"name": "...", "cells": [[row, column, value], ...],
                   "merges": ["A1:C1", ...]}, ...],
       "date1904": false}
Rows and columns count from 0. A value is a string, a number, a boolean,
{"date": "YYYY-MM-DD"} or {"datetime": "YYYY-MM-DDTHH:MM:SS"}.
"""
import datetime
import json
import sys

import openpyxl


def value_of(value):
    if isinstance(value, dict) and "date" in value:
        return datetime.date.fromisoformat(value["date"])
    if isinstance(value, dict) and "datetime" in value:
        return datetime.datetime.fromisoformat(value["datetime"])
    return value


def main(layout_path, out_path):
    with open(layout_path, encoding="utf-8") as layout_file:
        layout = json.load(layout_file)
    workbook = openpyxl.Workbook()
    workbook.remove(workbook.active)
    if layout.get("date1904"):
        workbook.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    for sheet_layout in layout["sheets"]:
        sheet = workbook.create_sheet(sheet_layout["name"])
        for row, column, value in sheet_layout.get("cells", []):
            sheet.cell(row=row + 1, column=column + 1, value=value_of(value))
        for merged in sheet_layout.get("merges", []):
            sheet.merge_cells(merged)
    workbook.save(out_path)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
