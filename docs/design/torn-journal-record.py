#!/usr/bin/env python3
# Whether SQLite's journal checksum finds a record torn across a page of the
# persistent journal, when the journal's header gives no record count
# (0xffffffff, as SQLite writes it when the database file answers
# SQLITE_IOCAP_SAFE_APPEND, and so syncs the journal once, not twice).
#
#   python3 docs/design/torn-journal-record.py DIR RECORD
#
# DIR: an empty scratch folder; RECORD: 0 (the table's leaf page) or 1
# (page 1). Two transactions on a small play table: the first opens a
# session, the second would close it. The second's journal is built as
# SQLite writes it, then torn at a 4 KiB page boundary of the file: the part
# before it is still the first transaction's record at that place, the part
# after it (with the record's checksum) is new. The checksum samples every
# 200th byte of the page and the two records differ in few bytes, so it
# passes; playing the journal back then writes a page that never was.
import os, sqlite3, struct, sys
work = sys.argv[1]
db = os.path.join(work, "t.sqlite"); jr = db + "-journal"
for f in (db, jr):
    if os.path.exists(f): os.remove(f)
c = sqlite3.connect(db, isolation_level=None)
c.executescript("PRAGMA page_size=4096; PRAGMA journal_mode=PERSIST; PRAGMA synchronous=FULL;"
                "CREATE TABLE play_activity(rom_id INTEGER, play_time INTEGER, created_at INTEGER, updated_at INTEGER);")
for i in range(40): c.execute("INSERT INTO play_activity VALUES(?, ?, ?, ?)", (i % 7, 600 + i, 1700000000 + i * 3600, 1700000600 + i * 3600))
# Transaction 1: open a session (as a start does). Its journal stays on the
# file (persistent): its records are the pre-images of the pages it changed.
c.execute("INSERT INTO play_activity(rom_id, created_at) VALUES(3, 1800000000)")
c.close()
stale = open(jr, "rb").read()
page = 4096
sector = 512
def records(journal):
    off = sector
    out = []
    while off + 4 + page + 4 <= len(journal):
        pgno = struct.unpack(">I", journal[off:off+4])[0]
        if pgno == 0: break
        out.append((off, pgno))
        off += 4 + page + 4
    return out
print("stale journal records (offset, page):", records(stale))
# Transaction 2: close that session (as a stop does). Build its journal as
# SQLite would write it with no record count: header, then a record per page
# it changes (the same pages: the table's leaf and page 1), each the page as
# it is now, checksummed with a new nonce.
dbbytes = open(db, "rb").read()
nonce = 0x5A5A1234
def cksum(data, n):
    s = n; i = page - 200
    while i > 0:
        s = (s + data[i]) & 0xffffffff; i -= 200
    return s
hdr = bytearray(stale[:sector])
hdr[0:8] = bytes([0xd9,0xd5,0x05,0xf9,0x20,0xa1,0x63,0xd7])
hdr[8:12] = struct.pack(">I", 0xffffffff)
hdr[12:16] = struct.pack(">I", nonce)
hdr[16:20] = struct.pack(">I", len(dbbytes) // page)
hdr[20:24] = struct.pack(">I", 512)
hdr[24:28] = struct.pack(">I", page)
new = bytearray(stale)
new[0:sector] = hdr
for off, pgno in records(stale):
    pre = dbbytes[(pgno-1)*page:pgno*page]
    new[off:off+4+page+4] = struct.pack(">I", pgno) + pre + struct.pack(">I", cksum(pre, nonce))
# A cut tears one record at the journal's 4 KiB page boundary: the part before
# it is the stale record's, the part after it (with the checksum) is new.
torn = bytearray(new)
off, pgno = records(stale)[int(sys.argv[2])]
boundary = (off // 4096 + 1) * 4096
torn[off:boundary] = stale[off:boundary]
data = bytes(torn[off+4:off+4+page]); stored = struct.unpack(">I", torn[off+4+page:off+8+page])[0]
print("torn record at", off, "page", pgno, "checksum", "passes" if cksum(data, nonce) == stored else "fails")
# The database is as transaction 2 found it (nothing of it written yet); the
# torn journal is hot. The next open plays it back.
open(jr, "wb").write(torn)
c = sqlite3.connect(db, isolation_level=None)
print("integrity:", c.execute("PRAGMA integrity_check").fetchall()[:3])
print("sessions:", c.execute("SELECT count(*), count(play_time) FROM play_activity").fetchone(), "before: (41, 40)")
