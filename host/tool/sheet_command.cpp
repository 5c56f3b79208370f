// fxhost sheet: a contact sheet of thumbnails over listed parameter values,
// each labelled with the display texts the module reports.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/platform/thread_settle.h"
#include "host/tool/args.h"
#include "host/tool/commands.h"
#include "host/tool/frame_step.h"
#include "host/tool/label_font.h"
#include "host/tool/media_io.h"
#include "host/tool/param_values.h"
#include "host/tool/session.h"
#include "host/tool/temp_files.h"

namespace fxhost {

namespace {

// Left and above the first cell, and part of every cell's width and height, so the same gap also
// closes the right and bottom edges.
constexpr int kMargin = 8;
// Bounds the product of all the axes' value counts, not the length of one axis.
constexpr int kMaxCells = 1024;
// Frames of a held thumbnail, per second of the module's clock.
constexpr double kSheetRate = 30.0;
const unsigned char kBackground[3] = {32, 32, 36};
const unsigned char kTextColour[3] = {230, 230, 230};

// Premultiplied thumbnail over the opaque sheet background.
void composite(host::Image& sheet, const host::Image& thumb, int x0, int y0) {
  for (int y = 0; y < thumb.height; ++y)
    for (int x = 0; x < thumb.width; ++x) {
      // Nothing is clipped here: the caller must place the thumbnail wholly inside the sheet.
      const std::uint8_t* s = thumb.pixel(x, y);
      std::uint8_t* d = sheet.pixel(x0 + x, y0 + y);
      // The thumbnail's colour already carries its alpha, so only the background is scaled; 127
      // rounds the division to nearest. Colour 100 with alpha 128 over 32 gives 100 + (32 * 127 +
      // 127) / 255 = 116. The cap matters when a module returns colour larger than its alpha: 250
      // with alpha 0 over 32 would be 282 and wrap in a byte. The sheet's own alpha is not touched
      // and stays 255.
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<std::uint8_t>(std::min(255, s[c] + (d[c] * (255 - s[3]) + 127) / 255));
    }
}

std::string fitText(const LabelFont& font, std::string text, int width) {
  if (font.textWidth(text) <= width) return text;
  while (!text.empty() && font.textWidth(text + "...") > width) {
    text.pop_back();
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
      text.pop_back();
  }
  return text + "...";
}

struct SheetOptions {
  std::string modulePath, in, out, fontPath;
  std::vector<std::string> vary, params;
  int thumbWidth = 0, thumbHeight = 0;  // 0 = 256 wide, the input's aspect
  long long maxPixels = host::kDefaultMaxPixels;
  double hold = 0;
  bool quiet = false, log = false, loadGl = false;
};

// One --vary: a parameter and its values.
struct Axis {
  // Position in module.params(), also the index given to setParameter and display.
  int index;
  std::vector<float> values;
};

}  // namespace

// Built on the first call and shared afterwards. Parsing and parseGrid's exit statuses both read
// this table, so an option looked up by badValueStatus must keep its name here.
const OptionTable& sheetOptions() {
  static const OptionTable table = {
      {.name = "vary",
       .argument = "Name=VALUES",
       .help = "a parameter and its values across the sheet: 'Name=*' (every option) or "
               "Name=v1,v2,...; the last --vary runs along a row, the others multiply into rows",
       .check = paramValue,
       .repeatable = true},
      {.name = "out",
       .argument = "SHEET.png",
       .help = "the sheet, a picture ('-': standard output)"},
      {.name = "in",
       .argument = "PICTURE",
       .help = "the picture every thumbnail gets (default: the test card)"},
      options::param("a constant in the parameter's own units, as for render"),
      {.name = "size",
       .argument = "WxH",
       .help = "thumbnail size (default 256 wide, in the input's aspect)",
       .check = sizeValue},
      {.name = "font", .argument = "FILE.ttf", .help = "the labels' font"},
      options::hold(),
      options::loadGl(),
      options::maxPixels(),
      options::quiet(),
      options::yes(),
      options::log(),
  };
  return table;
}

namespace {

// The command line, checked; the exit status of a failure, with `error`.
int parseSheetOptions(const std::vector<std::string>& args, SheetOptions* o, std::string* error) {
  ParsedArgs parsed;
  if (int status = parseArgs(args, sheetOptions(), "sheet", &parsed, error)) return status;
  // Lets each check below set the message and return the status in one statement.
  const auto usage = [&](const std::string& message) {
    *error = message;
    return kExitUsage;
  };
  if (parsed.positional.size() != 1)
    return usage("usage: fxhost sheet MODULE --vary Name=values [--vary ...] --out SHEET");
  o->modulePath = parsed.positional[0];
  o->out = parsed.value("out").value_or("");
  o->in = parsed.value("in").value_or("");
  o->fontPath = parsed.value("font").value_or(kDefaultFontPath);
  o->vary = parsed.all("vary");
  o->params = parsed.all("param");
  o->quiet = parsed.has("quiet");
  o->log = parsed.has("log");
  o->loadGl = parsed.has("load-gl");
  o->hold = parsed.number("hold", kDefaultHold);
  o->maxPixels = parsed.count("max-pixels", host::kDefaultMaxPixels);
  // A width still 0 after this tells runSheet to derive the thumbnail size from the picture.
  parsed.size("size", &o->thumbWidth, &o->thumbHeight);
  if (o->out.empty()) return usage("no output given (--out)");
  if (!isPicturePath(o->out))
    return usage("the sheet is a picture; give --out a .png (or .jpg) name");
  // Refused here, before any font, context or module is loaded, so a forgotten -y costs no
  // rendering.
  if (!parsed.has("yes") && outputExists(o->out))
    return usage("'" + o->out + "' exists; give -y to replace it");
  if (o->vary.empty())
    return usage("nothing to vary; give --vary 'Name=*' or --vary Name=v1,v2,...");
  return 0;
}

// The constants and the axes of the grid against the module's table; the
// exit status the option tables give a bad value, with `error`.
int parseGrid(const SheetOptions& o, const host::Module& module, std::vector<ParamTrack>* constants,
              std::vector<Axis>* axes, long* cells, std::string* error) {
  // Handed to parseConstants as the wording for a --param that changes over time; here every
  // constant holds for the whole sheet.
  const auto sweepRefusal = [](const std::string& text) {
    return "a sheet has no time; '" + text + "' sweeps (use --vary for several values)";
  };
  const auto bad = [](const char* option) { return badValueStatus(sheetOptions(), option); };
  if (!parseConstants(module, o.params, sweepRefusal, constants, error)) return bad("param");
  *cells = 1;
  for (const std::string& text : o.vary) {
    Axis axis;
    if (!parseVary(module, text, &axis.index, &axis.values, error)) return bad("vary");
    *cells *= static_cast<long>(axis.values.size());
    // Tested after each axis and not once at the end, so the product is at most 1024 before the
    // next multiplication. Axes of 40 and 30 values give 1200 and are refused at the second one.
    if (*cells > kMaxCells) {
      *error = "too many thumbnails (more than " + std::to_string(kMaxCells) + ")";
      return bad("vary");
    }
    axes->push_back(std::move(axis));
  }
  return 0;
}

// The label of one axis in one cell: the option's name, or the module's
// display text.
std::string axisLabel(const host::Module& module, host::Instance& instance, const Axis& axis,
                      float value) {
  const host::ParamInfo& param = module.params()[axis.index];
  // Options match by exact value; a value that equals none of them falls through to the display
  // text.
  for (const host::ParamOption& option : param.options)
    if (option.value == value) return param.name + ": " + option.name;
  // The display text is asked for by index alone, so the instance must already hold this cell's
  // value when the label is made.
  return param.name + ": " + instance.display(axis.index);
}

// Where the cells go on the sheet and what varies across them.
struct Grid {
  // References, not copies: both vectors must outlive the grid and stay unchanged while cells are
  // drawn.
  const std::vector<Axis>& axes;
  const std::vector<ParamTrack>& constants;
  // The cell sizes are the step from one cell to the next: thumbnail plus margin across, thumbnail
  // plus label lines plus margin down.
  int columns, cellWidth, cellHeight, thumbWidth, thumbHeight;
  double hold;
};

// One thumbnail with its labels. A fresh instance per cell, holding the
// picture from time 0 as render holds one.
bool drawCell(host::Module& module, const Grid& grid, long cell,
              const std::vector<const host::InputTexture*>& inputs, host::OutputTarget& target,
              FrameStep& step, const LabelFont& font, FILE* report, host::Image* sheet,
              std::string* error) {
  auto instance = host::Instance::create(module, grid.thumbWidth, grid.thumbHeight, error);
  if (!instance) return false;
  applyConstants(grid.constants, *instance);
  long rest = cell;
  std::vector<float> chosen(grid.axes.size());
  // Reads the cell number as digits, one per axis, with the last axis changing fastest. With axes
  // of 2 and 3 values, cell 4 takes value 4 % 3 = 1 of the last axis, leaves 4 / 3 = 1, and takes
  // value 1 % 2 = 1 of the first.
  for (std::size_t a = grid.axes.size(); a-- > 0;) {
    const long n = static_cast<long>(grid.axes[a].values.size());
    chosen[a] = grid.axes[a].values[rest % n];
    rest /= n;
  }
  // Set after the constants, so a parameter given to both --param and --vary ends up with the
  // varied value.
  for (std::size_t a = 0; a < grid.axes.size(); ++a)
    instance->setParameter(grid.axes[a].index, chosen[a]);
  // Remembered so that a failure report quotes what the module wrote during this cell's frames,
  // not messages from earlier cells.
  const std::size_t before = module.messages().size();
  // Draws frame `n` of the held picture and reads it back into `image`; holdStill decides which
  // frames are asked for. Frame 15 is drawn at 15 / 30 = 0.5 s. A failed draw skips the read and
  // returns false.
  const auto drawHeld = [&](long n, host::Image* image) {
    const double seconds = n / kSheetRate;
    instance->setTime(seconds);
    // An event's pulse is on for the first frame only.
    if (n == 1)
      for (const ParamTrack& track : grid.constants)
        if (track.isPulse()) instance->setParameter(track.index, 0.0f);
    target.clear();
    return step.draw(*instance, inputs, target, frameSeconds(n, kSheetRate)) && target.read(image);
  };
  host::Image thumb;
  // False stands for a stop request as well as a failed draw, so the flag picks the message. The
  // comma expression assigns the error first and then returns false.
  if (!holdStill(kSheetRate, grid.hold, drawHeld, &thumb))
    return *error = gStopRequested ? std::string("interrupted; no output written")
                                   : "'" + module.name() + "' failed to process a thumbnail" +
                                         moduleMessagesSince(module, before),
           false;
  const int row = static_cast<int>(cell / grid.columns),
            column = static_cast<int>(cell % grid.columns);
  // With thumbnails 256 wide a cell is 264 wide, so column 1 starts at 8 + 264 = 272.
  const int x0 = kMargin + column * grid.cellWidth, y0 = kMargin + row * grid.cellHeight;
  composite(*sheet, thumb, x0, y0);
  std::string all;
  for (std::size_t a = 0; a < grid.axes.size(); ++a) {
    // Made after the frames are drawn, while the instance still holds the chosen values.
    const std::string label = axisLabel(module, *instance, grid.axes[a], chosen[a]);
    font.draw(*sheet, x0, y0 + grid.thumbHeight + 2 + static_cast<int>(a) * font.lineHeight(),
              fitText(font, label, grid.thumbWidth), kTextColour);
    // The report line gets the full label, even where the sheet shows it shortened to the
    // thumbnail's width.
    all += (a ? " | " : "") + label;
  }
  if (report) std::fprintf(report, "cell %d,%d: %s\n", row, column, all.c_str());
  return true;
}

}  // namespace

int runSheet(const std::vector<std::string>& args) {
  SheetOptions o;
  std::string error;
  if (int status = parseSheetOptions(args, &o, &error)) return failWith(status, error);
  // The sheet's size is not known until the module's parameters are read, so 1 x 1 stands in for
  // it. The real size is checked further down.
  if (!checkOutput(o.out, 1, 1, 1, o.maxPixels, &error)) return fail(error);
  LabelFont font;
  if (!font.load(o.fontPath, 13.0f, &error)) return fail(error);
  host::platform::drawOnFlushingThread();
  Session session;
  if (!session.open(o.modulePath, o.log, o.loadGl, &error)) return fail(error);
  host::Module& module = *session.module;
  std::vector<ParamTrack> constants;
  std::vector<Axis> axes;
  long cells = 0;
  // Has to follow open: names and values are resolved against the module's own parameter table.
  if (int status = parseGrid(o, module, &constants, &axes, &cells, &error))
    return failWith(status, error);
  int thumbWidth = o.thumbWidth, thumbHeight = o.thumbHeight;
  // Reports go to stderr when the sheet itself goes to standard output.
  FILE* report = o.quiet ? nullptr : o.out == "-" ? stderr : stdout;
  // One still input for every cell.
  SourceRequest request;
  request.path = o.in;
  request.maxPixels = o.maxPixels;
  // With --size but no --in, the test card is requested at the thumbnail's size.
  if (request.path.empty() && thumbWidth > 0) {
    request.cardWidth = thumbWidth;
    request.cardHeight = thumbHeight;
  }
  host::Image picture;
  if (!readPicture(request, &picture, &error)) return fail(error);
  // A 1920x1080 picture gives 256 x 144. A very wide one, such as 10000x10, would round to a
  // height of 0, hence the lower bound of 1.
  if (thumbWidth == 0) {
    thumbWidth = 256;
    thumbHeight =
        std::max(1, static_cast<int>(std::lround(256.0 * picture.height / picture.width)));
  }

  // The last --vary runs along a row; the others multiply into rows.
  const int columns = static_cast<int>(axes.back().values.size());
  // Divides exactly, because the last axis's count is one of the factors of `cells`.
  const int rows = static_cast<int>(cells / columns);
  const int lines = static_cast<int>(axes.size());
  // The 4 pixels are 2 between thumbnail and first label, as drawCell places it, and 2 below the
  // last.
  const int labelHeight = lines * font.lineHeight() + 4;
  const int cellWidth = thumbWidth + kMargin, cellHeight = thumbHeight + labelHeight + kMargin;
  // Checked before the sheet is allocated. Three columns of 256 make it 8 + 3 * 264 = 800 pixels
  // wide.
  if (!checkOutput(o.out, kMargin + columns * cellWidth, kMargin + rows * cellHeight, 1,
                   o.maxPixels, &error))
    return fail(error);
  host::Image sheet(kMargin + columns * cellWidth, kMargin + rows * cellHeight);
  // Every pixel starts opaque, which composite relies on: it blends colour only and never writes
  // alpha.
  for (std::size_t i = 0; i < sheet.rgba.size(); i += 4) {
    std::copy(kBackground, kBackground + 3, &sheet.rgba[i]);
    sheet.rgba[i + 3] = 255;
  }

  // The one picture goes to every input the module takes (none for a
  // source).
  host::InputTexture input;
  // Declared after the session, as the input texture is, so both are destroyed while its GL
  // context still exists.
  host::OutputTarget target;
  // The parentheses matter: this is a count of copies of one pointer, not a list of two elements.
  const std::vector<const host::InputTexture*> inputs(module.inputsToSend(1), &input);
  if (!input.upload(picture) || !target.create(thumbWidth, thumbHeight))
    return fail("cannot create the GL textures for " + std::to_string(thumbWidth) + "x" +
                std::to_string(thumbHeight));
  Grid grid{axes, constants, columns, cellWidth, cellHeight, thumbWidth, thumbHeight, o.hold};
  FrameStep step(false);
  for (long cell = 0; cell < cells; ++cell) {
    if (gStopRequested) return fail("interrupted; no output written");
    if (!drawCell(module, grid, cell, inputs, target, step, font, report, &sheet, &error))
      return fail(error);
  }
  removeStaleTemporaries(outputFolder(o.out));
  // Reached only when every cell has been drawn, so a failure or an interruption before this point
  // writes no sheet.
  if (!writePictureAtomically(o.out, sheet, &error)) return fail(error);
  if (report)
    std::fprintf(report, "wrote %s: %d x %d thumbnails of %dx%d, %dx%d\n", o.out.c_str(), columns,
                 rows, thumbWidth, thumbHeight, sheet.width, sheet.height);
  return 0;
}

}  // namespace fxhost
