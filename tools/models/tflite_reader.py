"""Minimal reader for TensorFlow Lite model files.

Reads the flatbuffer directly, only the tables and fields the network
converter needs. Field numbers follow the TFLite schema (schema.fbs);
absent fields read as the schema's defaults.
"""

import struct

# TensorType values.
FLOAT32 = 0
FLOAT16 = 1
INT32 = 2
TYPE_NAMES = {0: "FLOAT32", 1: "FLOAT16", 2: "INT32", 3: "UINT8", 4: "INT64",
              5: "STRING", 6: "BOOL", 7: "INT16", 8: "COMPLEX64", 9: "INT8"}

# BuiltinOperator values of the operators the converter knows.
BUILTIN = {
    "ADD": 0, "AVERAGE_POOL_2D": 1, "CONCATENATION": 2, "CONV_2D": 3,
    "DEPTHWISE_CONV_2D": 4, "DEQUANTIZE": 6, "LOGISTIC": 14,
    "MAX_POOL_2D": 17, "MUL": 18, "RELU": 19, "RELU6": 21, "RESHAPE": 22,
    "RESIZE_BILINEAR": 23, "CUSTOM": 32, "PAD": 34, "MEAN": 40,
    "HARD_SWISH": 117,
}
BUILTIN_NAME = {v: k for k, v in BUILTIN.items()}


class FormatError(Exception):
    pass


class Table:
    """One flatbuffer table: field access by slot number."""

    def __init__(self, buf, pos):
        self.buf = buf
        self.pos = pos
        vt = pos - struct.unpack_from("<i", buf, pos)[0]
        vt_size = struct.unpack_from("<H", buf, vt)[0]
        self.slots = [struct.unpack_from("<H", buf, vt + 4 + 2 * i)[0]
                      for i in range((vt_size - 4) // 2)]

    def _at(self, slot):
        if slot < len(self.slots) and self.slots[slot]:
            return self.pos + self.slots[slot]
        return None

    def has(self, slot):
        return self._at(slot) is not None

    def scalar(self, slot, fmt, default=0):
        p = self._at(slot)
        return default if p is None else struct.unpack_from("<" + fmt, self.buf, p)[0]

    def _ref(self, slot):
        p = self._at(slot)
        return None if p is None else p + struct.unpack_from("<I", self.buf, p)[0]

    def table(self, slot):
        p = self._ref(slot)
        return None if p is None else Table(self.buf, p)

    def vector(self, slot, fmt):
        p = self._ref(slot)
        if p is None:
            return []
        n = struct.unpack_from("<I", self.buf, p)[0]
        return list(struct.unpack_from("<%d%s" % (n, fmt), self.buf, p + 4))

    def bytes(self, slot):
        p = self._ref(slot)
        if p is None:
            return b""
        n = struct.unpack_from("<I", self.buf, p)[0]
        return bytes(self.buf[p + 4:p + 4 + n])

    def string(self, slot):
        p = self._ref(slot)
        return None if p is None else self.bytes(slot).decode("utf-8")

    def tables(self, slot):
        p = self._ref(slot)
        if p is None:
            return []
        n = struct.unpack_from("<I", self.buf, p)[0]
        out = []
        for i in range(n):
            e = p + 4 + 4 * i
            out.append(Table(self.buf, e + struct.unpack_from("<I", self.buf, e)[0]))
        return out


class Tensor:
    def __init__(self, index, t):
        self.index = index
        self.shape = t.vector(0, "i")
        self.type = t.scalar(1, "b")
        self.buffer = t.scalar(2, "I")
        self.name = t.string(3) or ""
        # Quantisation parameters would change the values' meaning.
        self.quantized = False
        q = t.table(4)
        if q is not None and (q.vector(0, "f") or q.vector(1, "f") or
                              q.vector(2, "f") or q.vector(3, "q")):
            self.quantized = True
        self.sparse = t.has(6)


class Operator:
    def __init__(self, t, codes):
        index = t.scalar(0, "I")
        if index >= len(codes):
            raise FormatError("operator code index %d out of range" % index)
        self.code, self.custom = codes[index]
        self.inputs = t.vector(1, "i")
        self.outputs = t.vector(2, "i")
        self.options_type = t.scalar(3, "B")
        self.options = t.table(4)
        self.custom_options = t.bytes(5)
        self.mutating = t.vector(7, "B")
        self.intermediates = t.vector(8, "i")

    @property
    def name(self):
        if self.code == BUILTIN["CUSTOM"]:
            return "CUSTOM:" + (self.custom or "")
        return BUILTIN_NAME.get(self.code, "BUILTIN_%d" % self.code)


class Model:
    """Model with its first (and only) subgraph."""

    def __init__(self, data):
        if len(data) < 8 or data[4:8] != b"TFL3":
            raise FormatError("not a TFLite model (file identifier is not TFL3)")
        self.data = data
        root = Table(data, struct.unpack_from("<I", data, 0)[0])
        self.version = root.scalar(0, "I")
        if self.version != 3:
            raise FormatError("schema version %d, expected 3" % self.version)
        self.codes = []
        for oc in root.tables(1):
            deprecated = oc.scalar(0, "b")
            builtin = oc.scalar(3, "i")
            self.codes.append((max(deprecated, builtin), oc.string(1)))
        subgraphs = root.tables(2)
        if len(subgraphs) != 1:
            raise FormatError("expected one subgraph, found %d" % len(subgraphs))
        sg = subgraphs[0]
        self.buffers = []
        for b in root.tables(4):
            if b.scalar(1, "Q") or b.scalar(2, "Q"):
                raise FormatError("buffers stored outside the flatbuffer are not supported")
            self.buffers.append(b.bytes(0))
        self.tensors = [Tensor(i, t) for i, t in enumerate(sg.tables(0))]
        self.inputs = sg.vector(1, "i")
        self.outputs = sg.vector(2, "i")
        self.operators = [Operator(t, self.codes) for t in sg.tables(3)]

    def data_of(self, tensor):
        if tensor.buffer >= len(self.buffers):
            raise FormatError("tensor %r names buffer %d out of range" % (tensor.name, tensor.buffer))
        return self.buffers[tensor.buffer]
