"""Reads a document through the shared library with ctypes and prints every
token as vellum-dump prints it: ctypes_reader.py LIBRARY DOCUMENT."""
import ctypes
import sys


class Data(ctypes.Union):
    _fields_ = [("text", ctypes.c_void_p), ("number", ctypes.c_int32)]


class Token(ctypes.Structure):
    _fields_ = [("dtype", ctypes.c_int32), ("type", ctypes.c_int32), ("data", Data),
                ("aux", ctypes.c_int32), ("end", ctypes.c_int32)]


class Status(ctypes.Structure):
    _fields_ = [("outcome", ctypes.c_int), ("error_number", ctypes.c_int),
                ("stage", ctypes.c_char_p), ("source", ctypes.c_int), ("format", ctypes.c_int),
                ("scan_reason", ctypes.c_int), ("code_page", ctypes.c_int),
                ("fatal_status", ctypes.c_int)]


LABELS = [b"DOCUMENT", b"PARAGRAPH", b"TABLE", b"FIELD", b"ROW", b"SPEC", b"LIST", b"ITEM",
          b"CODE", b"OTHER"]
TABLE, CODE = 2, 8
OUTCOME_COMPLETE = 1


def tag(t):
    slash = b"/" if t.end else b""
    if t.type == TABLE:
        return b"<%sTABLE %d x %d>\n" % (slash, t.aux, t.data.number)
    text = ctypes.string_at(t.data.text) if t.data.text else b""
    if t.type == CODE:
        first = text[0] if text else 0
        name = {8: b"page break", 9: b"footnote"}.get(
            first, b"unexpected value %d" % (first - 256 if first > 127 else first))
        return b"<%sCODE %s>\n" % (slash, name)
    label = LABELS[t.type] if 0 <= t.type < len(LABELS) else b"?"
    end = {0: b"", 3: b"", 5: b"", 1: b"\n\n"}.get(t.type, b"\n")
    return b"<" + slash + label + b">" + text + end


def main():
    lib = ctypes.CDLL(sys.argv[1])
    libc = ctypes.CDLL(None)
    libc.fopen.restype = ctypes.c_void_p
    libc.fopen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    libc.fclose.argtypes = [ctypes.c_void_p]
    lib.vellum_version.restype = ctypes.c_char_p
    lib.vellum_token_stream_open.restype = ctypes.c_void_p
    lib.vellum_token_stream_open.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                             ctypes.POINTER(ctypes.c_char_p)]
    lib.vellum_next_token.restype = ctypes.POINTER(Token)
    lib.vellum_next_token.argtypes = [ctypes.c_void_p]
    lib.vellum_token_release.argtypes = [ctypes.POINTER(Token)]
    lib.vellum_token_stream_status.argtypes = [ctypes.c_void_p, ctypes.POINTER(Status)]
    lib.vellum_token_stream_destroy.argtypes = [ctypes.c_void_p]

    if not lib.vellum_version():
        sys.exit("no version")
    f = libc.fopen(sys.argv[2].encode(), b"r")
    if not f:
        sys.exit(sys.argv[2] + " not found")
    error = ctypes.c_char_p()
    stream = lib.vellum_token_stream_open(f, None, ctypes.byref(error))
    if not stream:
        sys.exit(error.value.decode())
    out = sys.stdout.buffer
    while True:
        t = lib.vellum_next_token(stream)
        if not t:
            break
        out.write(tag(t.contents))
        lib.vellum_token_release(t)
    status = Status()
    lib.vellum_token_stream_status(stream, ctypes.byref(status))
    lib.vellum_token_stream_destroy(stream)
    libc.fclose(f)
    if status.outcome != OUTCOME_COMPLETE:
        sys.exit("outcome %d" % status.outcome)


main()
