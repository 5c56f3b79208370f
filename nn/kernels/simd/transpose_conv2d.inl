// TransposeConv2D with lanes over neighbouring input pixels of a row: the
// Cin dot product of each output stays a sequential sum in ascending ci, one
// lane per output. Needs windows that do not overlap along a row (sW >= KW),
// otherwise the contributions would reach an output in another order; such
// layers, and very wide inputs, take the reference loop.
#pragma once

#include "nn/kernels/simd/common.inl"

namespace {

constexpr int kMaxTransposeCin = 64;

// Kernel row of combination t = (kh * KW + kw) * Cout + co.
inline const float* comboKernel(const OpArgs& a, int t) {
  const int kh = t / (a.kw * a.cout), kw = (t / a.cout) % a.kw, co = t % a.cout;
  return a.kernel + ((static_cast<std::ptrdiff_t>(co) * a.kh + kh) * a.kw + kw) * a.cin;
}

void transposeConv2dSimd(const OpArgs& a) {
  if (a.sw < a.kw || a.cin > kMaxTransposeCin) {
    nn::transpose_conv2d_f32__scalar(a);
    return;
  }
  const std::ptrdiff_t pixels = static_cast<std::ptrdiff_t>(a.hout) * a.wout;
  if (a.cout == 1) {
    const V b = Vec::set1(a.bias[0]);
    std::ptrdiff_t p = 0;
    for (; p + kLanes <= pixels; p += kLanes) Vec::store(a.y + p, b);
    for (; p < pixels; ++p) a.y[p] = a.bias[0];
  } else {
    for (std::ptrdiff_t p = 0; p < pixels; ++p)
      for (int co = 0; co < a.cout; ++co) a.y[p * a.cout + co] = a.bias[co];
  }
  V xv[kMaxTransposeCin];
  alignas(64) float d[4][kLanes];
  const int combos = a.kh * a.kw * a.cout;
  const std::ptrdiff_t laneStep = static_cast<std::ptrdiff_t>(a.sw) * a.cout;
  // One output channel, 2 x 2 windows at stride 2 with no crop: each block's
  // combos are whole pairs of columns of neighbouring outputs.
  const bool pairedColumns =
      a.cout == 1 && a.kw == 2 && a.sw == 2 && a.kh == 2 && a.padTop == 0 && a.padLeft == 0;
  for (int iy = 0; iy < a.hin; ++iy) {
    for (int ix = 0; ix < a.win; ix += kLanes) {
      const int n = minInt(kLanes, a.win - ix);
      const float* xp = a.x + (static_cast<std::ptrdiff_t>(iy) * a.win + ix) * a.cin;
      if (n == kLanes && a.cin % kLanes == 0) {
        // Whole blocks of kLanes pixels x kLanes channels, transposed in
        // registers: cheaper than a gather per channel.
        for (int g = 0; g < a.cin; g += kLanes) {
          V rows[kLanes];
          for (int l = 0; l < kLanes; ++l)
            rows[l] = Vec::load(xp + static_cast<std::ptrdiff_t>(l) * a.cin + g);
          Vec::transpose(rows);
          for (int l = 0; l < kLanes; ++l) xv[g + l] = rows[l];
        }
      } else {
        for (int ci = 0; ci < a.cin; ++ci) xv[ci] = Vec::gather(xp + ci, a.cin, n);
      }
      // Every (kh, kw, co) of the block is an independent dot product; four
      // at a time keep four chains of adds in flight.
      for (int t0 = 0; t0 < combos; t0 += 4) {
        const int m = minInt(4, combos - t0);
        const float* k[4];
        for (int j = 0; j < 4; ++j) k[j] = comboKernel(a, t0 + minInt(j, m - 1));
        V acc0 = Vec::zero(), acc1 = Vec::zero(), acc2 = Vec::zero(), acc3 = Vec::zero();
        for (int ci = 0; ci < a.cin; ++ci) {
          acc0 = Vec::add(acc0, Vec::mul(xv[ci], Vec::set1(k[0][ci])));
          acc1 = Vec::add(acc1, Vec::mul(xv[ci], Vec::set1(k[1][ci])));
          acc2 = Vec::add(acc2, Vec::mul(xv[ci], Vec::set1(k[2][ci])));
          acc3 = Vec::add(acc3, Vec::mul(xv[ci], Vec::set1(k[3][ci])));
        }
        if (pairedColumns && n == kLanes && (t0 / 2) % 2 == 0 && m == 4 &&
            ix * 2 + 2 * kLanes <= a.wout) {
          // One output channel, 2-wide columns: combos (kh, 0), (kh, 1) and
          // (kh + 1, 0), (kh + 1, 1) are two rows of neighbouring outputs,
          // each met once in this pass; interleaved, they update whole
          // vectors of the row (d + out, as below).
          const V dk[2][2] = {{acc0, acc1}, {acc2, acc3}};
          for (int r = 0; r < 2; ++r) {
            const int oy = iy * a.sh + t0 / 2 + r;
            if (oy >= a.hout) continue;
            float* out = a.y + static_cast<std::ptrdiff_t>(oy) * a.wout + ix * 2;
            V lo, hi;
            Vec::interleave(dk[r][0], dk[r][1], &lo, &hi);
            Vec::store(out, Vec::add(lo, Vec::load(out)));
            Vec::store(out + kLanes, Vec::add(hi, Vec::load(out + kLanes)));
          }
          continue;
        }
        Vec::store(d[0], acc0);
        Vec::store(d[1], acc1);
        Vec::store(d[2], acc2);
        Vec::store(d[3], acc3);
        for (int j = 0; j < m; ++j) {
          const int t = t0 + j;
          const int kh = t / (a.kw * a.cout), kw = (t / a.cout) % a.kw, co = t % a.cout;
          const int oy = iy * a.sh - a.padTop + kh;
          if (oy < 0 || oy >= a.hout) continue;
          // Lanes l whose column ox = (ix + l) * sW - padLeft + kw is inside.
          const int ox0 = ix * a.sw - a.padLeft + kw;
          int lLo = 0, lHi = n;
          while (lLo < lHi && ox0 + lLo * a.sw < 0) ++lLo;
          while (lHi > lLo && ox0 + (lHi - 1) * a.sw >= a.wout) --lHi;
          if (lLo >= lHi) continue;
          float* out =
              a.y + (static_cast<std::ptrdiff_t>(oy) * a.wout + ox0 + lLo * a.sw) * a.cout + co;
          for (int l = lLo; l < lHi; ++l, out += laneStep) *out = d[j][l] + *out;
        }
      }
    }
  }
}

}  // namespace
