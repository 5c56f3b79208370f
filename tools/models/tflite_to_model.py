#!/usr/bin/env python3
"""Convert a TensorFlow Lite network into a static ModelSpec source.

The model's first subgraph is turned into the interpreter's own format
(nn/model_spec.h): one layer per operator in file order, tensors renumbered
in the order they are produced (tensor 0 is the input, layer i writes tensor
i + 1), and one half-precision weight array holding each weighted layer's
kernel and then its bias, in layer order, without gaps.

Half weights behind DEQUANTIZE keep their bits; the operator itself is
dropped. A fused activation becomes a layer of its own after its operator, so
every record carries activation 0. Anything the format cannot express stops
the conversion with an error naming the operator.

Usage: tflite_to_model.py MODEL.tflite SYMBOL OUT.cpp [--label TEXT]
"""

import argparse
import hashlib
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tflite_reader as tfl  # noqa: E402

# OpCode values of nn/model_spec.h.
OP_CONV2D = 1
OP_DEPTHWISE = 2
OP_HARDSWISH = 3
OP_RELU = 4
OP_RELU6 = 5
OP_SIGMOID = 6
OP_ADD = 7
OP_MUL = 8
OP_GLOBALAVGPOOL = 9
OP_AVGPOOL = 10
OP_MAXPOOL = 11
OP_RESIZE = 12
OP_PAD = 13
OP_RESHAPE = 14
OP_CONCAT = 15
OP_TRANSPOSECONV = 16

OP_NAMES = {
    OP_CONV2D: "Conv2D", OP_DEPTHWISE: "DepthwiseConv2D",
    OP_HARDSWISH: "HardSwish", OP_RELU: "Relu", OP_RELU6: "Relu6",
    OP_SIGMOID: "Sigmoid", OP_ADD: "Add", OP_MUL: "Mul",
    OP_GLOBALAVGPOOL: "GlobalAvgPool", OP_AVGPOOL: "AvgPool2D",
    OP_MAXPOOL: "MaxPool2D", OP_RESIZE: "ResizeImage", OP_PAD: "Pad",
    OP_RESHAPE: "Reshape", OP_CONCAT: "Concat",
    OP_TRANSPOSECONV: "TransposeConv2D",
}

PAD_SAME = 0
PAD_VALID = 1

# TFLite ActivationFunctionType -> the layer that replaces it.
FUSED_LAYER = {1: OP_RELU, 3: OP_RELU6}
FUSED_NAMES = {1: "RELU", 2: "RELU_N1_TO_1", 3: "RELU6", 4: "TANH",
               5: "SIGN_BIT"}

# TfLitePadding of the custom transposed convolution's parameter struct.
TFLITE_PADDING_SAME = 1
TFLITE_PADDING_VALID = 2


class ConvertError(Exception):
    pass


def fnv1a32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


class Converted:
    def __init__(self):
        self.shapes = []      # (n, h, w, c)
        self.layers = []      # twelve ints each
        self.weight_bytes = bytearray()  # little-endian halves, as in the file
        self.input_index = 0
        self.outputs = []

    @property
    def weight_count(self):
        return len(self.weight_bytes) // 2

    @property
    def weights(self):
        return list(struct.unpack("<%dH" % self.weight_count, bytes(self.weight_bytes)))

    @property
    def fnv1a(self):
        return fnv1a32(self.weight_bytes)


def shape4(shape, what):
    """TFLite shapes of rank 1-4 as (n, h, w, c), padded with leading ones."""
    if not 1 <= len(shape) <= 4:
        raise ConvertError("%s has rank %d; only ranks 1-4 fit a TensorShape" % (what, len(shape)))
    if any(d < 0 for d in shape):
        raise ConvertError("%s has a dynamic dimension %s" % (what, shape))
    return tuple([1] * (4 - len(shape)) + list(shape))


def count(shape):
    n = 1
    for d in shape:
        n *= d
    return n


def same_out(size, k, s):
    return (size + s - 1) // s


def valid_out(size, k, s):
    return (size - k + s) // s


class Converter:
    def __init__(self, model):
        self.m = model
        self.out = Converted()
        self.renumber = {}     # TFLite tensor index -> our tensor index
        self.halves = {}       # DEQUANTIZE output -> FLOAT16 source tensor
        self.used_halves = set()
        self.op_label = ""

    # -- helpers ---------------------------------------------------------

    def fail(self, msg):
        raise ConvertError("%s: %s" % (self.op_label, msg))

    def tensor(self, ix):
        return self.m.tensors[ix]

    def activation_tensor(self, ix):
        """Index in the output of a tensor computed at run time."""
        if ix not in self.renumber:
            t = self.tensor(ix)
            if self.m.data_of(t):
                self.fail("constant tensor %r used where a computed tensor is expected" % t.name)
            self.fail("tensor %r is read before any operator writes it" % t.name)
        return self.renumber[ix]

    def shape_of(self, ix):
        return self.out.shapes[self.activation_tensor(ix)]

    def check_float(self, ix):
        t = self.tensor(ix)
        if t.type != tfl.FLOAT32:
            self.fail("tensor %r has type %s; computed tensors must be FLOAT32"
                      % (t.name, tfl.TYPE_NAMES.get(t.type, t.type)))
        if t.quantized:
            self.fail("tensor %r is quantised" % t.name)

    def half_data(self, ix, what):
        """Bytes of a float16 constant reached through DEQUANTIZE."""
        if ix not in self.halves:
            t = self.tensor(ix)
            if self.m.data_of(t):
                self.fail("%s %r is a %s constant; only float16 weights behind DEQUANTIZE keep exact half bits"
                          % (what, t.name, tfl.TYPE_NAMES.get(t.type, t.type)))
            self.fail("%s %r is not a constant" % (what, t.name))
        src = self.halves[ix]
        self.used_halves.add(ix)
        data = self.m.data_of(src)
        if len(data) != 2 * count(src.shape):
            self.fail("%s %r holds %d bytes for shape %s" % (what, src.name, len(data), src.shape))
        return src, data

    def int32_const(self, ix, what):
        t = self.tensor(ix)
        data = self.m.data_of(t)
        if t.type != tfl.INT32 or not data:
            self.fail("%s %r must be an int32 constant" % (what, t.name))
        return list(struct.unpack("<%di" % (len(data) // 4), data))

    def new_tensor(self, tfl_ix, shape):
        self.out.shapes.append(shape)
        ix = len(self.out.shapes) - 1
        if tfl_ix is not None:
            if tfl_ix in self.renumber:
                self.fail("tensor %r is written twice" % self.tensor(tfl_ix).name)
            self.renumber[tfl_ix] = ix
        return ix

    def emit(self, op, inp, inp2, fields, out_tfl, out_shape, fused=0):
        """Append one layer (plus the layer of a fused activation)."""
        if fused not in (0,) and fused not in FUSED_LAYER:
            self.fail("fused activation %s has no layer in the network format"
                      % FUSED_NAMES.get(fused, fused))
        if fused:
            mid = self.new_tensor(None, out_shape)
            self.out.layers.append([op, inp, inp2, mid] + fields)
            out = self.new_tensor(out_tfl, out_shape)
            self.out.layers.append([FUSED_LAYER[fused], mid, -1, out] + [0] * 8)
        else:
            out = self.new_tensor(out_tfl, out_shape)
            self.out.layers.append([op, inp, inp2, out] + fields)
        assert len(self.out.layers) + 1 == len(self.out.shapes)

    def add_weights(self, data):
        start = self.out.weight_count
        self.out.weight_bytes += data
        return start

    def io(self, n_in, n_out=1):
        op = self.cur
        ins = [i for i in op.inputs]
        if len(ins) < n_in or len(op.outputs) != n_out:
            self.fail("expects %d inputs and %d outputs, has %d and %d"
                      % (n_in, n_out, len(ins), len(op.outputs)))
        if op.mutating or op.intermediates:
            self.fail("mutating or intermediate tensors are not supported")
        for o in op.outputs:
            self.check_float(o)
        return ins, op.outputs

    def check_window(self, what, in_size, out_size, k, s, padding):
        if s < 1 or k < 1:
            self.fail("%s: stride %d and kernel %d must be positive" % (what, s, k))
        want = same_out(in_size, k, s) if padding == PAD_SAME else valid_out(in_size, k, s)
        if want != out_size:
            self.fail("%s: output %d does not follow from input %d, kernel %d, stride %d, padding %d"
                      % (what, out_size, in_size, k, s, padding))

    def padding(self, value):
        if value not in (PAD_SAME, PAD_VALID):
            self.fail("unknown padding %d" % value)
        return value

    # -- operators -------------------------------------------------------

    def weighted(self, op_code, ins, outs, stride_w, stride_h, padding, fused,
                 depthwise=False):
        x, w, b = ins[0], ins[1], (ins[2] if len(ins) > 2 else -1)
        xs = self.shape_of(x)
        ys = shape4(self.tensor(outs[0]).shape, "output")
        src, kdata = self.half_data(w, "kernel")
        ks = src.shape
        if len(ks) != 4:
            self.fail("kernel shape %s is not 4-D" % ks)
        if depthwise:
            if ks[0] != 1 or ks[3] != ys[3] or xs[3] != ys[3]:
                self.fail("depthwise kernel %s with %d -> %d channels (only multiplier 1 is supported)"
                          % (ks, xs[3], ys[3]))
        elif ks[0] != ys[3] or ks[3] != xs[3]:
            self.fail("kernel %s does not match %d -> %d channels" % (ks, xs[3], ys[3]))
        kh, kw = ks[1], ks[2]
        self.check_window("rows", xs[1], ys[1], kh, stride_h, padding)
        self.check_window("columns", xs[2], ys[2], kw, stride_w, padding)
        wstart = self.add_weights(kdata)
        bstart = -1
        if b >= 0:
            bsrc, bdata = self.half_data(b, "bias")
            if count(bsrc.shape) != ys[3]:
                self.fail("bias has %d values for %d channels" % (count(bsrc.shape), ys[3]))
            bstart = self.add_weights(bdata)
        fields = [stride_w, stride_h, padding, 0, wstart, bstart, kh, kw]
        self.emit(op_code, self.activation_tensor(x), -1, fields, outs[0], ys, fused)

    def op_conv(self, o):
        ins, outs = self.io(2)
        if o.scalar(4, "i", 1) != 1 or o.scalar(5, "i", 1) != 1:
            self.fail("dilated convolutions are not supported")
        self.weighted(OP_CONV2D, ins, outs, o.scalar(1, "i"), o.scalar(2, "i"),
                      self.padding(o.scalar(0, "b")), o.scalar(3, "b"))

    def op_depthwise(self, o):
        ins, outs = self.io(2)
        if o.scalar(5, "i", 1) != 1 or o.scalar(6, "i", 1) != 1:
            self.fail("dilated convolutions are not supported")
        if o.scalar(3, "i", 0) not in (0, 1):
            self.fail("depth multiplier %d is not supported" % o.scalar(3, "i"))
        self.weighted(OP_DEPTHWISE, ins, outs, o.scalar(1, "i"), o.scalar(2, "i"),
                      self.padding(o.scalar(0, "b")), o.scalar(4, "b"), depthwise=True)

    def op_transpose_conv_bias(self):
        ins, outs = self.io(3)
        params = self.cur.custom_options
        if len(params) != 12:
            self.fail("expected 12 bytes of transposed convolution parameters, found %d" % len(params))
        padding, stride_w, stride_h = struct.unpack("<3i", params)
        x = ins[0]
        xs = self.shape_of(x)
        ys = shape4(self.tensor(outs[0]).shape, "output")
        src, kdata = self.half_data(ins[1], "kernel")
        ks = src.shape
        if len(ks) != 4 or ks[0] != ys[3] or ks[3] != xs[3]:
            self.fail("kernel %s does not match %d -> %d channels" % (ks, xs[3], ys[3]))
        kh, kw = ks[1], ks[2]
        # The interpreter derives the crop from the sizes, which is the rule of
        # both paddings; check the output size each padding implies.
        for what, i, o, k, s in (("rows", xs[1], ys[1], kh, stride_h),
                                 ("columns", xs[2], ys[2], kw, stride_w)):
            if s < 1:
                self.fail("%s: stride %d" % (what, s))
            if padding == TFLITE_PADDING_SAME:
                want = i * s
            elif padding == TFLITE_PADDING_VALID:
                want = (i - 1) * s + k
            else:
                self.fail("unknown padding %d" % padding)
            if o != want:
                self.fail("%s: output %d does not follow from input %d" % (what, o, i))
        wstart = self.add_weights(kdata)
        bsrc, bdata = self.half_data(ins[2], "bias")
        if count(bsrc.shape) != ys[3]:
            self.fail("bias has %d values for %d channels" % (count(bsrc.shape), ys[3]))
        bstart = self.add_weights(bdata)
        # padMode is not read by the operation; it holds Valid.
        fields = [stride_w, stride_h, PAD_VALID, 0, wstart, bstart, kh, kw]
        self.emit(OP_TRANSPOSECONV, self.activation_tensor(x), -1, fields, outs[0], ys)

    def pool(self, o, ins, outs):
        x = ins[0]
        xs = self.shape_of(x)
        ys = shape4(self.tensor(outs[0]).shape, "output")
        if xs[3] != ys[3]:
            self.fail("pooling changes the channel count")
        padding = self.padding(o.scalar(0, "b"))
        sw, sh = o.scalar(1, "i"), o.scalar(2, "i")
        fw, fh = o.scalar(3, "i"), o.scalar(4, "i")
        self.check_window("rows", xs[1], ys[1], fh, sh, padding)
        self.check_window("columns", xs[2], ys[2], fw, sw, padding)
        return x, xs, ys, [sw, sh, padding, 0, 0, 0, fh, fw], o.scalar(5, "b")

    def op_average_pool(self, o):
        ins, outs = self.io(1)
        x, xs, ys, fields, fused = self.pool(o, ins, outs)
        full = (fields[6], fields[7]) == (xs[1], xs[2]) and (ys[1], ys[2]) == (1, 1)
        op = OP_GLOBALAVGPOOL if full and fields[2] == PAD_VALID else OP_AVGPOOL
        self.emit(op, self.activation_tensor(x), -1, fields, outs[0], ys, fused)

    def op_max_pool(self, o):
        ins, outs = self.io(1)
        x, xs, ys, fields, fused = self.pool(o, ins, outs)
        self.emit(OP_MAXPOOL, self.activation_tensor(x), -1, fields, outs[0], ys, fused)

    def op_mean(self, o):
        ins, outs = self.io(2)
        x = ins[0]
        xs = self.shape_of(x)
        rank = len(self.tensor(x).shape)
        axes = sorted(a % rank for a in self.int32_const(ins[1], "axes"))
        if rank != 4 or axes != [1, 2]:
            self.fail("only a mean over rows and columns of a 4-D tensor is supported (axes %s)" % axes)
        ys = shape4(self.tensor(outs[0]).shape, "output")
        if ys != (1, 1, 1, xs[3]):
            self.fail("mean output %s is not 1x1x1x%d" % (ys, xs[3]))
        self.emit(OP_GLOBALAVGPOOL, self.activation_tensor(x), -1, [0] * 8, outs[0], ys)

    def unary(self, op_code):
        ins, outs = self.io(1)
        xs = self.shape_of(ins[0])
        ys = shape4(self.tensor(outs[0]).shape, "output")
        if xs != ys:
            self.fail("element-wise operator changes shape %s -> %s" % (xs, ys))
        self.emit(op_code, self.activation_tensor(ins[0]), -1, [0] * 8, outs[0], ys)

    def binary(self, op_code, o):
        ins, outs = self.io(2)
        a, b = self.activation_tensor(ins[0]), self.activation_tensor(ins[1])
        ys = shape4(self.tensor(outs[0]).shape, "output")
        for s in (self.out.shapes[a], self.out.shapes[b]):
            # Same size, or one value per channel broadcast over the rest.
            if count(s) != count(ys) and count(s) != ys[3]:
                self.fail("operand %s does not broadcast to %s by channel" % (s, ys))
        fused = o.scalar(0, "b") if o is not None else 0
        self.emit(op_code, a, b, [0] * 8, outs[0], ys, fused)

    def op_resize_bilinear(self, o):
        ins, outs = self.io(2)
        xs = self.shape_of(ins[0])
        ys = shape4(self.tensor(outs[0]).shape, "output")
        size = self.int32_const(ins[1], "size")
        if size != [ys[1], ys[2]] or xs[3] != ys[3]:
            self.fail("size %s does not match output %s" % (size, ys))
        align = 1 if o is not None and o.scalar(2, "b") else 0
        half = 1 if o is not None and o.scalar(3, "b") else 0
        self.emit(OP_RESIZE, self.activation_tensor(ins[0]), -1,
                  [align, half, 0, 0, 0, 0, 0, 0], outs[0], ys)

    def op_pad(self):
        ins, outs = self.io(2)
        xs = self.shape_of(ins[0])
        ys = shape4(self.tensor(outs[0]).shape, "output")
        pads = self.int32_const(ins[1], "paddings")
        rank = len(self.tensor(ins[0]).shape)
        if len(pads) != 2 * rank:
            self.fail("paddings %s do not fit rank %d" % (pads, rank))
        pads = [0, 0] * (4 - rank) + pads
        if pads[0] or pads[1]:
            self.fail("padding the batch dimension is not supported")
        if any(p < 0 for p in pads):
            self.fail("negative paddings %s" % pads)
        for d in range(4):
            if xs[d] + pads[2 * d] + pads[2 * d + 1] != ys[d]:
                self.fail("paddings %s do not turn %s into %s" % (pads, xs, ys))
        # top, bottom, left, right, front, back in fields 4 to 9.
        self.emit(OP_PAD, self.activation_tensor(ins[0]), -1, pads[2:8] + [0, 0], outs[0], ys)

    def op_reshape(self):
        ins, outs = self.io(1)
        xs = self.shape_of(ins[0])
        ys = shape4(self.tensor(outs[0]).shape, "output")
        if count(xs) != count(ys):
            self.fail("reshape changes the element count %s -> %s" % (xs, ys))
        self.emit(OP_RESHAPE, self.activation_tensor(ins[0]), -1, [0] * 8, outs[0], ys)

    def op_concat(self, o):
        ins, outs = self.io(2)
        if len(ins) != 2:
            self.fail("only two inputs can be joined, found %d" % len(ins))
        a, b = self.activation_tensor(ins[0]), self.activation_tensor(ins[1])
        ys = shape4(self.tensor(outs[0]).shape, "output")
        rank = len(self.tensor(outs[0]).shape)
        axis = o.scalar(0, "i") % rank
        axis4 = axis + 4 - rank
        sa, sb = self.out.shapes[a], self.out.shapes[b]
        for d in range(4):
            want = sa[d] + sb[d] if d == axis4 else sa[d]
            if d != axis4 and sb[d] != sa[d] or ys[d] != want:
                self.fail("shapes %s and %s do not join to %s on axis %d" % (sa, sb, ys, axis))
        if axis4 == 3:
            axis = 3
        elif any(d != 1 for d in ys[:axis4]):
            # Other axes join the flat buffers, right only with ones before.
            self.fail("joining on axis %d of %s needs the dimensions before it to be 1" % (axis, ys))
        self.emit(OP_CONCAT, a, b, [axis, 0, 0, 0, 0, 0, 0, 0], outs[0], ys, o.scalar(1, "b"))

    # -- driver ----------------------------------------------------------

    def run(self):
        m = self.m
        if len(m.inputs) != 1:
            self.op_label = "graph"
            self.fail("expected one input, found %d" % len(m.inputs))
        if not 1 <= len(m.outputs) <= 2:
            self.op_label = "graph"
            self.fail("expected one or two outputs, found %d" % len(m.outputs))
        for t in m.tensors:
            if t.sparse:
                raise ConvertError("tensor %r is sparse" % t.name)
        self.op_label = "input"
        self.check_float(m.inputs[0])
        self.new_tensor(m.inputs[0], shape4(self.tensor(m.inputs[0]).shape, "input"))

        B = tfl.BUILTIN
        for i, op in enumerate(m.operators):
            self.cur = op
            self.op_label = "operator %d (%s)" % (i, op.name)
            o = op.options
            c = op.code
            if c == B["DEQUANTIZE"]:
                if len(op.inputs) != 1 or len(op.outputs) != 1:
                    self.fail("expects one input and one output")
                src = self.tensor(op.inputs[0])
                if src.type != tfl.FLOAT16 or not m.data_of(src) or src.quantized:
                    self.fail("only constant float16 tensors can be dequantised")
                if self.tensor(op.outputs[0]).shape != src.shape:
                    self.fail("dequantising changes the shape")
                self.halves[op.outputs[0]] = src
            elif c == B["CONV_2D"]:
                self.op_conv(o)
            elif c == B["DEPTHWISE_CONV_2D"]:
                self.op_depthwise(o)
            elif c == B["CUSTOM"] and op.custom == "Convolution2DTransposeBias":
                self.op_transpose_conv_bias()
            elif c == B["AVERAGE_POOL_2D"]:
                self.op_average_pool(o)
            elif c == B["MAX_POOL_2D"]:
                self.op_max_pool(o)
            elif c == B["MEAN"]:
                if o is None or not o.scalar(0, "b"):
                    self.fail("a mean without keep_dims is not supported")
                self.op_mean(o)
            elif c == B["HARD_SWISH"]:
                self.unary(OP_HARDSWISH)
            elif c == B["RELU"]:
                self.unary(OP_RELU)
            elif c == B["RELU6"]:
                self.unary(OP_RELU6)
            elif c == B["LOGISTIC"]:
                self.unary(OP_SIGMOID)
            elif c == B["ADD"]:
                self.binary(OP_ADD, o)
            elif c == B["MUL"]:
                self.binary(OP_MUL, o)
            elif c == B["RESIZE_BILINEAR"]:
                self.op_resize_bilinear(o)
            elif c == B["PAD"]:
                self.op_pad()
            elif c == B["RESHAPE"]:
                self.op_reshape()
            elif c == B["CONCATENATION"]:
                self.op_concat(o)
            else:
                self.fail("operator has no counterpart in the network format")

        self.op_label = "graph"
        self.out.input_index = self.renumber[m.inputs[0]]
        self.out.outputs = [self.activation_tensor(t) for t in m.outputs]
        # Every layer's result must be used: an unread tensor means the graph
        # holds work the format would silently keep or lose.
        read = set(self.out.outputs)
        for L in self.out.layers:
            read.add(L[1])
            if L[2] >= 0:
                read.add(L[2])
        unused = [i for i in range(1, len(self.out.shapes)) if i not in read]
        if unused:
            self.fail("tensors %s are computed but never read" % unused)
        idle = sorted(self.tensor(i).name for i in self.halves if i not in self.used_halves)
        if idle:
            self.fail("dequantised weights %s are never used" % idle)
        return self.out


def convert(data):
    try:
        model = tfl.Model(data)
    except (tfl.FormatError, struct.error, IndexError) as e:
        raise ConvertError("cannot read the model: %s" % e)
    return Converter(model).run()


# -- C++ source ----------------------------------------------------------

def cpp_source(conv, symbol, label):
    out = []
    w = out.append
    w("// %s: generated from %s by tools/models/tflite_to_model.py." % (symbol, label))
    w("// Do not edit; run tools/models/update_models.py to regenerate.")
    w("#include \"nn/models/models.h\"")
    w("")
    w("#include <cstdint>")
    w("")
    w("namespace {")
    w("")
    w("const TensorShape kShapes[%d] = {" % len(conv.shapes))
    for i, s in enumerate(conv.shapes):
        w("    {%d, %d, %d, %d},  // %d" % (s + (i,)))
    w("};")
    w("")
    w("const LayerSpec kLayers[%d] = {" % len(conv.layers))
    for i, L in enumerate(conv.layers):
        w("    {%s},  // %d %s" % (", ".join(str(v) for v in L), i, OP_NAMES[L[0]]))
    w("};")
    w("")
    weights = conv.weights
    w("const std::uint16_t kWeights[%d] = {" % len(weights))
    per_line = 12
    for i in range(0, len(weights), per_line):
        w("    " + " ".join("0x%04x," % v for v in weights[i:i + per_line]))
    w("};")
    w("")
    w("}  // namespace")
    w("")
    outs = conv.outputs + [-1]
    w("const ModelSpec %s = {" % symbol)
    w("    kShapes, %d, kLayers, %d, kWeights, %d, %d, %d, %d, %d};"
      % (len(conv.shapes), len(conv.layers), len(weights), conv.input_index,
         outs[0], outs[1], len(conv.outputs)))
    w("")
    checksum_symbol = symbol.replace("Model", "WeightsFnv1a")
    w("// FNV-1a (32-bit) of the weight bytes as the source file stores them,")
    w("// little-endian halves in array order.")
    w("const std::uint32_t %s = 0x%08xu;" % (checksum_symbol, conv.fnv1a))
    return "\n".join(out) + "\n"


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("model")
    ap.add_argument("symbol")
    ap.add_argument("output")
    ap.add_argument("--label", help="source description written into the header comment")
    args = ap.parse_args(argv)
    with open(args.model, "rb") as f:
        data = f.read()
    label = args.label or "%s (sha256 %s)" % (os.path.basename(args.model),
                                              hashlib.sha256(data).hexdigest())
    try:
        conv = convert(data)
    except ConvertError as e:
        sys.stderr.write("%s: %s\n" % (args.model, e))
        return 1
    text = cpp_source(conv, args.symbol, label)
    tmp = args.output + ".tmp"
    with open(tmp, "w", newline="\n") as f:
        f.write(text)
    os.replace(tmp, args.output)
    print("%s: %d tensors, %d layers, %d weights, fnv1a 0x%08x"
          % (args.symbol, len(conv.shapes), len(conv.layers), conv.weight_count, conv.fnv1a))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
