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
# Trace records as the log writes them: header (host, pid, type, length) and
# payload, every number big-endian.
def krev(rtype, payload, pid=4242, host=0x7f000001):
    return be32(host) + be32(pid) + be16(rtype) + be16(len(payload)) + payload


start = be16(0) + be16(0) + be16(5) + be16(0) + be32(1700000000) + be32(5000) + b"zelk\0prog\0"
settings = be16(3) + be16(0) + b"sess 1 trans 1 sql 011\0"
hostrec = be16(2) + be16(0) + be32(0x7f000001) + be32(5)
sess = be16(0) + be16(0) + be32(0x01020304) + be32(7) + be32(8) + be16(0x0a0b) + be16(0x0c0d) + b"txt\0"
sql8 = be16(8) + be16(0) + b"".join(be32(100 + i) for i in range(15))
retry = be16(1) + be16(0) + be32(1) + be32(2)
timed = be16(0x7fff) + be16(0) + be32(1234) + be16(2) + be16(0) + be32(0x11223344) + be16(0x5566) + be16(0) + be32(0)
message = be16(4) + be16(0) + be32(1700000000) + be32(1) + be32(0) + b"say \"hi\"\0"
stop = be16(1) + be16(0) + be32(1700000001) + be32(2) + be32(0)
put("trace", [
    b"0\x1f" + krev(0, start) + krev(0, settings) + krev(0, hostrec) + krev(1, sess) + krev(4, sql8) +
    krev(2, retry) + krev(3, timed) + krev(9, b"\0" * 40) + krev(0, message) + krev(0, stop),
    b"0\x08" + krev(3, timed) + krev(3, be16(0x7fff) + be16(0) + be32(9) + be16(0x7fff) + be16(0) + be32(9)),
    b"0\x11" + krev(4, be16(100) + be16(0) + be32(1) + be32(2) + be32(3) + be16(4)) + krev(4, b"") +
    krev(4, be16(208) + be16(0) + be32(1) + be32(2)),
    b"0\x1f" + krev(1, sess)[:20],                      # a payload cut short
] + [b"1" + z(t) for t in [
    "sess 1 th 0.5", "+sql 2", "- sql 1", "all 3 th 2", "off", "default", "trans 4 +default",
    "proc 1 all 3 th 2", "type 2 5 type 7 5", "t 3 state 0x10 s 2", "sql th 0.5 +sql th 0.2",
    "-sql th off", "sql threshold default trans th -1", "sessions sess 1", "sess 1 ! sql 2", "sess th",
    "sql 011 th 1 trans 2 'it''s' \"say \\\"hi\\\"\"", "log trace.krev sess 1", "all 0 sess 01 th 0.5",
]])

pw32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"
put("fs_names", [z(n) + z(c) for n, c in [
    (":u1:" + pw32 + ":/root@pc1!fs6.2", "pc1!/data/a"),
    (":u1:" + pw32 + ":/other@pc1!/d", "pc1!/d"),
    (":u1:short:/root@pc1!f", "pc1!f"),
    (":u1:" + pw32 + ":/r@" + "h" * 32 + "!f", "h!f"),
    (":u1:" + pw32 + ":/r" + "pc1!f", "pc1!f"),
    (":usr:SECRETPW:root@pc1!/x;${ZT_UNSET}", "pc1!/x"),
    (":ruser:" + pw32 + ":/remote/root@127.0.0.1!/srv", "127.0.0.1!/srv"),
    ("pc2!/data/e", "pc2!/data/e"),
    ("{opt}pc3!/x", "pc3!/x"),
    (":u2@pc4!/y", "pc4!/y"),
    (":", ""),
    ("/local/file", "/local/file"),
]])


# Files of a real root (mkroot's output) and a password as the tools
# scramble it: the tools of a normal build, bin directory in ZELK_BIN
# (default build/dev/bin).
import tempfile

BIN = os.environ.get("ZELK_BIN", os.path.join(ROOT, "build", "dev", "bin"))
tmp = tempfile.mkdtemp(prefix="zelk-seeds-")
env = dict(os.environ, ZELK_CIPHER_KEYS=os.path.join(tmp, "cipher_keys"), QHV_USER="zelk")
pwfile = os.path.join(tmp, "passwords")
with open(pwfile, "w") as f:
    f.write("user-secret\ngroup-secret\n")
subprocess.run([os.path.join(BIN, "mkroot"), "--user", "zelk:dblogon", "--user", "other", "--passwords", pwfile,
                os.path.join(tmp, "root")], env=env, check=True, stdout=subprocess.DEVNULL)


def made(rel):
    with open(os.path.join(tmp, "root", rel), "rb") as f:
        return f.read()


def scrambled(plain):
    r = subprocess.run([os.path.join(BIN, "pwcrypt")], input=plain.encode() + b"\n", stdout=subprocess.PIPE,
                       env=env, check=True)
    return r.stdout.strip()


locale_file = [n for n in os.listdir(os.path.join(tmp, "root", "lib")) if n.startswith("vmc_loc")][0]
with open(os.path.join(tmp, "cipher_keys"), "rb") as f:
    keys = f.read()
spw = scrambled("pw")
put("install_files", [
    b"A" + made("lib/" + locale_file),
    b"A# locales of the installation\n! another comment\n\n  de_DE: ISO88591, C\n"
    b"jp: CP932, NULL, 33088, 64764, 33089, 64700, 1, 126, 33, 125, 0, 2, 3\n"
    b"he: ISO88591; NULL; 0;0;0;0; 0; 0 ;0;0; 1\nISO-8859-1: ISO88591, NULL\n"
    b"latin9:ISO885915,,,,,,,,,,,\nnonls: ISO88591, xx_XX.no-such-locale\nbad\nunk: NOSUCHSET, C\n",
    b"B" + made("lib/nlsinf/shift.tab"),
    b"B# national table\n(shift)\na A\n  \\228 \\196\nx\nb c d\n(digit)\n\\0x41\nxy\n(space)\n_\n(end)\nz Z\n",
    b"C# languages\n  en_us:b\n\nnl:a\n\tde:+\r\n",
    b"Cen:b\nnl:x\nde:a\nfr:-\n",
    b"Cen:b\n\nnl-a\n",
    b"DA|001|EUR|D1|T1|U1\nA|002|USD||T1|U1\nC|EUR|x|2|,|.\n  C|USD|$|2|.|,\r\nC|EUX|y\n"
    b"D|D1|%d-%m-%Y\nT|T1|%H:%M\nU|U1|%H:%M:%S\nQ|bad\n",
    b"E# texts\nABC0001 \"plain\"\nABC0002 \"tab\\there \\\"q\\\"\"\nABC0003 \"mb \x9B\x22\x41\x42 end\"\n"
    b"ABC0004 'single'\nSTOP \"stop here\"\nAFTER \"never\"\n",
    b"F# replacements\n\n  AL_RESNOTFND   \"Not here: %s\"\nAL_BADRESTYPE \"say \\\"hi\\\" to %s\\n\"  trailing words\n"
    b"AL_MAXRES\nAL_UNKENT \"" + b"x" * 600 + b"\"\nAL_VRCN \"\\101\\x42\"\n",
    b"G; filters of the test\n[Defaults]\nLevel = ERROR\nrecord1 = r1\n[output]\nfilter01 = notabc\nfilter02=range\n"
    b"filter03 = \"bad\"\n[notabc]\nevent = !ABC\nlevel = warn\ndest = log, LOG; bogus.null\nrecord1 = first\n"
    b"record3 = third\n[range]\nevent = ABC0001-ABC0010 ABC0010-ABC0001, ABC0001-ABD0010 ABC0001-XY ABC12 abc ABD0005\n"
    b"level = 7\nprog = !other\nuser = zelk\n[bad]\nlevel = \nevent = ABD\n",
    b"H# registry\n[SOFTWARE\\Zelk\\Qhv]\nsz\tQHV\t/opt/zelk\ndword\tCount\t42\nqword\tBig\t18446744073709551615\n"
    b"multi_sz\tList\ta\\0b\\0\nbinary\tBlob\t\\x00\\x01\\xff\n7\tRaw\tab\n[SOFTWARE\\Zelk\\Qhv\\Sub]\nexpand_sz\t\tx\\ty\\n\n",
    b"I" + keys,
    b"Jaddress = 0x7f0000000000\nsize = 16777216\n# comment\nsegments = 2\nlock_timeout = 5000\nbogus\nsegments = 9\n",
    b"K# comment\n\nttqdv111:*:A:col1,col2\ntt:100,200:C\nab:300:\nttqdv222:001:N:*\n",
    b"L" + made("lib/informix/inf_users"),
    b"L" + made("lib/informix/inf_groups"),
    b"L# comment\n\n{someone,other}*:*:T:g:1\n{zelk}ttqdv001:*:T:g:2\nttqdv:*:T:g:3\ntt:0,100:T:g:4\nttad:*:*:g:5\n"
    b"*:*:I:DBSPACE qiv_idx\nttqdv140:000:T:INITIAL 38832 NEXT 19416 DBSPACE qiv_dbs\n",
    b"Lshort:db:abc:grp\nzelk:dblogon:" + spw + b":grp1\nnogroup:db:" + spw + b"\ngrp1:" + spw + b"\n",
    b"MhostF\0# hosts\nhostA SSPI!/opt/root\nhostB /opt/root\nhostC ZELK:7151!/r np\nhostD /r dom " + spw +
    b"\nhostE /r dom\\u2 " + spw + b"\nhostF /r osu " + spw + b" YES no\nhostG zelk:7152!/r " + spw + b"\n",
    b"MhostC\0hostC ZELK:7151!/r np\n",
])
subprocess.run(["rm", "-rf", tmp], check=True)

print("seeds written")
