// fxhost sheet: a contact sheet of thumbnails over listed parameter values,
// each labelled with the display texts the module reports.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/tool/args.h"
#include "host/tool/label_font.h"
#include "host/tool/media_io.h"
#include "host/tool/param_values.h"
#include "host/tool/session.h"
#include "host/tool/temp_files.h"

namespace fxhost {

namespace {

constexpr int kMargin = 8;
constexpr int kMaxCells = 1024;
const unsigned char kBackground[3] = {32, 32, 36};
const unsigned char kTextColour[3] = {230, 230, 230};

// Premultiplied thumbnail over the opaque sheet background.
void composite(host::Image& sheet, const host::Image& thumb, int x0, int y0) {
  for (int y = 0; y < thumb.height; ++y)
    for (int x = 0; x < thumb.width; ++x) {
      const std::uint8_t* s = thumb.pixel(x, y);
      std::uint8_t* d = sheet.pixel(x0 + x, y0 + y);
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(std::min(255, s[c] + (d[c] * (255 - s[3]) + 127) / 255));
    }
}

std::string fitText(const LabelFont& font, std::string text, int width) {
  if (font.textWidth(text) <= width) return text;
  while (!text.empty() && font.textWidth(text + "...") > width) {
    text.pop_back();
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  }
  return text + "...";
}

}  // namespace

int runSheet(const std::vector<std::string>& args) {
  const std::vector<OptionSpec> specs = {{"in", true, false},   {"out", true, false},  {"vary", true, true},
                                         {"param", true, true}, {"size", true, false}, {"font", true, false},
                                         {"quiet", false, false}, {"log", false, false}, {"max-pixels", true, false}, {"yes", false, false}};
  ParsedArgs parsed;
  std::string error;
  if (!parseArgs(args, specs, "sheet", &parsed, &error)) return usageError(error);
  if (parsed.positional.size() != 1) return usageError("usage: fxhost sheet MODULE --vary Name=values [--vary ...] --out SHEET");
  const std::string out = parsed.value("out").value_or("");
  if (out.empty()) return fail("no output given (--out)");
  if (!isPicturePath(out)) return fail("the sheet is a picture; give --out a .png (or .jpg) name");
  if (!parsed.has("yes") && outputExists(out)) return fail("'" + out + "' exists; give -y to replace it");
  if (parsed.all("vary").empty()) return fail("nothing to vary; give --vary Name=* or --vary Name=v1,v2,...");
  int thumbWidth = 0, thumbHeight = 0;
  if (auto v = parsed.value("size"); v && !parseSize(*v, &thumbWidth, &thumbHeight))
    return fail("--size '" + *v + "' is not WIDTHxHEIGHT (the thumbnail size, for example 256x144)");
  long long maxPixels = host::kDefaultMaxPixels;
  if (auto v = parsed.value("max-pixels"); v && !parseMaxPixels(*v, &maxPixels))
    return fail("--max-pixels '" + *v + "' is not a whole number of pixels of at least 1");
  if (!checkOutput(out, 1, 1, 1, maxPixels, &error)) return fail(error);
  const bool quiet = parsed.has("quiet");

  LabelFont font;
  if (!font.load(parsed.value("font").value_or(kDefaultFontPath), 13.0f, &error)) return fail(error);

  Session session;
  if (!session.open(parsed.positional[0], parsed.has("log"), &error)) return fail(error);
  host::Module& module = *session.module;

  std::vector<ParamTrack> constants;
  const auto sweepRefusal = [](const std::string& text) {
    return "a sheet has no time; '" + text + "' sweeps (use --vary for several values)";
  };
  if (!parseConstants(module, parsed.all("param"), sweepRefusal, &constants, &error)) return fail(error);
  struct Axis {
    int index;
    std::vector<float> values;
  };
  std::vector<Axis> axes;
  long cells = 1;
  for (const std::string& text : parsed.all("vary")) {
    Axis axis;
    if (!parseVary(module, text, &axis.index, &axis.values, &error)) return fail(error);
    cells *= static_cast<long>(axis.values.size());
    if (cells > kMaxCells) return fail("too many thumbnails (more than " + std::to_string(kMaxCells) + ")");
    axes.push_back(std::move(axis));
  }

  // One still input for every cell.
  SourceRequest request;
  request.path = parsed.value("in").value_or("");
  request.frames = 1;
  request.maxPixels = maxPixels;
  if (request.path.empty() && thumbWidth > 0) {
    request.cardWidth = thumbWidth;
    request.cardHeight = thumbHeight;
  }
  auto source = openSource(request, &error);
  if (!source) return fail(error);
  host::Image picture;
  if (!source->next(&picture, &error)) return fail(error.empty() ? "the input gave no frame" : error);
  if (thumbWidth == 0) {
    thumbWidth = 256;
    thumbHeight = std::max(1, static_cast<int>(std::lround(256.0 * picture.height / picture.width)));
  }

  // The last --vary runs along a row; the others multiply into rows.
  const int columns = static_cast<int>(axes.back().values.size());
  const int rows = static_cast<int>(cells / columns);
  const int lines = static_cast<int>(axes.size());
  const int labelHeight = lines * font.lineHeight() + 4;
  const int cellWidth = thumbWidth + kMargin, cellHeight = thumbHeight + labelHeight + kMargin;
  if (!checkOutput(out, kMargin + columns * cellWidth, kMargin + rows * cellHeight, 1, maxPixels, &error))
    return fail(error);
  host::Image sheet(kMargin + columns * cellWidth, kMargin + rows * cellHeight);
  for (std::size_t i = 0; i < sheet.rgba.size(); i += 4) {
    std::copy(kBackground, kBackground + 3, &sheet.rgba[i]);
    sheet.rgba[i + 3] = 255;
  }

  // The one picture goes to every input the module takes (none for a
  // source).
  host::InputTexture input;
  host::OutputTarget target;
  const std::vector<const host::InputTexture*> inputs(module.inputsToSend(1), &input);
  if (!input.upload(picture) || !target.create(thumbWidth, thumbHeight))
    return fail("cannot create the GL textures for " + std::to_string(thumbWidth) + "x" + std::to_string(thumbHeight));
  host::Image thumb;
  for (long cell = 0; cell < cells; ++cell) {
    if (gStopRequested) return fail("interrupted; no output written");
    // A fresh instance per cell: every thumbnail is the first frame at time 0.
    auto instance = host::Instance::create(module, thumbWidth, thumbHeight, &error);
    if (!instance) return fail(error);
    applyConstants(constants, *instance);
    long rest = cell;
    std::vector<float> chosen(axes.size());
    for (std::size_t a = axes.size(); a-- > 0;) {
      const long n = static_cast<long>(axes[a].values.size());
      chosen[a] = axes[a].values[rest % n];
      rest /= n;
    }
    for (std::size_t a = 0; a < axes.size(); ++a) instance->setParameter(axes[a].index, chosen[a]);
    instance->setTime(0.0);
    const std::size_t before = module.messages().size();
    target.clear();
    if (!instance->process(inputs, target))
      return fail("'" + module.name() + "' failed to process a thumbnail" + moduleMessagesSince(module, before));
    target.read(&thumb);
    const int row = static_cast<int>(cell / columns), column = static_cast<int>(cell % columns);
    const int x0 = kMargin + column * cellWidth, y0 = kMargin + row * cellHeight;
    composite(sheet, thumb, x0, y0);
    std::string all;
    for (std::size_t a = 0; a < axes.size(); ++a) {
      const host::ParamInfo& param = module.params()[axes[a].index];
      const host::ParamOption* option = nullptr;
      for (const host::ParamOption& o : param.options)
        if (o.value == chosen[a]) option = &o;
      const std::string label = param.name + ": " + (option ? option->name : instance->display(axes[a].index));
      font.draw(sheet, x0, y0 + thumbHeight + 2 + static_cast<int>(a) * font.lineHeight(), fitText(font, label, thumbWidth),
                kTextColour);
      all += (a ? " | " : "") + label;
    }
    if (!quiet) std::printf("cell %d,%d: %s\n", row, column, all.c_str());
  }
  removeStaleTemporaries(outputFolder(out));
  if (!writePictureAtomically(out, sheet, &error)) return fail(error);
  if (!quiet)
    std::printf("wrote %s: %d x %d thumbnails of %dx%d, %dx%d\n", out.c_str(), columns, rows, thumbWidth, thumbHeight,
                sheet.width, sheet.height);
  return 0;
}

}  // namespace fxhost
