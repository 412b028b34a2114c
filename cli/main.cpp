// ivl: the interval functions from the shell and on CSV files.
//
// Every command runs the module the way the host does: one reference host
// session for the whole process, the module loaded through it, and every
// evaluation a call through the function vector.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"

namespace cli {

namespace {

// Turns the arguments into one command_line record, checks it and hands it to the command it
// names. run() sets the order: parse, answer help, check the command name, its operands and the
// options that fit it, warn about interval definitions, and only then start the evaluator that the
// command works with. The count and advance calls and the version report are carried out here,
// while seq, batch and apply receive the same evaluator and record. A refused command line ends
// with a message on standard error and an exit status, which main() returns after flushing
// standard output.
constexpr size_t LIBRARY_NAME_MAX = 8;

// Searching backwards from position 0 can match only at the very start, so the rest of the string
// is not scanned.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// NAME=VALUE -> (NAME, VALUE); false when there is no name.
bool split_pair(const std::string& text, std::string& name, std::string& value) {
  // The first '=' splits, so a value may hold more of them: "A=b=c" gives A and "b=c". "A=" is
  // accepted with an empty value; a caller that needs one has to check for it.
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  name = text.substr(0, eq);
  value = text.substr(eq + 1);
  return true;
}

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Checks the characters only; the caller compares the length with LIBRARY_NAME_MAX.
bool is_library_name(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// Sets an option; INTERVALDS given more than once gathers every pair, any
// other option given twice is refused rather than silently replaced.
bool add_option(command_line& cmd, const std::string& name, const std::string& value) {
  // Names are compared exactly, so callers pass them in upper case. That is how --option
  // intervalds=... and --intervalds meet in one entry.
  for (auto& [known, setting] : cmd.host.options) {
    if (known != name) continue;
    if (name == "INTERVALDS") {
      // The pairs end up in one setting, parted by a space: "A=x" and then "B=y" become "A=x B=y".
      setting += " " + value;
      return true;
    }
    std::fprintf(stderr, "ivl: the option %s is given twice; give it once\n", name.c_str());
    return false;
  }
  cmd.host.options.emplace_back(name, value);
  return true;
}

bool read_delimiter(const std::string& value, char& out) {
  // The shell passes \t as a backslash and a letter, so that two-character text is matched here,
  // not a tab. A real tab character is accepted further down as a single character.
  if (value == "\\t" || value == "tab" || value == "TAB") {
    out = '\t';
    return true;
  }
  // size() counts bytes, so a character that UTF-8 writes in several bytes is refused too. A quote
  // or a line end is refused even though it is one byte.
  if (value.size() != 1 || value[0] == '"' || value[0] == '\n' || value[0] == '\r') {
    std::fprintf(
        stderr,
        "ivl: --delimiter takes one character other than a quote (',', ';', or \\t for a tab), not %s\n",
        quoted(value).c_str());
    return false;
  }
  out = value[0];
  return true;
}

bool read_limit(const std::string& value, size_t& out) {
  char* end = nullptr;
  const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
  // strtoull stops at the first character it cannot use, so "12x" leaves end on the x and is
  // refused. It would also accept a minus sign and wrap the number round to a huge one, hence the
  // look at the first character.
  if (value.empty() || *end != '\0' || value[0] == '-' || n == 0) {
    std::fprintf(stderr, "ivl: --limit takes a whole number of lines above 0, not %s\n",
                 quoted(value).c_str());
    return false;
  }
  out = static_cast<size_t>(n);
  return true;
}

// Reads the whole command line. Options may stand anywhere; "--" ends them.
// A lone "-" or a negative number is an operand, not an option.
bool parse_command_line(int argc, char** argv, command_line& cmd, bool& help, bool& version) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // With a single dash only -o and -h count as options, so "-3" is an operand, and so is "-x" or
    // "-ofile". Any other argument that starts with two dashes goes on to the option checks.
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-' ||
        (arg.size() > 1 && arg[1] != '-' && arg != "-o" && arg != "-h")) {
      cmd.positional.push_back(arg);
      continue;
    }
    // Only the first "--" gets here; after it the test above takes everything as an operand, a
    // second "--" included.
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // Parsing goes on after the flag, so a bad option later in the line is still refused before
    // any help is shown.
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--version") {
      version = true;
      continue;
    }
    if (arg == "--raw") {
      cmd.raw = true;
      continue;
    }
    if (arg == "--codes") {
      cmd.codes = true;
      continue;
    }
    if (arg == "--force") {
      cmd.force = true;
      continue;
    }
    // Options with a value: --name VALUE or --name=VALUE.
    std::string name = arg, value;
    // Kept apart from the value itself, so that "--in=" means an empty value and does not take the
    // next argument.
    bool has_value = false;
    const size_t eq = arg.find('=');
    if (starts_with(arg, "--") && eq != std::string::npos) {
      // Cut at the first '=', so "--option=A=b" gives the name --option and the value "A=b", which
      // is split again below.
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    // A new option with a value needs an entry here and a branch below: a name listed without a
    // branch would land in the last else and be stored as an --add. Flags are matched whole above,
    // so "--raw=1" arrives here and is refused as unknown.
    static const char* const WITH_VALUE[] = {"--option",    "--intervalds", "--library", "--in",
                                             "--out",       "-o",           "--add",     "--format",
                                             "--delimiter", "--limit"};
    bool known = false;
    for (const char* w : WITH_VALUE) known = known || name == w;
    if (!known) {
      std::fprintf(stderr, "ivl: unknown option %s (see ivl help)\n", arg.c_str());
      return false;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ivl: %s needs a value\n", name.c_str());
        return false;
      }
      // The next argument is taken as it stands, even when it starts with a dash: "--format --raw"
      // makes "--raw" the pattern. Advancing i keeps the loop from reading it again.
      value = argv[++i];
    }
    if (name == "--option") {
      std::string option, setting;
      if (!split_pair(value, option, setting)) {
        std::fprintf(stderr, "ivl: --option takes NAME=VALUE, not %s\n", quoted(value).c_str());
        return false;
      }
      if (!add_option(cmd, upper(option), setting)) return false;
    } else if (name == "--intervalds") {
      if (!add_option(cmd, "INTERVALDS", value)) return false;
    } else if (name == "--library") {
      std::string library, folder;
      if (!split_pair(value, library, folder) || folder.empty()) {
        std::fprintf(stderr, "ivl: --library takes NAME=DIR, not %s\n", quoted(value).c_str());
        return false;
      }
      if (!is_library_name(library) || library.size() > LIBRARY_NAME_MAX) {
        std::fprintf(stderr,
                     "ivl: --library %s: %s is not a library name: at most %zu letters, digits or "
                     "underscores, not starting with a digit\n",
                     quoted(value).c_str(), quoted(library).c_str(), LIBRARY_NAME_MAX);
        return false;
      }
      cmd.host.libraries.emplace_back(library, folder);
    } else if (name == "--in") {
      // Given again, --in, --out, --format, --delimiter and --limit keep the last value, while
      // --library and --add gather every one.
      cmd.in_path = value;
    } else if (name == "--out" || name == "-o") {
      cmd.out_path = value;
    } else if (name == "--format") {
      if (value.empty()) {
        std::fprintf(stderr, "ivl: --format needs a strftime pattern such as %%Y-%%m-%%d\n");
        return false;
      }
      if (const char zone = zone_conversion(value)) {
        // strftime would take the machine's time zone for values that have none.
        std::fprintf(stderr,
                     "ivl: --format: %%%c asks for a time zone, and the values here have none "
                     "(dates and datetimes are local to no zone): leave it out, or write the "
                     "zone or offset as text\n",
                     zone);
        return false;
      }
      cmd.format = value;
    } else if (name == "--delimiter") {
      if (!read_delimiter(value, cmd.delimiter)) return false;
    } else if (name == "--limit") {
      if (!read_limit(value, cmd.limit)) return false;
    } else {
      cmd.adds.push_back(value);
    }
  }
  return true;
}

// The order matters: run_single() takes entry 0 for count and entry 1 for advance.
const char* const USAGES[] = {
    "ivl count INTERVAL START END [METHOD]",
    "ivl advance INTERVAL START N [ALIGNMENT [BASE]]",
};

// count and advance on the command line.
int run_single(evaluator& ev, const command_line& cmd, const function_info& f) {
  // The first positional is the command name, so it is not counted as an argument.
  const int count = static_cast<int>(cmd.positional.size()) - 1;
  if (count < f.min_args || count > f.max_args) {
    std::fprintf(stderr, "ivl %s: takes %d to %d arguments, got %d: %s (see ivl %s --help)\n",
                 f.name, f.min_args, f.max_args, count, USAGES[f.id == function_id::count ? 0 : 1],
                 f.name);
    return EXIT_USAGE;
  }
  // Slot 0 stays unused so that args[i] is argument i, which leaves room for five; max_args may
  // not exceed that unless the array grows. The views point into cmd.positional, which must stay
  // unchanged while they are in use.
  std::string_view args[6];
  for (int i = 1; i <= count; ++i) args[i] = cmd.positional[static_cast<size_t>(i)];
  prepared_call call;
  std::string error;
  if (!prepare_call(ev, f, args, count, cmd.raw, call, error)) {
    std::fprintf(stderr, "ivl %s: %s\n", f.name, error.c_str());
    return EXIT_USAGE;
  }
  const call_result r = make_call(ev, call);
  if (r.code == IVL_STATUS_MISSING_ARGUMENT) {
    // A missing value given: the answer is missing too.
    std::puts(".");
    std::fflush(stdout);  // the answer before the message about it
    std::fprintf(stderr, "ivl %s: %s\n", f.name, explain_failure(ev, call, r).c_str());
    return EXIT_FAILED;
  }
  if (r.code != 0) {
    // A call the module refuses (an interval, method, alignment or base it
    // does not take, a value or result outside the calendar): no answer.
    std::fprintf(stderr, "ivl %s: %s\n", f.name, explain_failure(ev, call, r).c_str());
    return EXIT_USAGE;
  }
  const ivl_kind kind = result_kind(call, cmd.raw);
  const double value = result_value(call, r.value, cmd.raw);
  // Checked before anything is printed, so a result that does not fit leaves standard output
  // empty.
  if (!result_fits(value, kind, error)) {
    std::fprintf(stderr, "ivl %s: %s\n", f.name, error.c_str());
    return EXIT_USAGE;
  }
  std::puts(written(value, kind, cmd.format, call.fraction_digits).c_str());
  return EXIT_OK;
}

int run_version(evaluator& ev, bool short_form) {
  ivl_version_info v{};
  if (!ev.version(v)) {
    std::fprintf(stderr, "ivl version: the module gave no version record\n");
    return EXIT_FAILED;
  }
  if (short_form) {
    std::printf("ivl %s (%s)\n", v.release, v.platform);
    return EXIT_OK;
  }
  // A build time of 0 counts as not recorded: when stays empty, and the line below then prints the
  // location without " at ".
  const time_t built = static_cast<time_t>(v.build_time);
  char when[32] = "";
  if (built != 0) {
    tm t{};
    // The time is broken down in UTC, which the literal Z in the pattern states.
    gmtime_r(&built, &t);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &t);
  }
  std::printf("release      %s\n", v.release);
  std::printf("built        %s%s%s\n", when, *when ? " at " : "", v.build_location);
  std::printf("platform     %s\n", v.platform);
  // The label is padded to 12 columns and followed by a space, which lines up with the fixed
  // labels above, such as "release" with its six spaces.
  std::printf("%-12s %s\n", v.base_label, v.base_id);
  std::printf("%-12s %s\n", v.fnc_label, v.fnc_id);
  std::printf("%-12s %s\n", v.version_label, v.version_id);
  // The hotfix and description slots are printed only when the build filled them.
  if (*v.hotfix != '\0') std::printf("hotfix       %s\n", v.hotfix);
  if (*v.description != '\0') std::printf("description  %s\n", v.description);
  return EXIT_OK;
}

// A name added here also needs its own branch in run(), whose last line runs apply for whatever is
// left, and a place in the unknown command message.
bool is_command(const std::string& name) {
  return name == "count" || name == "advance" || name == "seq" || name == "batch" ||
         name == "apply" || name == "version" || name == "help";
}

// Options that belong to some commands only.
bool options_fit_the_command(const command_line& cmd, const std::string& command) {
  // Prints and returns false, so that each check below can report and leave in one statement.
  auto refuse = [&](const char* what) {
    std::fprintf(stderr, "ivl %s: %s\n", command.c_str(), what);
    return false;
  };
  if (command != "batch" && !cmd.in_path.empty()) return refuse("--in belongs to batch");
  if (command != "batch" && command != "apply" && !cmd.out_path.empty())
    return refuse("--out and -o belong to batch and apply");
  if (command != "apply" && !cmd.adds.empty()) return refuse("--add belongs to apply");
  if (command != "apply" && cmd.codes) return refuse("--codes belongs to apply");
  if (command != "batch" && command != "apply" && cmd.force)
    return refuse("--force belongs to batch and apply");
  // The record does not tell whether an option was given, only its value, so a comma written out
  // passes with every command. The limit below is compared with that of a fresh command_line in
  // the same way.
  if (command != "apply" && command != "batch" && cmd.delimiter != ',')
    return refuse("--delimiter belongs to apply and batch");
  if (command != "seq" && cmd.limit != command_line{}.limit)
    return refuse("--limit belongs to seq");
  return true;
}

int run(int argc, char** argv) {
  command_line cmd;
  bool help = false, version = false;
  if (!parse_command_line(argc, argv, cmd, help, version)) return EXIT_USAGE;
  const std::string command = cmd.positional.empty() ? std::string() : cmd.positional[0];
  // Help comes before the command and operand checks: "ivl --help seq" shows the topic seq, and an
  // unknown command name falls back to the general help.
  if (help) return run_help(is_command(command) && command != "help" ? command : "");
  if (command == "help") {
    if (cmd.positional.size() > 2) {
      std::fprintf(stderr, "ivl help: one topic at a time\n");
      return EXIT_USAGE;
    }
    return run_help(cmd.positional.size() == 2 ? cmd.positional[1] : "");
  }
  if (command.empty() && !version) return run_help("", true);
  const function_info* single = find_function(command);
  // With --version the command name is not checked, and it may be missing altogether.
  if (!version && !is_command(command)) {
    std::fprintf(stderr,
                 "ivl: unknown command %s (count, advance, seq, batch, apply, version, help)\n",
                 quoted(command).c_str());
    return EXIT_USAGE;
  }
  if ((command == "batch" || command == "version") && cmd.positional.size() > 1) {
    std::fprintf(stderr, "ivl %s: unexpected operand %s\n", command.c_str(),
                 quoted(cmd.positional[1]).c_str());
    return EXIT_USAGE;
  }
  if (!options_fit_the_command(cmd, command.empty() ? std::string("--version") : command))
    return EXIT_USAGE;
  // Findings here are warnings only: each is printed and the run goes on to start the evaluator
  // with the same definitions.
  for (const auto& [name, value] : cmd.host.options) {
    if (name != "INTERVALDS") continue;
    std::string problems(4096, '\0');
    if (ivl_check_intervalds(value.data(), value.size(), problems.data(), problems.size()) == 0)
      continue;
    // The buffer comes back as text ended by a zero byte; cutting it there keeps the unused rest
    // out of the line search.
    problems.resize(std::strlen(problems.c_str()));
    for (size_t at = 0; at < problems.size();) {
      const size_t end = problems.find('\n', at);
      // Without a further line end, end is npos and the length becomes huge, which substr cuts to
      // what is left. "a\nb" gives "a" from 0, then "b" from 2, and the loop breaks.
      const std::string line = problems.substr(at, end - at);
      if (!line.empty()) std::fprintf(stderr, "ivl: warning: %s\n", line.c_str());
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  // Started only now, so help and a refused command line never load the module.
  evaluator ev;
  std::string error;
  if (!ev.start(cmd.host, error)) {
    std::fprintf(stderr, "ivl: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  // The one-line form is for the --version flag alone; the version command prints the full record
  // even when the flag is given with it.
  if (version || command == "version") return run_version(ev, version && command != "version");
  if (single != nullptr) return run_single(ev, cmd, *single);
  if (command == "seq") return run_seq(ev, cmd);
  if (command == "batch") return run_batch(ev, cmd);
  return run_apply(ev, cmd);
}

}  // namespace

}  // namespace cli

int main(int argc, char** argv) {
  const int status = cli::run(argc, argv);
  // Output may sit in the buffer until now, so a full disk or a closed pipe can first show here.
  // The flush runs whatever the status, but only a success is turned into an error; an earlier
  // failure keeps its own status.
  if (std::fflush(stdout) != 0 && status == cli::EXIT_OK) {
    std::fprintf(stderr, "ivl: cannot write the output\n");
    return cli::EXIT_USAGE;
  }
  return status;
}
