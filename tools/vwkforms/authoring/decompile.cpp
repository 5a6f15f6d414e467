#include "tools/vwkforms/authoring/decompile.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "VWK-DB/view/definition.h"
#include "VWK-DB/view/screen_labels.h"

namespace vwk::forms {

namespace {

// The 92 printable characters other than the blank, '#' and '='. A blank in a colour map stands
// for the fill colour, a palette line starting with '#' would be skipped as a comment, and '='
// ends the symbol in a palette line.
constexpr std::string_view kSymbols =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!$%&*+-./"
    ":;<>?@^_~|()[]{}',`\"\\";

// At least one blank follows the text even when it fills the column, so the parser still sees
// separate words: width 3 turns "12" into "12 " and "123" into "123 ".
std::string Pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

// palette() fills symbol_ and image() reads it, so the palette for a screen's colours has to be
// written before that screen. out_ only grows, so an object serves one run().
class Renderer {
 public:
  explicit Renderer(const Source& src) : src_(src) {}

  std::string run() {
    switch (src_.kind) {
      case SourceKind::kApplication:
        out_ << "application " << src_.name;
        break;
      case SourceKind::kLibrary:
        out_ << "library " << src_.name;
        break;
      case SourceKind::kDefinitions:
        out_ << "definitions";
        break;
    }
    if (src_.maxWords > 0) out_ << " maxwords=" << src_.maxWords;
    out_ << "\n";
    if (src_.size) out_ << "size=" << *src_.size << "\n";
    // One palette for the whole file when the symbols suffice.
    std::vector<int> attrs;
    for (const auto& e : src_.entries) collect(e.image, attrs);
    // Up to 92 distinct colours share one palette. From 93 on, each entry gets a palette of its
    // own, and the parser lets its symbols replace the earlier meanings.
    const bool global = attrs.size() <= kSymbols.size();
    if (global) palette(attrs);
    std::set<std::string> shown;
    for (const auto& e : src_.entries) {
      if (!global) {
        std::vector<int> local;
        collect(e.image, local);
        palette(local);
      }
      out_ << "\n";
      const char* key = e.kind == EntryKind::kForm   ? "form"
                        : e.kind == EntryKind::kHelp ? "help"
                                                     : "screen";
      // A help entry is written under its form's name; the parser gets the screen name back from
      // that with HelpName.
      out_ << key << " " << CodesToUtf8(e.kind == EntryKind::kScreen ? e.image.name : e.form);
      image(e.image);
      if (e.kind == EntryKind::kForm) {
        // insert().second is true only at the first entry of a form, so its fields are written
        // once. The loop below uses the same set to find forms that no entry has shown, such as
        // link targets.
        if (const FormSpec* f = form(e.form); f && shown.insert(f->name).second) fields(*f);
      }
    }
    for (const auto& f : src_.forms) {
      if (shown.contains(f.name)) continue;
      out_ << "\nform " << f.name << " noscreen\n";
      fields(f);
    }
    if (!src_.words.empty()) out_ << "\n";
    for (const auto& [index, value] : src_.words)
      out_ << "word " << index << " = " << value << "\n";
    return out_.str();
  }

 private:
  const Source& src_;
  std::ostringstream out_;
  std::map<int, char> symbol_;

  const FormSpec* form(const std::string& name) const {
    for (const auto& f : src_.forms) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }

  // The colour is the high byte of a cell: 0x1F41 is character 0x41 in colour 0x1F. New colours
  // are appended in order of appearance, so repeated calls gather the colours of several screens.
  static void collect(const ScreenImage& img, std::vector<int>& attrs) {
    for (const auto cell : img.data) {
      const int a = cell >> 8;
      if (std::find(attrs.begin(), attrs.end(), a) == attrs.end()) attrs.push_back(a);
    }
  }

  void palette(const std::vector<int>& attrs) {
    if (attrs.empty()) return;
    symbol_.clear();
    out_ << "\npalette\n";
    for (std::size_t i = 0; i < attrs.size() && i < kSymbols.size(); ++i) {
      symbol_[attrs[i]] = kSymbols[i];
      out_ << "  " << kSymbols[i] << " = " << AttributeName(attrs[i]) << "\n";
    }
    out_ << "end\n";
  }

  void image(const ScreenImage& img) {
    const int firstCell = img.offset / 2;
    // rows= can only express whole rows of 80 cells (160 bytes) ending by row 50, the parser's
    // limit. Offset 320 with 160 cells gives rows=3-4; rows 1-25 are the default and stay
    // unwritten. Any other geometry needs offset= and cells=.
    if (img.offset % 160 == 0 && img.cells % 80 == 0 && img.cells > 0 &&
        firstCell / 80 + img.cells / 80 <= 50) {
      const int a = firstCell / 80 + 1;
      const int b = a + img.cells / 80 - 1;
      if (a != 1 || b != 25) out_ << " rows=" << a << "-" << b;
    } else {
      out_ << " offset=" << img.offset << " cells=" << img.cells;
    }
    // The most common colour fills the cells the colour map leaves blank.
    std::map<int, int> count;
    for (const auto cell : img.data) ++count[cell >> 8];
    int fill = -1;
    // The map runs in ascending order and only a higher count replaces the choice, so the lowest
    // colour wins a tie. fill stays -1 for a screen without cells.
    for (const auto& [a, n] : count) {
      if (fill < 0 || n > count[fill]) fill = a;
    }
    if (fill >= 0) out_ << " fill=" << symbol_[fill];
    if (img.start) out_ << " start=" << *img.start;
    out_ << "\n";
    const int firstRow = firstCell / 80;
    // Counts each screen row touched, even in part: offset 170 with 100 cells covers cells 85 to
    // 184, so firstRow is 1 and rows is 2. The parser uses the same formula, and both must agree
    // on how many lines to expect.
    const int rows = img.cells == 0 ? 0 : (firstCell + img.cells - 1) / 80 - firstRow + 1;
    std::vector<std::string> text(static_cast<std::size_t>(rows), std::string(80, ' '));
    std::vector<std::string> colours(static_cast<std::size_t>(rows), std::string(80, ' '));
    bool anyColour = false;
    for (int j = 0; j < img.cells; ++j) {
      const int a = firstCell + j;
      const auto r = static_cast<std::size_t>(a / 80 - firstRow);
      const auto c = static_cast<std::size_t>(a % 80);
      const auto cell = img.data[static_cast<std::size_t>(j)];
      text[r][c] = static_cast<char>(cell & 0xFF);
      if ((cell >> 8) != fill) {
        colours[r][c] = symbol_[cell >> 8];
        anyColour = true;
      }
    }
    for (const auto& t : text) {
      // Trailing blanks can go because the parser fills missing columns with 0x20. Empty rows are
      // still written, as the parser counts lines.
      std::string line = t;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      // A row that reads like the end of the text keeps a blank after it.
      if (line == "colours" || line == "colors" || line == "fields") line += ' ';
      out_ << CodesToUtf8(line) << "\n";
    }
    if (anyColour) {
      out_ << "colours\n";
      for (const auto& c : colours) {
        // The parser ends the colour map at a line that is exactly "fields", so a row of symbols
        // spelling that word gets a blank, which is trimmed again on reading.
        const std::string line = TrimRight(c);
        out_ << line << (line == "fields" ? " \n" : "\n");
      }
    }
  }

  void fields(const FormSpec& f) {
    out_ << "fields\n";
    std::string options;
    if (f.recordLength) options += " reclen=" + std::to_string(*f.recordLength);
    if (f.size) options += " size=" + std::to_string(*f.size);
    if (f.orderAsIs) options += " order=asis";
    // These options need a line of their own: the parser knows it by the '=' in its first word,
    // where a field line has the field name.
    if (!options.empty()) out_ << " " << options << "\n";
    std::size_t nameWidth = 4;
    for (const auto& x : f.fields) nameWidth = std::max(nameWidth, x.name.size());
    for (const auto& x : f.fields) {
      std::string line = "  " + Pad(x.name, nameWidth + 1) + Pad(std::to_string(x.row), 3) +
                         Pad(std::to_string(x.first) + "-" + std::to_string(x.last), 6) +
                         TypeName(x.type);
      if (x.decimals != 0) line += " decimals=" + std::to_string(x.decimals);
      if (!x.indexName.empty()) line += " index=" + x.indexName;
      if (!x.linkForm.empty()) line += " link=" + x.linkForm + "." + x.linkField;
      if (x.type == kToggle) {
        // The two-character form works only for visible characters, and a comma would be read as
        // the separator of the numeric form. 'Y' and 'N' give toggle=YN, while 0 and 1 give
        // toggle=0,1.
        const bool chars = x.toggle[0] > 0x20 && x.toggle[0] < 0x7F && x.toggle[1] > 0x20 &&
                           x.toggle[1] < 0x7F && x.toggle[0] != ',' && x.toggle[1] != ',';
        line += chars
                    ? " toggle=" + std::string{static_cast<char>(x.toggle[0]),
                                               static_cast<char>(x.toggle[1])}
                    : " toggle=" + std::to_string(x.toggle[0]) + "," + std::to_string(x.toggle[1]);
      }
      if (x.noEntry) line += " noentry";
      if (x.width) line += " width=" + std::to_string(*x.width);
      out_ << TrimRight(line) << "\n";
    }
    for (const auto& [index, value] : f.words) out_ << "  word " << index << " = " << value << "\n";
    out_ << "end\n";
  }
};

bool IsNumber(int type) {
  return type == kInteger || type == kSingle || type == kDouble || type == kMoney;
}

std::string Extension(const std::string& path) {
  const std::string base = BaseOf(path);
  const auto dot = base.find_last_of('.');
  return dot == std::string::npos ? std::string() : Upper(base.substr(dot + 1));
}

std::string Stem(const std::string& path) {
  const std::string base = BaseOf(path);
  const auto dot = base.find_last_of('.');
  return Upper(dot == std::string::npos ? base : base.substr(0, dot));
}

// loadForm keeps defs_, originals_ and order_ in step, with one item for each loaded form.
// originals_ and libData_ hold the input bytes against which the compiled result is checked.
class Decompiler {
 public:
  explicit Decompiler(std::string path) : path_(std::move(path)), dir_(DirOf(path_)) {}

  std::string run() {
    const std::string ext = Extension(path_);
    if (ext == "FRM") {
      src_.kind = SourceKind::kDefinitions;
      loadForm(Stem(path_), path_);
    } else if (ext == "VSL" || ext == "PSL") {
      src_.kind = ext == "VSL" ? SourceKind::kApplication : SourceKind::kLibrary;
      src_.name = Stem(path_);
      library();
    } else {
      throw ToolError{path_ + ": decompile reads .VSL, .Psl and .FRM files"};
    }
    // Forms the loaded forms link to, from the same directory.
    for (std::size_t i = 0; i < order_.size(); ++i) {
      for (const auto& f : defs_[order_[i]].fields) {
        if (IsLink(f.type) && IsDosBaseName(f.linkForm) && !defs_.contains(Upper(f.linkForm))) {
          const std::string file = FindInDir(dir_, Upper(f.linkForm) + ".FRM");
          if (FileExists(file)) loadForm(Upper(f.linkForm), file);
        }
      }
    }
    for (const auto& name : order_) src_.forms.push_back(formSpec(defs_.at(name)));
    if (src_.kind != SourceKind::kDefinitions) {
      libraryLayout();
    }
    // Whatever the structure does not carry goes into word lines.
    std::map<std::string, Bytes> compiled = compile(RenderSource(src_));
    if (src_.kind != SourceKind::kDefinitions) {
      const std::string out = src_.name + (src_.kind == SourceKind::kLibrary ? ".Psl" : ".VSL");
      src_.words = differences(compiled[out], libData_);
    }
    for (auto& form : src_.forms) {
      form.words = differences(compiled[form.name + ".FRM"], originals_[form.name]);
    }
    // The second text includes the word lines and is compiled again, as word lines cannot make up
    // for a difference in length. The first 7 bytes of a compiled file are left out of the
    // comparison because the saved data lacks them.
    const std::string text = RenderSource(src_);
    compiled = compile(text);
    bool same = true;
    if (src_.kind != SourceKind::kDefinitions) {
      const std::string out = src_.name + (src_.kind == SourceKind::kLibrary ? ".Psl" : ".VSL");
      same = same && Bytes(compiled[out].begin() + 7, compiled[out].end()) == libData_;
    }
    for (const auto& form : src_.forms) {
      const Bytes& c = compiled[form.name + ".FRM"];
      same = same && Bytes(c.begin() + 7, c.end()) == originals_[form.name];
    }
    if (!same)
      throw ToolError{path_ + ": the file cannot be written as a source that compiles back to it"};
    return text;
  }

 private:
  std::string path_;
  std::string dir_;
  Source src_;
  Bytes libData_;
  std::map<std::string, FormDef> defs_;
  std::map<std::string, Bytes> originals_;
  std::map<std::string, std::vector<std::string>> screens_;  // form -> screen rows
  std::vector<std::string> order_;

  // Goes through the text rather than the model, so a rendering that the parser rejects is noticed
  // here. A single diagnostic is enough to stop the run.
  std::map<std::string, Bytes> compile(const std::string& text) {
    Diagnostics diag;
    diag.file = path_ + " (decompiled)";
    Source s = ParseSource(text, diag);
    auto out = CompileSource(s, diag);
    if (diag.any()) {
      throw ToolError{path_ + ": the file cannot be written as a valid source:\n" + diag.text()};
    }
    return out;
  }

  // Pairs each differing word's index with the input's value: 5 compiled against 9 in the input at
  // index 12 gives (12, 9). Words beyond the shorter of the two are not compared.
  std::vector<std::pair<int, int>> differences(const Bytes& compiledFile, const Bytes& original) {
    std::vector<std::pair<int, int>> words;
    if (compiledFile.size() < 7) return words;
    const auto a = WordsOf(Bytes(compiledFile.begin() + 7, compiledFile.end()));
    const auto b = WordsOf(original);
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      if (a[i] != b[i]) words.emplace_back(static_cast<int>(i), b[i]);
    }
    return words;
  }

  void loadForm(const std::string& name, const std::string& file) {
    if (defs_.contains(name)) return;
    defs_[name] = ReadFormDefinition(file, name);
    originals_[name] = ImageData(ReadFileBytes(file), file);
    order_.push_back(name);
  }

  void library() {
    Library lib = ReadLibrary(path_);
    libData_ = ImageData(ReadFileBytes(path_), path_);
    for (std::size_t i = 0; i < lib.screens.size(); ++i) {
      LibEntry e;
      e.image = lib.screens[i];
      std::string name = Upper(e.image.name);
      const bool usable = !name.empty() && name.find(' ') == std::string::npos;
      // The name must be one nonempty word in the source, so an empty name or one with a blank
      // becomes SCREEN plus the position from 1. This also makes name[0] valid below.
      if (!usable) e.image.name = name = "SCREEN" + std::to_string(i + 1);
      e.image.name = name;
      // A screen becomes a form only if a .FRM of its name lies beside the library. When a name
      // occurs again, the later screen stays a plain one.
      if (src_.kind == SourceKind::kApplication && name[0] != '!' && IsDosBaseName(name) &&
          !defs_.contains(name)) {
        const std::string file = FindInDir(dir_, name + ".FRM");
        if (FileExists(file)) {
          loadForm(name, file);
          e.kind = EntryKind::kForm;
          e.form = name;
          screens_[name] = ScreenRows(e.image);
        }
      }
      src_.entries.push_back(std::move(e));
    }
    if (src_.kind == SourceKind::kApplication) {
      // A second pass, because a help screen may come before its form in the library. If two forms
      // lead to the same help name, the one loaded first gets it.
      for (auto& e : src_.entries) {
        if (e.kind != EntryKind::kScreen || e.image.name[0] != '!') continue;
        for (const auto& name : order_) {
          if (HelpName(name) == e.image.name) {
            e.kind = EntryKind::kHelp;
            e.form = name;
            break;
          }
        }
      }
    }
  }

  void libraryLayout() {
    // Counts in 16-bit words. Two screens of 2000 cells begin at 33 and 2033 and end at 4033;
    // these starts are dropped as the expected ones, and size= is written only if the data is not
    // 8066 bytes.
    std::size_t next = 11 * (src_.entries.size() + 1);
    for (auto& e : src_.entries) {
      const auto start = static_cast<std::size_t>(*e.image.start);
      if (start == next) e.image.start.reset();
      next = std::max(next, start + e.image.data.size());
    }
    if (libData_.size() != 2 * next) src_.size = static_cast<int>(libData_.size());
  }

  FormSpec formSpec(const FormDef& def) {
    FormSpec form;
    form.name = def.name;
    std::vector<FieldArea> areas;
    for (const auto& f : def.fields) areas.push_back({f.row, f.first, f.last});
    const auto names = FieldNames(
        screens_.contains(def.name) ? screens_[def.name] : std::vector<std::string>{}, areas);
    // Starts at 1 and adds the field widths: widths 10 and 8 give 19, so a record length of 20 is
    // written as reclen=20. A smaller length than the sum is left to the word lines.
    int used = 1;
    for (std::size_t k = 0; k < def.fields.size(); ++k) {
      const FieldDef& d = def.fields[k];
      FieldSpec f;
      f.name = names[k];
      f.row = d.row;
      f.first = d.first;
      f.last = d.last;
      f.type = d.type;
      f.noEntry = d.noEntry != 0;
      used += d.width;
      if (d.indexed != 0 && IsDosBaseName(d.indexName) && d.type != kToggle)
        f.indexName = Upper(d.indexName);
      if (d.type == kToggle) {
        f.toggle[0] = d.toggle[0];
        f.toggle[1] = d.toggle[1];
        if (f.toggle[0] == 0 && f.toggle[1] == 0) f.toggle[1] = 1;  // word lines put back the zeros
      }
      int numberType = d.type;
      // The width expected without a width= option: the type's fixed storage, or else the number
      // of columns. A link other than kChoice takes its target field's width instead.
      int derived = FixedStorage(d.type) != 0 ? FixedStorage(d.type) : d.last - d.first + 1;
      if (IsLink(d.type)) {
        const std::string target = Upper(d.linkForm);
        f.linkForm = target;
        // Field numbers start at 1. The "#n" form remains when the target form is not loaded or
        // has no such field; otherwise the name replaces it.
        f.linkField = "#" + std::to_string(d.linkField);
        if (defs_.contains(target)) {
          const FormDef& t = defs_.at(target);
          if (d.linkField >= 1 && d.linkField <= static_cast<int>(t.fields.size())) {
            const FieldDef& tf = t.fields[static_cast<std::size_t>(d.linkField - 1)];
            numberType = tf.type;
            if (d.type != kChoice) derived = tf.width;
            std::vector<FieldArea> tAreas;
            for (const auto& x : t.fields) tAreas.push_back({x.row, x.first, x.last});
            // Called with the same rows and areas as for the target form itself, so the link names
            // the field exactly as the target's own block does.
            const auto tNames = FieldNames(
                screens_.contains(target) ? screens_[target] : std::vector<std::string>{}, tAreas);
            f.linkField = tNames[static_cast<std::size_t>(d.linkField - 1)];
          }
        }
      }
      // Decimals must leave two columns over: a field in columns 10-17 has 8 columns and takes at
      // most 6. Values outside these limits are not written as an option and show up as word
      // lines.
      if (d.decimals > 0 && d.decimals <= 15 && IsNumber(numberType) &&
          d.decimals <= d.last - d.first - 1) {
        f.decimals = d.decimals;
      }
      if (d.width != derived && FixedStorage(d.type) == 0) f.width = d.width;
      form.fields.push_back(std::move(f));
    }
    // One neighbouring pair out of row and column order is enough to mark the form order=asis.
    for (std::size_t k = 1; k < def.fields.size(); ++k) {
      const auto& a = def.fields[k - 1];
      const auto& b = def.fields[k];
      if (a.row > b.row || (a.row == b.row && a.first > b.first)) form.orderAsIs = true;
    }
    if (def.recordLength != used && def.recordLength > used) form.recordLength = def.recordLength;
    if (def.dataBytes != static_cast<std::size_t>(kFormDataBytes))
      form.size = static_cast<int>(def.dataBytes);
    return form;
  }
};

}  // namespace

std::string RenderSource(const Source& source) {
  return Renderer(source).run();
}

std::string DecompileFile(const std::string& path) {
  return Decompiler(path).run();
}

}  // namespace vwk::forms
