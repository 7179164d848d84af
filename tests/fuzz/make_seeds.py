#!/usr/bin/env python3
"""Writes the seed corpus of every harness (tests/fuzz/corpus/<name>/seed-*)
from the tests' fixtures and small inputs of each format. Run it again after
a fixture changes; inputs that the fuzzer kept are left alone."""
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def fixture(rel):
    with open(os.path.join(ROOT, rel), "rb") as f:
        return f.read()


def put(name, seeds):
    d = os.path.join(HERE, "corpus", name)
    os.makedirs(d, exist_ok=True)
    for i, data in enumerate(seeds):
        with open(os.path.join(d, "seed-%02d" % i), "wb") as f:
            f.write(data)


def z(s):
    return s.encode() + b"\0"


TWO = (b'<?xml version="1.0"?>\n<a x="1">one</a>\n<?after?>\n'
       b'<?xml version="1.0"?>\n<b>two</b>\n')
put("xml", [
    b"0" + fixture("tests/xml/io/data/request.xml"),
    b"0" + fixture("tests/xml/io/data/request_written.xml"),
    b"0<!DOCTYPE d [<!ENTITY e 'v'>]><d a='&e;&amp;&#x41;'><![CDATA[x]]><!--c--><?p q?>t</d>",
    b"1" + TWO,
    b"1" + fixture("tests/dbadm/optset/data/created.xml") + fixture("tests/xml/io/data/request.xml"),
])

put("dbadm_request", [
    fixture("tests/dbadm/optset/data/created.xml"),
    fixture("tests/dbadm/optset/data/params_written.xml"),
    fixture("tests/dbadm_informix/data/discovered.xml"),
    fixture("tests/dbadm_informix/data/checked.xml"),
])

put("res", [
    b"0# comment\n   ! comment too\n\n*chr: x\r\n.num: 12\r\nprog*oct: 4000\nother*hex: ff\n"
    b"FUZZRES.arr: ab  \t  \nyes : 5\nno colon here\ntext:   \nlng:\t-99\nyes: Yes\n",
    b"0raw: a\\tb\\\\c\\101\nsecret: s3cr3t\nflt: 1e10\ndbl: -0.5e-3\nbyte: 300\nulng: 0x10\nconv: -x\n",
    b"1CHR=y NUM=3 OCT+4000 OCT-10 OCT?1 HEX=ff TEXT='a b' ARR+x SECRET+hidden =5 NOTHERE=1",
    b'1  OCT="7"  LNG=-1 LNG2=2147483648 FLT=1.5 DBL=nan BYTE=65 CONV=abc FIXED=1',
])

put("lognames", [
    b"0\0# objects and forms\n#commented:/bad\n"
    b"ocustm:${QHV}/o1:${QHV}/o2:/skip/__SKIPDIR__/x:${QHV}/o3\n"
    b"custform,custmenu:${QHV}/forms\nreport1:/r1:/r2\nsrcmod:/src\r\nbfile:/addf\n"
    b"{zelk}userk:/mine\n{u1,u2}userk:/theirs\nuserk:/general\n{u1}onlyu1:/u1\n"
    b"drive:C:/a:D:/b\nremote:pc9!\ndyn:/a${DYN_PATH_ELEMS}/b:/last\nbadline:${ZT_UNSET}/x\n"
    b"after:/aft\noabcde:/six\noab:/three\n?bcdef:/q5\nx:/one\n*:/star\n",
    b"0\1ustaudit:007:/aud/#\ncusto:*:/aud5\nremaud:007:pc5!\nbad:12:/never\n"
    b"orders:000:/data\nor:*:/dor\nremtab:000:pc5!\n",
    b"1" + z("${QHV}/lib/x"),
    b"1" + z("pc1!${QHV}/x:${QHV}/y"),
    b"1" + z("/a/$$/b;cost$5 $x;${QHV_TMP}/t"),
    b"1" + z("{nolog}{cnum=7}F_OBJ:rcustm1;${QHV}/obj/x;pc2!/data/y"),
    b"1" + z("x${DYN_PATH_ELEMS}/y;${QHV"),
])


def zone(name):
    with open("/usr/share/zoneinfo/" + name, "rb") as f:
        return f.read()


put("tz", [
    b"0" + zone("UTC"),
    b"0" + zone("Europe/Berlin"),
    b"0" + zone("America/New_York"),
    b"0" + zone("Australia/Lord_Howe"),
    b"1" + z("EST5EDT,M3.2.0,M11.1.0"),
    b"1" + z("CET-1CEST,M3.5.0,M10.5.0/3"),
    b"1" + z("<+0330>-3:30<+0430>,J79/24,J263/24"),
    b"1" + z("AAA3BBB,0/2,365/25"),
])

put("expr", [z(s) for s in [
    'edit(123456, "999")', "date()", "utc(2001, 3, 10, 12, 0, 0)", "$$ + 1", "$$ * 2.5",
    '$$ & "x"', "$$ in [1, 5] [7, 9]", "Col_A + f(1, 2 + 1; -4) + G.x$1(7)", "h(1, 2, 3, 4; 5)",
    "0 and a = 1 ? b : c", 'tname & "!"', 'name in "o"', '"<" & x & ">" & str(1 + 1)',
    "A(2) := 4 * 2, b := 1", "fmin(a) + fmax(B)", "2147483647 + 1",
    'pos("abc", "b") + rpos("abcb", "b") + len(strip("  a  ")) + asc(chr(65))',
    "sqrt(2) ** 2 - pow(2, 3) / log(exp(1)) + log10(100) + round(2.5) + int(-1.5) + abs(-3)",
    "sin(pi) + cos(0) + tan(0) + asin(1) + acos(1) + atan(1) + sinh(0) + cosh(0) + tanh(0)",
    'max(1, 2, 3) - min(4; 5) \\ 2 <> 1 and not (3 >= 2 or 1 <= 0) && "a" < "b"',
    '$$ in "^a[bc]*(d)\\1$" "x{2,3}"', "val(\"12\") + time + utc",
]])

put("pattern", [b"0" + z(p) + z(s) for p, s in [
    ("b", "abc"), ("a*", "aaa"), ("^a*$", "aaab"), ("(ab)\\1", "xabab"), ("(a)(b)\\2\\1", "abba"),
    ("(a*)b\\1*", "aabaa"), ("x{2,3}", "xxxx"), ("x{2,}", "xxxxx"), ("ax{0,1}b", "ab"),
    ("a.c", "abc"), ("[abc]+", "cab"), ("[a-c]*d", "abcd"), ("[^a-z]", "aZ"), ("[z-ab]", "a"),
    ("(a)(b)(c)(d)(e)(f)(g)(h)(i)\\9", "abcdefghii"), ("[\x80-\xff]*x", "    x"), ("a\\.b", "a.b"),
]] + [b"1\\" + z(p) + z(s) for p, s in [
    ("a%", "abc"), ("% %", "a b"), ("_b_", "abc"), ("a\\%b", "a%b"), ("%\\_", "x_"), ("%a%b%c", "xaybzc"),
]])


def compressed(data, bits):
    r = subprocess.run(["compress", "-c", "-b", str(bits)], input=data, stdout=subprocess.PIPE, check=True)
    return r.stdout


text = fixture("tests/xml/io/data/request.xml")
put("compress", [
    b"0" + compressed(text, 16),
    b"0" + compressed(text * 20, 9),
    b"0" + compressed(bytes(range(256)) * 8, 12),
    b"1\x07" + text,
    b"1\x08" + b"abababababababababab" * 40,
    b"1\x00" + bytes(range(256)) * 3,
])


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def stat_fields():
    return (be16(0o100644) + be32(12) + be32(1) + be32(0) + be16(1) + be32(1000) + be32(1000) +
            be32(5) + be32(1700000000) * 3)


opened = b"/data/f\0" + be16(0) + be16(5)
read5 = be16(0) + be32(5) + b"hello"
eof = be16(0) + be32(0)
seek10 = be16(0) + be32(10)
ok = be16(0)
entry = b"a.txt\0" + be16(4) + be32(0o644) + be32(3)
session = (opened + read5 + eof + seek10 + eof + ok + stat_fields() + ok +  # open .. fstat, close
           ok + stat_fields() + ok +                                      # stat, access
           ok + be16(3) + entry + b"sub\0" + be16(1) + be32(0o755) + be32(0) + b"\0" +
           ok + entry + ok +                                               # listing
           b"/data/w\0" + ok + be16(6) + ok + be32(5) + seek10 + ok +      # write file
           ok + ok)                                                        # mkdir, unlink
put("remote_file", [
    session,
    opened + be16(5) + be32(0),                  # a read that fails with EIO
    b"/data/f\0" + be16(2),                      # ENOENT on open
    opened + be16(0) + be32(0x7fffffff),         # a count beyond what was asked
    b"x" * 300 + b"\0" + be16(0) + be16(1),      # an over-long server path
])
print("seeds written")
