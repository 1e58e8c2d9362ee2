#!/usr/bin/env python3
"""Reads a token's notepad storage with plain READ BINARY commands through
the smart-card service and decodes it from its formats alone, without any
code of the application:

  30-byte header: active copy (1 byte), offsets of the two copy areas
  (2 bytes each, big-endian), CRC-32 of those five bytes (4 bytes);
  storage block in the active area: F1, length L (2 bytes), a bzip2 stream;
  the image: F2 N tables, F3 T K name records, F5 R (F field)...,
  field = type A name B value.

  decode_storage.py READER PIN

Prints JSON: the whole storage in hex, the header's fields and whether its
checksum holds, the block's marker, length and stream header, and the
tables with their records of fields (name, value, type 1/2/3).
"""
import bz2
import json
import sys
import zlib

from smartcard.System import readers

APPLICATION = b"TALUN_PSCH"
NOTEPAD_FILE = [0xF2, 0x10]
PIN_REFERENCE = 0x05


def transmit(connection, apdu):
    data, sw1, sw2 = connection.transmit(list(apdu))
    return bytes(data), (sw1 << 8) | sw2


def expect_ok(connection, apdu, what):
    data, status = transmit(connection, apdu)
    if status != 0x9000:
        sys.exit(f"{what}: status {status:04X}")
    return data


def read_storage(connection):
    storage = b""
    while True:
        offset = len(storage)
        data, status = transmit(connection, [0x00, 0xB0, offset >> 8, offset & 0xFF, 0x00])
        if status == 0x6B00 or (status == 0x9000 and not data):
            return storage
        if status != 0x9000:
            sys.exit(f"READ BINARY at {offset}: status {status:04X}")
        storage += data


def u16(data, at):
    return (data[at] << 8) | data[at + 1]


def text(data):
    return data.decode("utf-8", errors="strict")


def parse_image(image):
    if image[0] != 0xF2:
        raise ValueError("notepad marker")
    end = 3 + u16(image, 1)
    tables, at = [], 3
    while at < end:
        if image[at] != 0xF3:
            raise ValueError("table marker")
        table_end = at + 3 + u16(image, at + 1)
        name_end = at + 5 + u16(image, at + 3)
        table = {"name": text(image[at + 5:name_end]), "records": []}
        at = name_end
        while at < table_end:
            if image[at] != 0xF5:
                raise ValueError("record marker")
            record_end = at + 3 + u16(image, at + 1)
            at += 3
            fields = []
            while at < record_end:
                length = u16(image, at)
                item = image[at + 2:at + 2 + length]
                name_length = u16(item, 1)
                value_at = 3 + name_length
                value_length = u16(item, value_at)
                if 5 + name_length + value_length != length or item[0] not in (1, 2, 3):
                    raise ValueError("field")
                fields.append({"name": text(item[3:value_at]),
                               "value": text(item[value_at + 2:value_at + 2 + value_length]),
                               "type": item[0]})
                at += 2 + length
            if at != record_end:
                raise ValueError("record length")
            table["records"].append(fields)
        if at != table_end:
            raise ValueError("table length")
        tables.append(table)
    if at != end:
        raise ValueError("notepad length")
    return tables


def main(reader_name, pin):
    reader = next(r for r in readers() if str(r) == reader_name)
    connection = reader.createConnection()
    connection.connect()
    expect_ok(connection, [0x00, 0xA4, 0x04, 0x0C, len(APPLICATION)] + list(APPLICATION),
              "SELECT application")
    expect_ok(connection, [0x00, 0xA4, 0x00, 0x0C, 0x02] + NOTEPAD_FILE, "SELECT notepad")
    secret = pin.encode()
    expect_ok(connection, [0x00, 0x20, 0x00, PIN_REFERENCE, len(secret)] + list(secret), "VERIFY")
    storage = read_storage(connection)
    connection.disconnect()

    header = storage[:30]
    result = {
        "storage": storage.hex().upper(),
        "size": len(storage),
        "active": header[0],
        "first": u16(header, 1),
        "second": u16(header, 3),
        "crc_ok": int.from_bytes(header[5:9], "big") == zlib.crc32(header[:5]),
        "padding_zero": header[9:30] == bytes(21),
    }
    if header[0] != 0 and result["crc_ok"]:
        offset = result["first"] if header[0] == 1 else result["second"]
        block = storage[offset:]
        length = u16(block, 1)
        stream = block[3:3 + length]
        decompressor = bz2.BZ2Decompressor()
        image = decompressor.decompress(stream)
        result.update({
            "marker": block[0],
            "length": length,
            "copy_size": result["second"] - result["first"],
            "stream_header": stream[:4].decode("latin-1"),
            "one_stream": decompressor.eof and not decompressor.unused_data,
            "tables": parse_image(image),
        })
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
