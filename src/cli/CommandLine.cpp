// The options' table, CLI11 over it, and the texts made from it.
#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace {

// The tool's forms; an option names the forms that take it.
enum Form : unsigned { kConvert = 1, kRepair = 2, kUndo = 4 };

enum class Kind {
  Flag,     // takes no value
  Value,    // takes any value
  Choice,   // takes one of the words of its usage value (between '|')
  Selects,  // a flag that runs the form named in forms instead of a conversion
  Alone,    // a flag that does its own thing and ends the run
};

struct OptionDef {
  const char* name;
  Kind kind;
  unsigned forms = 0;                                       // the forms that take it; for Selects, the form it runs
  const char* value = "";                                   // the value's name in --help; empty for a flag
  const char* usage = "";                                   // the value as the usage shows it
  std::optional<std::string> CommandLine::*text = nullptr;  // where a value goes
  bool CommandLine::*flag = nullptr;                        // where a flag goes
  const char* help = "";                                    // --help's lines
};

// Every option, in the order --help lists them. A new option is one line here and the member of
// CommandLine it fills: the usage, --help and the forms' rules follow from this table.
const OptionDef kOptions[] = {
    {.name = "--report",
     .kind = Kind::Value,
     .forms = kConvert | kRepair,
     .value = "FILE",
     .usage = "FILE|-",
     .text = &CommandLine::report,
     .help = "write one CSV row per material (added, left out, duplicate,\n"
             "clash, replaced; implausible values; the row kept)\n"
             "to FILE; '-' for standard output (the log then goes to\n"
             "standard error)"},
    {.name = "--library",
     .kind = Kind::Value,
     .forms = kConvert | kRepair | kUndo,
     .value = "PATH",
     .usage = "PATH",
     .text = &CommandLine::library,
     .help = "convert into this library instead of the one below"},
    {.name = "--dry-run",
     .kind = Kind::Flag,
     .forms = kConvert | kRepair,
     .flag = &CommandLine::dryRun,
     .help = "read, classify and count, print the log a conversion\n"
             "would print, and change no file"},
    {.name = "--density-unit",
     .kind = Kind::Choice,
     .forms = kConvert,
     .value = "U",
     .usage = "auto|g/cm3|kg/m3",
     .text = &CommandLine::densityUnit,
     .help = "how the file's DENS values are read: auto (the default:\n"
             "kg/m3 when more than half of the file's densities are\n"
             "above 30, else g/cm3), g/cm3 (multiplied by 1000) or\n"
             "kg/m3 (stored as they stand)"},
    {.name = "--replace",
     .kind = Kind::Flag,
     .forms = kConvert,
     .flag = &CommandLine::replace,
     .help = "a material whose first 40 characters a library row has\n"
             "but whose values differ replaces that row instead of\n"
             "being dropped"},
    {.name = "--fix-densities",
     .kind = Kind::Selects,
     .forms = kRepair,
     .flag = &CommandLine::fixDensities,
     .help = "instead of converting: divide by 1000 the density of every\n"
             "library row above 30,000 kg/m3 (rows added by earlier\n"
             "versions from files that store kg/m3); --report lists them"},
    {.name = "--undo",
     .kind = Kind::Selects,
     .forms = kUndo,
     .flag = &CommandLine::undo,
     .help = "put the library back as it was before its last conversion\n"
             "or repair (refused when anything else changed it since)"},
    {.name = "--help",
     .kind = Kind::Alone,
     .flag = &CommandLine::help,
     .help = "show this help and the library path, then exit"},
    {.name = "--version", .kind = Kind::Alone, .flag = &CommandLine::version, .help = "show the version, then exit"},
};

const char kDescription[] =
    "Adds the usable materials of each material FILE, in order, to the Veltrana materials\n"
    "library and removes duplicate rows. The status log goes to standard output.\n";
const char kEndOfOptions[] = "  --                end of options (for a FILE whose name starts with '-')\n";
const char kExitStatus[] =
    "Exit status: 0 when every conversion ended with \"Done.\", 1 when any failed,\n"
    "2 for a usage error.\n";

bool TakesValue(const OptionDef& def) { return def.text != nullptr; }
bool IsPlainOption(const OptionDef& def) { return def.kind != Kind::Selects && def.kind != Kind::Alone; }

const OptionDef* Named(std::string_view name) {
  for (const OptionDef& def : kOptions) {
    if (name == def.name) return &def;
  }
  return nullptr;
}

// The words of a Choice's usage value.
std::vector<std::string> Choices(const OptionDef& def) {
  std::vector<std::string> words;
  std::string_view usage = def.usage;
  for (std::size_t bar; (bar = usage.find('|')) != std::string_view::npos; usage.remove_prefix(bar + 1)) {
    words.emplace_back(usage.substr(0, bar));
  }
  words.emplace_back(usage);
  return words;
}

// "a, b or c".
std::string Listed(const std::vector<std::string>& words, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? last : ", ";
    text += words[i];
  }
  return text;
}

}  // namespace

std::optional<UsageProblem> ParseCommandLine(const std::vector<std::string>& args, CommandLine& line) {
  // CLI11 reads "--name=" as "--name" followed by the next argument, and "--flag=..." as the flag;
  // this tool reads the first as an empty value and the second as an unknown option. So such a
  // value is handed over as an argument of its own, and the arguments only up to such a flag.
  std::vector<std::string> handed;
  std::optional<std::string> flagWithValue;
  bool valueNext = false;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (valueNext || optionsEnded) {
      valueNext = false;
      handed.push_back(arg);
      continue;
    }
    optionsEnded = arg == "--";
    const std::size_t equals = arg.find('=');
    const OptionDef* def = arg.rfind("--", 0) == 0 ? Named(std::string_view(arg).substr(0, equals)) : nullptr;
    if (def && equals == std::string::npos) {
      valueNext = TakesValue(*def);
    } else if (def && !TakesValue(*def)) {
      flagWithValue = arg;
      break;
    } else if (def && equals + 1 == arg.size()) {
      handed.push_back(arg.substr(0, equals));
      handed.emplace_back();
      continue;
    }
    handed.push_back(arg);
  }

  CLI::App app;
  app.set_help_flag();
  // Unknown options and the FILEs come back in command-line order, "--" among them.
  app.allow_extras();
  const OptionDef* refused = nullptr;
  std::string refusedValue;
  std::vector<CLI::Option*> options;
  for (const OptionDef& def : kOptions) {
    CLI::Option* option = nullptr;
    if (TakesValue(def)) {
      // Checked as soon as it is read, so that the first problem from the left is the one told.
      option = app.add_option(def.name, line.*def.text)
                   ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                   ->trigger_on_parse();
      if (def.kind == Kind::Choice) {
        option->check(CLI::Validator(
            [&def, &refused, &refusedValue](std::string& value) -> std::string {
              for (const std::string& word : Choices(def)) {
                if (value == word) return {};
              }
              refused = &def;
              refusedValue = value;
              return "not one of the choices";
            },
            ""));
      }
    } else {
      option = app.add_flag(def.name, line.*def.flag);
    }
    options.push_back(option);
  }

  std::optional<UsageProblem> thrown;
  std::vector<std::string> reversed(handed.rbegin(), handed.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError&) {
    if (refused) {
      thrown = UsageProblem{std::string(refused->name) + " takes " + Listed(Choices(*refused), " or ") + ", not ",
                            refusedValue};
    } else {
      // The only other problem: the last argument needs a value that is not there.
      thrown = UsageProblem{"missing value for ", handed.back()};
    }
  }
  bool filesOnly = false;
  for (const std::string& arg : app.remaining()) {
    if (!filesOnly && arg == "--") {
      filesOnly = true;
    } else if (!filesOnly && arg.size() > 1 && arg[0] == '-') {
      return UsageProblem{"unknown option ", arg};
    } else {
      line.files.push_back(arg);
    }
  }
  if (thrown) return thrown;
  if (flagWithValue) return UsageProblem{"unknown option ", *flagWithValue};
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i]->count() > 0) line.given.emplace_back(kOptions[i].name);
  }
  return std::nullopt;
}

std::optional<UsageProblem> CheckForm(const CommandLine& line) {
  std::vector<const OptionDef*> selected;
  for (const OptionDef& def : kOptions) {
    if (def.kind == Kind::Selects && line.*def.flag) selected.push_back(&def);
  }
  if (selected.size() > 1) {
    return UsageProblem{std::string(selected[1]->name) + " and " + selected[0]->name + " cannot be given together", ""};
  }
  if (selected.empty()) {
    if (line.files.empty()) return UsageProblem{"no FILE given", ""};
    return std::nullopt;
  }
  const OptionDef& form = *selected.front();
  if (!line.files.empty()) return UsageProblem{std::string(form.name) + " takes no FILE: ", line.files.front()};
  // A form that takes one option says which; the others name the option they do not take.
  std::vector<std::string> taken;
  for (const OptionDef& def : kOptions) {
    if (IsPlainOption(def) && (def.forms & form.forms)) taken.emplace_back(def.name);
  }
  for (const std::string& name : line.given) {
    const OptionDef& def = *Named(name);
    if (!IsPlainOption(def) || (def.forms & form.forms)) continue;
    if (taken.size() == 1) return UsageProblem{std::string(form.name) + " takes only " + taken.front(), ""};
    return UsageProblem{std::string(form.name) + " takes no " + name, ""};
  }
  return std::nullopt;
}

std::string UsageText() {
  constexpr std::size_t kWidth = 79;
  const std::string indent(23, ' ');
  std::string text;
  const auto form = [&](const char* prefix, const char* head, unsigned forms, const char* tail) {
    std::string row = std::string(prefix) + "veltrana-import";
    const auto add = [&](const std::string& item) {
      if (row.size() + 1 + item.size() > kWidth) {
        text += row + "\n";
        row = indent.substr(1);
      }
      row += " " + item;
    };
    if (*head) add(head);
    for (const OptionDef& def : kOptions) {
      if (!IsPlainOption(def) || !(def.forms & forms)) continue;
      add("[" + std::string(def.name) + (*def.usage ? " " : "") + def.usage + "]");
    }
    if (*tail) add(tail);
    text += row + "\n";
  };
  form("Usage: ", "", kConvert, "[--] FILE...");
  for (const OptionDef& def : kOptions) {
    if (def.kind == Kind::Selects) form("       ", def.name, def.forms, "");
  }
  std::string alone;
  for (const OptionDef& def : kOptions) {
    if (def.kind == Kind::Alone) alone += (alone.empty() ? "" : " | ") + std::string(def.name);
  }
  text += "       veltrana-import " + alone + "\n";
  return text;
}

std::string HelpText() {
  std::string text = UsageText() + kDescription + "\nOptions:\n";
  for (const OptionDef& def : kOptions) {
    std::string head = std::string("  ") + def.name + (*def.value ? " " : "") + def.value;
    head.resize(20, ' ');
    std::string_view help = def.help;
    for (std::size_t end; !help.empty(); help.remove_prefix(end == std::string_view::npos ? help.size() : end + 1)) {
      end = help.find('\n');
      text += head;
      text += help.substr(0, end);
      text += "\n";
      head.assign(20, ' ');
    }
  }
  return text + kEndOfOptions + "\n" + kExitStatus;
}

int UsageError(const UsageProblem& problem) {
  std::fprintf(stderr, "veltrana-import: %s%s\n%s", problem.message.c_str(), problem.argument.c_str(),
               UsageText().c_str());
  return 2;
}
