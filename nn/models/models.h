// The three networks compiled into the module, generated from trained
// weights by tools/models/update_models.py (see NOTICE beside this file).
#pragma once

#include <cstdint>

#include "nn/model_spec.h"

// Person segmentation of a 256 x 256 analysis frame; output 0 is 256x256x1.
extern const ModelSpec kSegmentSquareModel;
// Person segmentation of a 256-column x 144-row frame; output 0 is 144x256x1.
extern const ModelSpec kSegmentLandscapeModel;
// Face detection in a 128 x 128 crop: output 0 holds 896 x 16 regressors,
// output 1 the 896 score logits.
extern const ModelSpec kFaceDetectModel;

// FNV-1a (32-bit) of each weight array's little-endian bytes, computed by the
// converter from the source model file. A check against the embedded array
// catches a table that drifted from its source.
extern const std::uint32_t kSegmentSquareWeightsFnv1a;
extern const std::uint32_t kSegmentLandscapeWeightsFnv1a;
extern const std::uint32_t kFaceDetectWeightsFnv1a;
