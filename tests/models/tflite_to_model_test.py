#!/usr/bin/env python3
"""Converter cases the real model files do not exercise: fused activations
become layers of their own, and whatever the network format cannot express
stops the conversion. The models are small TFLite flatbuffers written here.
"""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tools", "models"))
import tflite_to_model as conv  # noqa: E402


# -- a minimal flatbuffer writer ---------------------------------------------
# A table is {slot: value}; value is ("b"|"B"|"i"|"I", n), ("table", {...}),
# ("vec", fmt, [...]), ("tables", [{...}, ...]), ("str", s) or ("bytes", b).
# Children are written after their parent, so every uoffset points forward.

class Writer:
    def __init__(self):
        self.buf = bytearray(8)

    def pad(self, n):
        while len(self.buf) % n:
            self.buf.append(0)

    def table(self, t):
        slots = max(t) + 1 if t else 0
        inline = [(s, t[s]) for s in sorted(t)]
        self.pad(2)
        vt = len(self.buf)
        self.buf += struct.pack("<HH", 4 + 2 * slots, 4 + 4 * len(inline))
        offsets = {s: 4 + 4 * i for i, (s, _) in enumerate(inline)}
        for s in range(slots):
            self.buf += struct.pack("<H", offsets.get(s, 0))
        self.pad(4)
        pos = len(self.buf)
        self.buf += struct.pack("<i", pos - vt)
        refs = []
        for s, v in inline:
            field = len(self.buf)
            if v[0] in ("b", "B", "i", "I"):
                self.buf += struct.pack("<" + v[0], v[1]).ljust(4, b"\0")
            else:
                self.buf += b"\0\0\0\0"
                refs.append((field, v))
        for field, v in refs:
            self.patch(field, self.child(v))
        return pos

    def patch(self, field, target):
        struct.pack_into("<I", self.buf, field, target - field)

    def child(self, v):
        kind = v[0]
        if kind == "table":
            return self.table(v[1])
        self.pad(4)
        pos = len(self.buf)
        if kind == "vec":
            self.buf += struct.pack("<I", len(v[2]))
            self.buf += struct.pack("<%d%s" % (len(v[2]), v[1]), *v[2])
        elif kind in ("str", "bytes"):
            data = v[1].encode() if kind == "str" else v[1]
            self.buf += struct.pack("<I", len(data)) + data + b"\0"
        elif kind == "tables":
            self.buf += struct.pack("<I", len(v[1]))
            fields = [len(self.buf) + 4 * i for i in range(len(v[1]))]
            self.buf += b"\0" * (4 * len(v[1]))
            for field, t in zip(fields, v[1]):
                self.patch(field, self.table(t))
        else:
            raise ValueError(kind)
        return pos

    def finish(self, root):
        pos = self.table(root)
        struct.pack_into("<I", self.buf, 0, pos)
        self.buf[4:8] = b"TFL3"
        return bytes(self.buf)


FLOAT32, FLOAT16, INT32 = 0, 1, 2
CONV_2D, DEQUANTIZE, RELU, SOFTMAX, CONCATENATION = 3, 6, 19, 25, 2


class Model:
    """Builds a one-subgraph model tensor by tensor and operator by operator."""

    def __init__(self):
        self.tensors, self.buffers, self.ops, self.codes = [], [b""], [], []

    def tensor(self, shape, type_=FLOAT32, data=b""):
        buf = 0
        if data:
            self.buffers.append(data)
            buf = len(self.buffers) - 1
        self.tensors.append({0: ("vec", "i", shape), 1: ("b", type_), 2: ("I", buf),
                             3: ("str", "t%d" % len(self.tensors))})
        return len(self.tensors) - 1

    def half_const(self, shape, halves):
        src = self.tensor(shape, FLOAT16, struct.pack("<%dH" % len(halves), *halves))
        out = self.tensor(shape)
        self.op(DEQUANTIZE, [src], [out])
        return out

    def op(self, code, inputs, outputs, options_type=0, options=None, custom=None):
        key = (code, custom)
        if key not in self.codes:
            self.codes.append(key)
        t = {0: ("I", self.codes.index(key)), 1: ("vec", "i", inputs),
             2: ("vec", "i", outputs)}
        if options is not None:
            t[3] = ("B", options_type)
            t[4] = ("table", options)
        self.ops.append(t)

    def build(self, inputs, outputs):
        codes = []
        for code, custom in self.codes:
            c = {0: ("b", min(code, 127)), 3: ("i", code)}
            if custom:
                c[1] = ("str", custom)
            codes.append(c)
        subgraph = {0: ("tables", self.tensors), 1: ("vec", "i", inputs),
                    2: ("vec", "i", outputs), 3: ("tables", self.ops)}
        buffers = [{0: ("bytes", b)} if b else {} for b in self.buffers]
        return Writer().finish({0: ("I", 3), 1: ("tables", codes),
                                2: ("tables", [subgraph]), 4: ("tables", buffers)})


CONV_OPTIONS = 1  # BuiltinOptions.Conv2DOptions


def conv_model(activation=0, dilation=1, weights_as_float32=False, extra=None):
    """Input 1x4x4x3 -> 1x1 convolution to 2 channels -> output."""
    m = Model()
    x = m.tensor([1, 4, 4, 3])
    kernel = [0x3C00, 0x0001, 0xC000, 0x7BFF, 0x8000, 0x03FF]
    if weights_as_float32:
        w = m.tensor([2, 1, 1, 3], FLOAT32, struct.pack("<6f", *range(6)))
    else:
        w = m.half_const([2, 1, 1, 3], kernel)
    b = m.half_const([2], [0x3800, 0xB800])
    y = m.tensor([1, 4, 4, 2])
    opts = {0: ("b", 1), 1: ("i", 1), 2: ("i", 1), 3: ("b", activation)}
    if dilation != 1:
        opts[4] = ("i", dilation)
        opts[5] = ("i", dilation)
    m.op(CONV_2D, [x, w, b], [y], CONV_OPTIONS, opts)
    out = y
    if extra is not None:
        out = extra(m, y)
    return m.build([x], [out]), kernel


class ConverterTest(unittest.TestCase):
    def test_half_weights_keep_their_bits_and_dequantize_is_dropped(self):
        data, kernel = conv_model()
        c = conv.convert(data)
        self.assertEqual(c.shapes, [(1, 4, 4, 3), (1, 4, 4, 2)])
        self.assertEqual(c.layers, [[1, 0, -1, 1, 1, 1, 1, 0, 0, 6, 1, 1]])
        self.assertEqual(c.weights, kernel + [0x3800, 0xB800])
        self.assertEqual(c.outputs, [1])
        self.assertEqual(c.fnv1a, conv.fnv1a32(struct.pack("<8H", *c.weights)))

    def test_fused_activations_become_layers_of_their_own(self):
        for fused, layer_op in ((1, conv.OP_RELU), (3, conv.OP_RELU6)):
            with self.subTest(fused=fused):
                c = conv.convert(conv_model(activation=fused)[0])
                self.assertEqual(c.shapes, [(1, 4, 4, 3), (1, 4, 4, 2), (1, 4, 4, 2)])
                self.assertEqual(c.layers[0][:4], [conv.OP_CONV2D, 0, -1, 1])
                self.assertEqual(c.layers[0][7], 0)  # no fused activation kept
                self.assertEqual(c.layers[1], [layer_op, 1, -1, 2] + [0] * 8)
                self.assertEqual(c.outputs, [2])

    def test_what_the_format_cannot_express_is_an_error(self):
        def softmax(m, y):
            z = m.tensor([1, 4, 4, 2])
            m.op(SOFTMAX, [y], [z])
            return z

        def concat_columns(m, y):
            # Joining columns of a tensor taller than one row is not a join
            # of the flat buffers.
            z = m.tensor([1, 4, 8, 2])
            m.op(CONCATENATION, [y, y], [z], 10, {0: ("i", 2)})
            return z

        cases = [
            ("fused TANH", conv_model(activation=4)[0], "TANH"),
            ("dilation", conv_model(dilation=2)[0], "dilated"),
            ("float32 weights", conv_model(weights_as_float32=True)[0], "float16"),
            ("unknown operator", conv_model(extra=softmax)[0], "no counterpart"),
            ("column join", conv_model(extra=concat_columns)[0], "dimensions before"),
            ("not a model", b"\0" * 64, "TFL3"),
        ]
        for name, data, message in cases:
            with self.subTest(case=name):
                with self.assertRaisesRegex(conv.ConvertError, message):
                    conv.convert(data)

    def test_generated_source_is_stable(self):
        c = conv.convert(conv_model(activation=1)[0])
        a = conv.cpp_source(c, "kTinyModel", "tiny")
        self.assertEqual(a, conv.cpp_source(conv.convert(conv_model(activation=1)[0]),
                                            "kTinyModel", "tiny"))
        self.assertIn("const ModelSpec kTinyModel = {\n    kShapes, 3, kLayers, 2, kWeights, 8, 0, 2, -1, 1};", a)
        self.assertIn("const std::uint32_t kTinyWeightsFnv1a = 0x%08xu;" % c.fnv1a, a)


if __name__ == "__main__":
    unittest.main()
