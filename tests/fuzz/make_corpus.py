#!/usr/bin/python3
"""Writes the starting corpus of the fuzz targets that has no files of other
programs behind it: records, requests, pages, signatures, and a protected
backup encrypted here with the `cryptography` and `argon2` packages (Debian's
python3-cryptography and python3-argon2), not by Tillane.

Usage: make_corpus.py TILLANE_DB   (a database file the program created)
"""
import base64, json, os, shutil, sqlite3, struct, sys, tempfile, zlib
from pathlib import Path

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HERE = Path(__file__).resolve().parent
CORPUS = HERE / "corpus"


def put(target, name, data):
    d = CORPUS / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data if isinstance(data, bytes) else data.encode())


def records():
    sale = {"lines": [{"productId": "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", "unitId": "u1", "qty": 2,
                       "unitPrice": 1200, "discount": 0, "batchId": None, "serials": ["X1"]}],
            "payments": [{"method": "cash", "amount": 2400, "tendered": 3000}],
            "customerId": None, "prescriptionId": None, "billDiscount": {"kind": "percent", "value": 5},
            "approval": {"userId": "u", "pin": "1234"}, "notes": "walk-in"}
    put("json", "sale.json", json.dumps({"input": sale}))
    put("json", "return.json", json.dumps({"input": {"saleId": "s1", "lines": [{"saleLineId": "l1", "qty": 1}],
                                                     "refundMethod": "cash", "reason": "damaged"}}))
    put("json", "product.json", json.dumps({"input": {"name": "Panadol 500mg", "category": "Tablets",
        "units": [{"name": "Tablet", "factor": 1, "price": 250, "barcode": "8961234567890"}],
        "pharma": {"generic": "Paracetamol", "schedule": "OTC"},
        "opening": [{"batchNo": "B1", "expiry": "2027-06-30", "qty": 100, "costPerBase": 180.5}]}}))
    put("json", "mapping.json", json.dumps({"mapping": {"name": 0, "price": 3, "barcode": 1}}))
    put("json", "escapes.json", '{"a":"\\u00e9\\ud83d\\ude00\\n","b":[1,-0,1e308,12345678901234567890],"c":{"d":null}}')
    put("json", "nested.json", "[" * 64 + "]" * 64)


def cells():
    for i, t in enumerate(["1,234.50", "Rs 12", "-0", "1e9", "2027-06-30", "30/06/2027", "06/2027",
                           "45000", "yes", "TRUE", "  0 ", "12.345.6", "\u0663\u0664"]):
        put("cells", f"cell{i:02}.txt", t)


def csvs():
    put("csv", "products.csv", "Name,Barcode,Price,Stock\nPanadol,896123,12.50,10\n\"Brufen, 400\",,\"1,200\",\n")
    put("csv", "semicolon.csv", "\ufeffName;Price\r\nA;1\r\n;\r\nB;2")
    put("csv", "utf16.csv", "\ufeffName\tPrice\r\nPanadol\t12\r\n".encode("utf-16-le"))
    put("csv", "quotes.csv", 'a,"b""c",d\n"unterminated\n')


def sync_pages():
    page = {"changes": [
        {"tbl": "products", "op": "upsert", "key": "p1",
         "row": {"id": "p1", "name": "Panadol", "active": 1, "updated_at": "2026-12-01T10:00:00.000Z"}},
        {"tbl": "expenses", "op": "delete", "key": "e1"},
        ["settings", "upsert", "business.name", {"key": "business.name", "value": "Shifa"}]],
        "x": "12", "r": 3, "more": False}
    put("sync", "page.json", json.dumps(page))
    put("sync", "empty.json", json.dumps({"changes": [], "x": "0", "r": 0, "more": True}))
    put("sync", "array_form.json", json.dumps([[["stock_movements", "upsert", None, {"id": "m1", "qty": 5}]], "1", 1, False]))


def http():
    key_hdr = "X-Tillane-Key: {KEY}\r\nHost: {HOST}\r\n"
    put("http", "echo.txt", "POST /ipc/echo HTTP/1.1\r\n" + key_hdr + "Content-Type: application/json\r\n"
        "Content-Length: 13\r\n\r\n{\"value\":42}\n")
    put("http", "chunked.txt", "POST /ipc/echo HTTP/1.1\r\n" + key_hdr + "Transfer-Encoding: chunked\r\n\r\n"
        "5\r\n{\"val\r\n8\r\nue\":1}\r\n\r\n0\r\n\r\n")
    put("http", "get.txt", "GET / HTTP/1.1\r\nHost: {HOST}\r\n\r\nGET /index.html HTTP/1.1\r\nHost: {HOST}\r\n\r\n")
    put("http", "two_lengths.txt", "POST /ipc/echo HTTP/1.1\r\n" + key_hdr + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}")
    put("http", "shell.txt", "POST /shell/opener/open_url HTTP/1.1\r\n" + key_hdr + "Content-Length: 26\r\n\r\n{\"url\":\"https://x.test/\"}")


def update():
    # A minisign key pair and signature written by the minisign program.
    work = Path(tempfile.mkdtemp())
    try:
        (work / "data").write_bytes(b"tillane update\n")
        os.system(f"cd {work} && minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1 && "
                  f"minisign -S -W -s key.sec -m data -t 'version:0.7.0' >/dev/null 2>&1")
        put("update", "pubkey.txt", (work / "key.pub").read_bytes())
        put("update", "signature.txt", (work / "data.minisig").read_bytes() + b"\0" + (work / "data").read_bytes())
        put("update", "key_b64.txt", base64.b64encode((work / "key.pub").read_bytes()))
        put("update", "version.txt", "0.10.0-rc.1")
    finally:
        shutil.rmtree(work)


def png(w, h):
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + b"\x80\x20\x20" * w for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def photos():
    put("photo", "tiny.png", png(2, 2))
    put("photo", "jpeg_head.jpg", b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9")
    put("photo", "webp_head.webp", b"RIFF\x1a\x00\x00\x00WEBPVP8L\x0d\x00\x00\x00\x2f\x00\x00\x00\x10\x07\x10\x11\x11\x88\x88\xfe\x07\x00")
    put("photo", "data_url.txt", "data:image/png;base64," + base64.b64encode(png(1, 1)).decode())


def backups(db_path):
    work = Path(tempfile.mkdtemp())
    try:
        copy = work / "copy.db"
        src = sqlite3.connect(db_path)
        dst = sqlite3.connect(copy)
        src.backup(dst)
        src.close()
        dst.execute("PRAGMA journal_mode=DELETE")
        dst.execute("VACUUM")
        dst.close()
        plain = copy.read_bytes()
        put("backup", "plain.db", plain)
        salt, nonce = os.urandom(16), os.urandom(12)
        key = hash_secret_raw(b"fuzz-password", salt, time_cost=2, memory_cost=19456, parallelism=1,
                              hash_len=32, type=Type.ID)
        put("backup", "protected.tillanebackup", b"TLNEBK1\0" + salt + nonce + AESGCM(key).encrypt(nonce, plain, None))
        put("backup", "header_only.tillanebackup", b"TLNEBK1\0" + salt + nonce)
        other = work / "other.db"
        o = sqlite3.connect(other)
        o.execute("CREATE TABLE sales(id TEXT)")
        o.commit()
        o.close()
        put("backup", "other_program.db", other.read_bytes())
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    records(); cells(); csvs(); sync_pages(); http(); update(); photos(); backups(sys.argv[1])
